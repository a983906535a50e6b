// Files that another program changes or deletes while they are open: a
// document without unsaved changes follows its file, one with changes asks
// in a notice inside its page, and Save asks before it writes over the
// other program's work. Saves of this program's own never count as a
// change. A notice never takes the keyboard: typing goes on into the
// document, and only its buttons answer it.
#include "app/TForm1.h"

#include "documents/DiskState.h"
#include "documents/JournalEntry.h"
#include "editor/RichEdit.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/NoticeBar.h"
#include "system/FileNames.h"
#include "system/FileWatcher.h"

#include <QFile>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

namespace {
// The events of one rewrite, or of a replace by rename, are taken together.
constexpr int SettleMs = 100;
// A check that has to wait for a loop over the documents tries again.
constexpr int RetryMs = 250;

bool hasFile(const QString &path)
{
    return !path.isEmpty() && path != TForm1::Untitled;
}

TNoticeBar *noticeBarOf(const TTabSheet *page)
{
    return page->findChild<TNoticeBar *>(QString(), Qt::FindDirectChildrenOnly);
}

// The version of the file whose bytes the editor's text was just read from
// or written as (in its encoding), with the file's stamp then.
TFileVersion versionOfText(const TFileStamp &stamp, const TRichEdit &editor)
{
    QByteArray encoded;
    return VersionOf(stamp, editor.FileBytes(encoded).value_or(QByteArrayView()));
}
} // namespace

TDiskState *TForm1::DiskStateOf(int i) const
{
    return Editors[i] ? Editors[i]->findChild<TDiskState *>(QString(), Qt::FindDirectChildrenOnly)
                      : nullptr;
}

TDiskState &TForm1::DiskStateFor(int i)
{
    TDiskState *disk = DiskStateOf(i);
    return disk ? *disk : *new TDiskState(Editors[i]);
}

void TForm1::ShowNotice(int i, TNotice notice, const QString &text, TMsgDlgType type)
{
    DiskStateFor(i).Notice = notice;
    TNoticeBar *bar = noticeBarOf(Sheets[i]);
    if (!bar) {
        bar = new TNoticeBar(Editors[i]);
        connect(bar, &TNoticeBar::Answered, this,
                [this, editor = QPointer<TRichEdit>(Editors[i])](int answer) {
                    NoticeAnswered(editor, answer);
                });
    }
    if (notice == TNotice::ChangedOnDisk)
        bar->Show(text, {tr("&Reload"), tr("&Keep my text")}, type);
    else
        bar->Show(text, {tr("OK")}, type);
    Sheets[i]->SetNotice(text);
}

void TForm1::CloseNotice(int i)
{
    if (TDiskState *disk = DiskStateOf(i))
        disk->Notice = TNotice::None;
    if (TNoticeBar *bar = noticeBarOf(Sheets[i]))
        bar->Dismiss();
    Sheets[i]->SetNotice({});
}

void TForm1::NoticeAnswered(const TRichEdit *editor, int answer)
{
    const int i = SlotOf(editor);
    if (i < 0)
        return;
    const TNotice notice = std::exchange(DiskStateFor(i).Notice, TNotice::None);
    Sheets[i]->SetNotice({});
    if (notice != TNotice::ChangedOnDisk)
        return;
    if (answer == 0) {
        Run([&] { ReloadOrTell(i); });
    } else {
        Changed[i] = 1;
        KeepForRecovery(i);
    }
}

// The document's file as just read or written (its stamp then), watched
// from now on.
void TForm1::WatchFile(int n, const TFileStamp &stamp)
{
    TDiskState *disk = &DiskStateFor(n);
    const QString path = Sheets[n]->Hint();
    if (!hasFile(path))
        return;
    disk->Loaded = versionOfText(stamp, *Editors[n]);
    disk->Noticed = disk->Loaded;
    if (!DiskWatcher) {
        DiskWatcher = new TFileWatcher(this);
        connect(DiskWatcher, &TFileWatcher::FileChanged, this, &TForm1::FileChangedOnDisk);
        DiskCheckTimer = new QTimer(this);
        DiskCheckTimer->setSingleShot(true);
        connect(DiskCheckTimer, &QTimer::timeout, this, [this] { CheckDiskFiles(); });
    }
    DiskWatcher->AddPath(path);
}

