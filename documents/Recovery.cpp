// Unsaved text kept for recovery: each changed document's recovery file,
// and the files that a copy which ended without closing its documents left
// behind, offered back at the next start.
#include "app/TForm1.h"

#include "documents/DiskState.h"
#include "documents/JournalEntry.h"
#include "editor/RichEdit.h"
#include "platform/controls/PageControl.h"
#include "services/Journal.h"
#include "services/LeftBehind.h"
#include "system/FileNames.h"

#include <QFile>
#include <QTimer>

namespace {
constexpr int FlushWaitMs = 10000;

// True when the file at `path` holds exactly `text`.
bool fileHolds(const QString &path, const QByteArray &text, const TFileVersion &now)
{
    if (!now.Exists() || now.Stamp.Size != text.size())
        return false;
    if (!now.Hash.isEmpty())
        return now.Hash == ContentHash(text);
    QFile file;
    QString why;
    if (!OpenRegularFile(file, path, &why))
        return false;
    constexpr qint64 Chunk = 1 << 20;
    for (qint64 at = 0; at < text.size(); at += Chunk) {
        const qint64 size = qMin(Chunk, text.size() - at);
        if (file.read(size) != QByteArrayView(text).sliced(at, size))
            return false;
    }
    return true;
}

// What a recovered document knows of its file: what the copy that kept its
// text knew, also a change it kept the text over (not asked about again,
// while Save still asks before writing over it); unless the file holds
// that very text now (the save under way when that copy was killed had
// written it), which is then no other program's change. Otherwise the
// file's bytes are looked at in the first check, as nothing watched it
// meanwhile.
void knowAsRecorded(TDiskState &disk, const TRecoveryRecord &record)
{
    const QString path = DecodeFileName(record.Path);
    if (path != TForm1::Untitled) {
        const TFileVersion now = CurrentVersion(path, {}, true);
        const std::optional<QByteArray> bytes = EncodeText(record.Text, record.Encoding);
        if (bytes && fileHolds(path, *bytes, now)) {
            disk.Loaded = now;
            disk.Noticed = now;
            return;
        }
    }
    disk.Loaded = record.Loaded;
    disk.Noticed = record.Noticed;
    disk.Reported = true;
}
} // namespace

std::shared_ptr<TJournal> TForm1::RecoveryJournal()
{
    if (Journal)
        return Journal;
    Journal = std::make_shared<TJournal>();
    // A recovery file that cannot be written is told once; editing goes on.
    connect(Journal.get(), &TJournal::WriteFailed, this,
            [this](const QString &name, const QString &message) {
                if (!std::exchange(JournalFailureShown, true))
                    QTimer::singleShot(
                        0, this, [this, name, message] { TellJournalRefused(message, name); });
            });
    return Journal;
}

void TForm1::TellJournalRefused(const QString &problem, const QString &name)
{
    const QString text = tr("Unsaved changes cannot be kept for recovery: %1").arg(problem);
    int at = -1;
    for (int i = 0; i < MaxDocs && at < 0; ++i) {
        if (const TJournalEntry *entry = JournalOf(i); entry && entry->Name() == name)
            at = i;
    }
    if (at < 0 && DocCount > 0)
        at = PageControl1->ActivePageIndex();
    if (at < 0 || !Sheets[at]) {
        Tell(text);
        return;
    }
    // The question of another program's change stays open, and tells this
    // as well.
    if (const TDiskState *disk = DiskStateOf(at); disk && disk->Notice == TNotice::ChangedOnDisk) {
        ShowNotice(at, TNotice::ChangedOnDisk, Sheets[at]->Notice() + QLatin1Char('\n') + text);
        return;
    }
    ShowNotice(at, TNotice::Told, text);
}

int TForm1::SlotOf(const TRichEdit *editor) const
{
    for (int i = 0; i < MaxDocs; ++i) {
        if (editor && Editors[i] == editor)
            return i;
    }
    return -1;
}

TJournalEntry *TForm1::JournalOf(int i) const
{
    return Editors[i]
               ? Editors[i]->findChild<TJournalEntry *>(QString(), Qt::FindDirectChildrenOnly)
               : nullptr;
}

TRecoveryRecord TForm1::RecordOf(const TRichEdit *editor) const
{
    TRecoveryRecord record;
    const int i = SlotOf(editor);
    const QString path = i >= 0 && Sheets[i] ? Sheets[i]->Hint() : Untitled;
    record.Path = EncodeFileName(path.isEmpty() ? Untitled : path);
    record.Caption = i >= 0 && Sheets[i] ? Sheets[i]->Caption() : Untitled;
    if (editor)
        record.Encoding = editor->Encoding();
    if (const TDiskState *disk = i >= 0 ? DiskStateOf(i) : nullptr) {
        record.Loaded = disk->Loaded;
        record.Noticed = disk->Noticed;
    }
    return record;
}

void TForm1::TrackDocument(int n, const TFileStamp &loaded)
{
    WatchFile(n, loaded);
    new TJournalEntry(RecoveryJournal(), Editors[n],
                      [this, editor = Editors[n]] { return RecordOf(editor); });
}

void TForm1::KeepForRecovery(int i)
{
    if (TJournalEntry *entry = JournalOf(i)) {
        entry->SetChanged(true);
        entry->RecordChanged();
    }
}

