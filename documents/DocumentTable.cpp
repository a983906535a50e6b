// The document table and the one operation that creates documents.
#include "app/TForm1.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/Dialogs.h"
#include "system/FileNames.h"

#include <QScopeGuard>

QString TForm1::CaptionOf(const QString &path)
{
    return DisplayFileName(ExtractFileName(path));
}

void TForm1::SetDialogFilters()
{
    const QString filter = tr("Text files (*.txt)|*.TXT|All files (*.*)|*.*");
    OpenDialog1->Filter = filter;
    SaveDialog1->Filter = filter;
}

void TForm1::ExplorerButton1Click(QObject *)
{
    FileToOpen = Untitled;
    CreatePage();
}

void TForm1::ExplorerButton2Click(QObject *)
{
    if (!OpenDialog1->Execute())
        return;
    FileToOpen = OpenDialog1->FileName;
    CreatePage();
}

// A path already open is ignored. Paths are compared as the files they
// name; a document never saved ("Untitled") names no file.
bool TForm1::IsOpen(const QString &path) const
{
    if (DocCount == 0 || path == Untitled)
        return false;
    const QString wanted = FileIdentity(path);
    for (int i = 0; i < PageControl1->PageCount() && !wanted.isEmpty(); ++i) {
        const QString open = PageControl1->Pages(i)->Hint();
        if (open != Untitled && FileIdentity(open) == wanted)
            return true;
    }
    return false;
}

void TForm1::CreatePage()
{
    if (IsOpen(FileToOpen))
        return;
    if (DocCount >= MaxDocs) {
        ReportLimit();
        return;
    }
    if (!OpenByPath && FileToOpen.isEmpty())
        return;
    if (FileToOpen != Untitled && !FileExists(FileToOpen)) {
        ReportNotFound(FileToOpen);
        return;
    }

    if (PageControl1->isHidden())
        PageControl1->show();
    const int n = DocCount;
    Sheets[n] = new TTabSheet(PageControl1);
    Sheets[n]->setObjectName(QStringLiteral("TTabSheet%1").arg(n));
    Sheets[n]->SetCaption(CaptionOf(FileToOpen));
    QFont pageFont = Sheets[n]->font();
    pageFont.setPointSize(10);
    Sheets[n]->setFont(pageFont);
    Sheets[n]->SetHint(FileToOpen);

    Editors[n] = new TRichEdit;
    Editors[n]->PlaceOn(Sheets[n]);
    Editors[n]->setObjectName(QStringLiteral("TRichEdit%1").arg(n));
    Editors[n]->Lines.Clear();
    Editors[n]->SetPopupMenu(PopupMenu1);
    Editors[n]->Font().SetSize(10);
    connect(Editors[n], &TRichEdit::OnChange, this,
            [this](TRichEdit *editor) { MyOnChange(editor); });
    // The tooltip names an encoding other than UTF-8.
    connect(Editors[n], &TRichEdit::EncodingChanged, Sheets[n],
            [sheet = Sheets[n]](TTextEncoding encoding) {
                sheet->SetHintNote(EncodingName(encoding));
            });
    Editors[n]->SetWordWrap(CheckBox1->Checked());

    // A file that cannot be read leaves nothing behind.
    auto discardPage = qScopeGuard([this, n] {
        delete Sheets[n];
        Sheets[n] = nullptr;
        Editors[n] = nullptr;
        if (DocCount == 0)
            PageControl1->hide();
    });
    TLoadedFile loaded;
    if (OpenByPath || FileToOpen != Untitled) {
        loaded = Editors[n]->Lines.LoadFromFile(FileToOpen);
        MenuDoc();
    }
    discardPage.dismiss();

    raise();
    activateWindow();
    RaiseOpenBoxes();
    PageControl1->SetActivePage(Sheets[n]);
    PageControl1->Update();
    Editors[n]->setFocus();
    Editors[n]->repaint();

    Editors[n]->ClearModified();
    Changed[n] = 0;
    ++DocCount;
    TrackDocument(n, loaded.Stamp);
    // What a hand-off's or a drop's file tells comes up unasked, maybe while
    // the user types: it opens once the typing has paused.
    const auto inform = [this](const QString &text) {
        if (OpeningUnasked())
            Tell(text);
        else
            MessageDlg(text, mtInformation, {mbOK});
    };
    if (loaded.Changing)
        inform(tr("File %1 changed while it was being read: the document holds what was read, "
                  "which may differ from the file now.")
                   .arg(DisplayFileName(FileToOpen)));
    if (loaded.CutShort)
        inform(tr("Only the first %1 MB of %2 were read: the system gives no size for this "
                  "file, and it holds more.")
                   .arg(TFileReader::PseudoFileLimit >> 20)
                   .arg(DisplayFileName(FileToOpen)));
}

namespace {

// The not-found message: "File … not found." for each of the first few
// paths, then how many more there were.
QString notFoundMessage(const QStringList &names, int count)
{
    QStringList lines;
    for (const QString &name : names)
        lines.append(TForm1::tr("File %1 not found.").arg(DisplayFileName(name)));
    if (count > names.size())
        lines.append(TForm1::tr("%1 more files not found.").arg(count - names.size()));
    return lines.join(QLatin1Char('\n'));
}

constexpr int NotFoundNamesShown = 5;

} // namespace

// A path that names no file is reported in an information box. Paths that
// come while it is open (a burst of hand-offs) are added to it, not shown in
// boxes of their own. The box of a hand-off or a drop comes up unasked,
// maybe while the user types: it opens once the typing has paused.
void TForm1::ReportNotFound(const QString &path)
{
    if (NotFoundNames.size() < NotFoundNamesShown)
        NotFoundNames.append(path);
    ++NotFoundCount;
    NotFoundText.SetText(notFoundMessage(NotFoundNames, NotFoundCount));
    if (NotFoundCount > 1)
        return;
    const auto closed = qScopeGuard([this] {
        NotFoundNames.clear();
        NotFoundCount = 0;
    });
    FoldMissingHandOffs();
    MessageDlg(NotFoundText, mtInformation, {mbOK}, OpeningUnasked());
}

// The document limit is reported in one box at a time: paths that reach it
// while the box is open (a burst of hand-offs) are covered by that box,
// which comes up unasked as the not-found box does.
void TForm1::ReportLimit()
{
    if (LimitShown)
        return;
    LimitShown = true;
    const auto closed = qScopeGuard([this] { LimitShown = false; });
    FoldLimitedHandOffs();
    ShowMessage(tr("Max 20 Docs"), OpeningUnasked());
}

// Marks the document whose editor changed; it never clears a flag.
void TForm1::MyOnChange(QObject *Sender)
{
    for (int i = 0; i < DocCount; ++i) {
        if (Editors[i] == Sender && Editors[i]->Modified()) {
            Changed[i] = 1;
            KeepForRecovery(i);
        }
    }
}