// After a save: the recovery file goes, and the document takes what was
// written as what it knows of the file, so that the save is not taken for
// another program's change. For every other document of that file (a Save
// As onto it, a recovered twin) the write is a change by another program:
// each follows it, or asks, at once.
void TForm1::DocumentSaved(int s, const TFileStamp &stamp)
{
    if (TJournalEntry *entry = JournalOf(s))
        entry->SetChanged(false);
    WatchFile(s, stamp);
    CloseNotice(s);
    const QString file = FileIdentity(Sheets[s]->Hint());
    bool others = false;
    for (int j = 0; j < MaxDocs; ++j) {
        TDiskState *disk = j != s && Sheets[j] ? DiskStateOf(j) : nullptr;
        if (disk && hasFile(Sheets[j]->Hint()) && FileIdentity(Sheets[j]->Hint()) == file) {
            disk->Reported = true;
            others = true;
        }
    }
    if (others)
        ScheduleDiskCheck(0);
}

// The document's path names another file now, which it was not written
// to: what it knows of its file is that file as it is, so that none of it
// counts as another program's change.
void TForm1::FileNameChanged(int s)
{
    WatchFile(s, {});
    CloseNotice(s);
    if (TDiskState *disk = DiskStateOf(s)) {
        disk->Loaded = CurrentVersion(Sheets[s]->Hint(), {}, true);
        disk->Noticed = disk->Loaded;
        disk->Reported = false;
    }
    if (Changed[s] == 1)
        KeepForRecovery(s);
}

std::optional<TFileVersion> TForm1::MayOverwrite(int s)
{
    TDiskState *disk = DiskStateOf(s);
    const QString path = Sheets[s]->Hint();
    // The bytes are compared, not only the time stamp, which a copy that
    // keeps times (cp -p, rsync -t, tar) puts back.
    const TFileVersion now = CurrentVersion(path, disk ? disk->Loaded : TFileVersion(), true);
    if (!disk)
        return now;
    // Only another program's file is worth the question: a write onto
    // anything else fails with its own message.
    QFile file;
    QString notRegular;
    if (!now.Exists() || SameContent(disk->Loaded, now) ||
        !OpenRegularFile(file, path, &notRegular))
        return now;
    // The question tells of the change: it is not asked about again.
    disk->Noticed = now;
    if (Changed[s] == 1)
        KeepForRecovery(s);
    if (AskKeepingText(tr("%1 was changed by another program since it was opened. Overwrite it?")
                           .arg(Sheets[s]->Caption()),
                       mbNo, false) != mrYes)
        return std::nullopt;
    return now;
}

// The last look before the new text takes the file's place: a file that
// another program wrote since `before` (while the question before the save
// waited, or while a large file was written) is asked about again.
bool TForm1::MayStillOverwrite(int s, const TFileVersion &before)
{
    const TFileVersion now = CurrentVersion(Sheets[s]->Hint(), before, true);
    if (SameContent(before, now))
        return true;
    if (TDiskState *disk = DiskStateOf(s))
        disk->Noticed = now;
    if (Changed[s] == 1)
        KeepForRecovery(s);
    // No check of the files runs while the question waits: the document's
    // text is being written.
    const QScopedValueRollback checking(DiskCheckRunning, true);
    return AskKeepingText(
               tr("%1 was changed by another program while it was being saved. Overwrite it?")
                   .arg(Sheets[s]->Caption()),
               mbNo, false) == mrYes;
}

void TForm1::FileChangedOnDisk(const QString &path)
{
    for (int i = 0; i < MaxDocs; ++i) {
        if (TDiskState *disk = Sheets[i] ? DiskStateOf(i) : nullptr;
            disk && Sheets[i]->Hint() == path)
            disk->Reported = true;
    }
    ScheduleDiskCheck(SettleMs);
}

void TForm1::ScheduleDiskCheck(int ms)
{
    if (DiskCheckTimer && (!DiskCheckTimer->isActive() || DiskCheckTimer->remainingTime() > ms))
        DiskCheckTimer->start(ms);
}