void TForm1::FlushJournal()
{
    for (int i = 0; i < MaxDocs; ++i) {
        if (TJournalEntry *entry = JournalOf(i); entry && Changed[i] == 1)
            entry->Flush();
    }
    if (Journal)
        Journal->WaitUntilWritten(FlushWaitMs);
}

void TForm1::FlushJournalOf(int i)
{
    if (TJournalEntry *entry = JournalOf(i); entry && Changed[i] == 1) {
        entry->Flush();
        if (Journal)
            Journal->WaitUntilWritten(FlushWaitMs);
    }
}

void TForm1::OfferRecovery()
{
    QString problem;
    const auto left = TLeftBehind::Open(&problem);
    if (!left) {
        if (!problem.isEmpty() && !std::exchange(JournalFailureShown, true))
            TellJournalRefused(problem);
        return;
    }
    // Another copy that is offering them now keeps them.
    if (!left->Claim())
        return;
    const QList<TRecoveryFile> files = left->Files();
    const auto journal = RecoveryJournal();

    QStringList unreadable;
    QList<TRecoveryFile> recoverable;
    for (const TRecoveryFile &file : files) {
        if (file.Record) {
            recoverable.append(file);
            continue;
        }
        const QString shown = DisplayFileName(left->PathOf(file.Name));
        const QString aside = TLeftBehind::AsideName(file.Name);
        QString why;
        if (left->SetAside(file.Name, &why))
            unreadable.append(tr("The recovery file %1 cannot be read (%2); it was renamed to %3.")
                                  .arg(shown, file.Problem, aside));
        else
            unreadable.append(
                tr("The recovery file %1 cannot be read (%2); it could not be renamed to %3: %4.")
                    .arg(shown, file.Problem, aside, why));
    }
    if (!unreadable.isEmpty())
        MessageDlg(unreadable.join(QLatin1Char('\n')), mtInformation, {mbOK});
    if (recoverable.isEmpty())
        return;

    QStringList captions;
    for (const TRecoveryFile &file : recoverable)
        captions.append(DisplayFileName(file.Record->Caption));
    const QString offer =
        tr("Recover unsaved changes to: %1?").arg(captions.join(QStringLiteral(", ")));
    // Escape and closing the box answer neither: the files stay, and are
    // offered again at the next start.
    const TModalResult answer =
        AskKeepingText(offer, mbYes, mtInformation, {mbYes, mbNo}, mbCancel);
    if (answer == mrCancel)
        return;
    if (answer != mrYes) {
        for (const TRecoveryFile &file : recoverable)
            journal->Remove(file.Name);
        return;
    }
    QStringList notFitting;
    for (const TRecoveryFile &file : recoverable) {
        if (RecoverIntoOpenDocument(*file.Record, file.Name))
            continue;
        if (DocCount >= MaxDocs)
            notFitting.append(DisplayFileName(file.Record->Caption));
        else
            OpenRecovered(*file.Record, file.Name);
    }
    if (!notFitting.isEmpty())
        MessageDlg(tr("Not recovered, as 20 documents are open: %1. They are offered again at the "
                      "next start.")
                       .arg(notFitting.join(QStringLiteral(", "))),
                   mtInformation, {mbOK});
    CheckDiskFiles();
}

// Recovered text for a file that an unchanged document holds goes into that
// document, as one edit that Undo takes back: two documents of one file
// would each write over the other's text. True when it went there.
bool TForm1::RecoverIntoOpenDocument(const TRecoveryRecord &record, const QString &name)
{
    const QString path = DecodeFileName(record.Path);
    const QString file = path == Untitled ? QString() : FileIdentity(path);
    for (int i = 0; i < DocCount && !file.isEmpty(); ++i) {
        const QString open = Sheets[i]->Hint();
        if (Changed[i] != 0 || open == Untitled || FileIdentity(open) != file)
            continue;
        Editors[i]->ReplaceRange(0, Editors[i]->Length(), record.Text);
        Editors[i]->SetEncoding(record.Encoding);
        TakeRecovered(i, record, name);
        return true;
    }
    return false;
}

// A recovered document bears its saved path and caption and is marked
// changed, so that closing it asks.
void TForm1::OpenRecovered(const TRecoveryRecord &record, const QString &name)
{
    FileToOpen = Untitled;
    CreatePage();
    const int n = DocCount - 1;
    Sheets[n]->SetHint(DecodeFileName(record.Path));
    Sheets[n]->SetCaption(DisplayFileName(record.Caption));
    Editors[n]->SetBytes(record.Text);
    Editors[n]->SetEncoding(record.Encoding);
    WatchFile(n, record.Loaded.Stamp);
    TakeRecovered(n, record, name);
}

// Document `i`, now holding the recovered text, knows its file as the
// killed copy did and is marked changed; its text is in a file of this
// copy's before the file it came from goes.
void TForm1::TakeRecovered(int i, const TRecoveryRecord &record, const QString &name)
{
    if (TDiskState *disk = DiskStateOf(i))
        knowAsRecorded(*disk, record);
    Changed[i] = 1;
    KeepForRecovery(i);
    if (TJournalEntry *entry = JournalOf(i))
        entry->Flush();
    Journal->Remove(name);
}