void TForm1::CheckDiskFiles()
{
    if (!DiskWatcher)
        return;
    if (DiskCheckRunning || DocumentLoops > 0) {
        ScheduleDiskCheck(RetryMs);
        return;
    }
    DiskCheckRunning = true;
    const auto checked = qScopeGuard([this] { DiskCheckRunning = false; });
    // A reload may keep the event loop running (the busy cursor, a large
    // file): each document is found again by its editor.
    QList<QPointer<TRichEdit>> editors;
    for (int i = 0; i < MaxDocs; ++i) {
        if (Editors[i] && Sheets[i])
            editors.append(Editors[i]);
    }
    for (const QPointer<TRichEdit> &editor : editors) {
        if (const int i = SlotOf(editor); i >= 0)
            Run([&] { CheckDiskFile(i); }, true);
    }
    QStringList open;
    for (int i = 0; i < MaxDocs; ++i) {
        if (Sheets[i])
            open.append(Sheets[i]->Hint());
    }
    for (const QString &watched : DiskWatcher->Files()) {
        if (!open.contains(watched))
            DiskWatcher->RemovePath(watched);
    }
}

void TForm1::CheckDiskFile(int i)
{
    TDiskState *disk = DiskStateOf(i);
    const QString path = Sheets[i]->Hint();
    if (!disk || !hasFile(path))
        return;
    const TFileVersion now =
        CurrentVersion(path, disk->Noticed, std::exchange(disk->Reported, false));
    // Armed again on the file the path names now, also where its folder
    // was made again.
    if (now.Exists())
        DiskWatcher->AddPath(path);
    if (SameContent(disk->Noticed, now)) {
        // Touched, or written with the same bytes.
        if (SameContent(disk->Loaded, now))
            disk->Loaded = now;
        if (std::exchange(disk->Noticed, now) != now && Changed[i] == 1)
            KeepForRecovery(i);
        return;
    }
    const QString caption = TabName(i);
    if (!now.Exists()) {
        // The text is all that is left of the file: closing it asks.
        Changed[i] = 1;
        KeepForRecovery(i);
        disk->Noticed = now;
        ShowNotice(i, TNotice::Told,
                   tr("%1 was deleted or renamed by another program. Its text stays open here, "
                      "marked as changed.")
                       .arg(caption));
        return;
    }
    if (Changed[i] == 0) {
        ReloadOrTell(i);
        return;
    }
    disk->Noticed = now;
    ShowNotice(
        i, TNotice::ChangedOnDisk,
        tr("%1 was changed by another program. Reload it and lose your changes?").arg(caption));
}

void TForm1::ReloadOrTell(int i)
{
    try {
        ReloadDocument(i);
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &error) {
        ShowNotice(i, TNotice::Told, error.Message(), mtError);
    }
}

QString TForm1::TabName(int i) const
{
    const QString caption = Sheets[i]->Caption();
    for (int j = 0; j < MaxDocs; ++j) {
        if (j != i && Sheets[j] && Sheets[j]->Caption() == caption)
            return tr("%1 (tab %2)").arg(caption).arg(i + 1);
    }
    return caption;
}

// Reads the file again, keeping the caret line and the view as far as the
// new text allows; the document is then unchanged. The reload is one edit:
// Undo brings back the text it replaced, marked changed. When the file
// cannot be read, the editor keeps its text, marked changed.
void TForm1::ReloadDocument(int i)
{
    TRichEdit *editor = Editors[i];
    TDiskState *disk = DiskStateOf(i);
    const QString path = Sheets[i]->Hint();
    const TRichEdit::TView view = editor->View();
    TLoadedFile loaded;
    try {
        loaded = editor->Lines.ReloadFromFile(path);
    } catch (const Exception &) {
        editor->SetView(view);
        disk->Noticed = CurrentVersion(path, disk->Noticed);
        Changed[i] = 1;
        KeepForRecovery(i);
        throw;
    }
    editor->SetView(view);
    editor->ClearModified();
    Changed[i] = 0;
    if (TJournalEntry *entry = JournalOf(i))
        entry->SetChanged(false);
    disk->Loaded = versionOfText(loaded.Stamp, *editor);
    disk->Noticed = disk->Loaded;
    // What the notice said or asked is past: the text is the file's.
    CloseNotice(i);
}
