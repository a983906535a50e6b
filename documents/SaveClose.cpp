// Saving documents and taking them out of the document table.
#include "app/TForm1.h"

#include "editor/RichEdit.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/Dialogs.h"
#include "system/FileNames.h"

#include <QScopeGuard>
#include <QTimer>

bool TForm1::SaveDoc(int s)
{
    SavePage = s;
    const QString path = Sheets[s]->Hint();
    // A document never saved has no file yet: ask for its name.
    if (path.isEmpty() || path == Untitled)
        return SaveDocAs(s);
    const std::optional<TFileVersion> before = MayOverwrite(s);
    if (!before)
        return false;
    WriteDoc(s, path, path, *before);
    return true;
}

bool TForm1::SaveDocAs(int s)
{
    SavePage = s;
    SaveDialog1->FileName = ExtractFileName(Sheets[s]->Hint());
    if (!SaveDialog1->Execute())
        return false;
    QString name = SaveDialog1->FileName;
    if (!name.contains(QLatin1Char('.')) && SaveDialog1->FilterIndex == 1)
        name += QStringLiteral(".txt");
    const QString path = ExpandFileName(name);
    Sheets[s]->SetHint(path);
    try {
        WriteDoc(s, path, name, CurrentVersion(path, {}, true));
    } catch (...) {
        // The document bears the new name, whether or not it was written.
        FileNameChanged(s);
        throw;
    }
    return true;
}

// The end of every save: the tab shows the file-name part of `name`, the
// text is written to `path`, and the document counts as unchanged. The file
// was as `before` tells when the save began; a change since is asked about
// before the text takes its place. Written over the file in place, the text
// is in its recovery file first.
void TForm1::WriteDoc(int s, const QString &path, const QString &name, const TFileVersion &before)
{
    Sheets[s]->SetCaption(CaptionOf(name));
    RenameNotices();
    const TFileStamp written = Editors[s]->Lines.SaveToFile(path, [&](bool inPlace) {
        if (!MayStillOverwrite(s, before))
            return false;
        if (inPlace)
            FlushJournalOf(s);
        return true;
    });
    Editors[s]->ClearModified();
    Changed[s] = 0;
    DocumentSaved(s, written);
}

void TForm1::ExplorerButton4Click(QObject *)
{
    if (ActiveEditor())
        SaveDoc(PageControl1->ActivePageIndex());
}

void TForm1::ExplorerButton3Click(QObject *)
{
    if (ActiveEditor())
        SaveDocAs(PageControl1->ActivePageIndex());
}

// Offers to save a changed document. A save that fails, or whose name
// dialog is cancelled, ends the command in progress. Asked for a request to
// end from outside, the prompt comes unasked, maybe while the user types: an
// N or Escape of that typing would throw the text away.
void TForm1::SavePrompt(int i)
{
    if (Changed[i] != 1 || DeclinedForSession(i))
        return;
    const QString text = tr("Save %1").arg(Sheets[i]->Caption());
    const TModalResult answer = EndingFromOutside ? AskKeepingText(text, mbYes)
                                                  : MessageDlg(text, mtInformation, {mbYes, mbNo});
    if (answer == mrYes && !SaveDoc(i))
        throw EAbort();
}

void TForm1::ExplorerButton5Click(QObject *)
{
    if (PageControl1->PageCount() == 0)
        return;
    const int i = PageControl1->ActivePageIndex();
    if (i < 0)
        return;
    CloseDocument(i);
    CompactAfterClose(i);
    RenameNotices();
    if (PageControl1->PageCount() == 0)
        PageControl1->hide();
    // The closed page was in front: the last page comes. A page that a
    // hand-off opened while the prompt waited is in front, and stays.
    if (!PageControl1->ActivePage())
        PageControl1->SelectNextPage(false);
    PageControl1->Update();
    DocCount = qMax(0, DocCount - 1);
}

// Moves the slots after the closed slot i down one place, in rising order so
// that no two components ever bear the same name.
void TForm1::CompactAfterClose(int i)
{
    const int pages = PageControl1->PageCount();
    for (int j = i; j < pages; ++j) {
        Sheets[j] = Sheets[j + 1];
        Editors[j] = Editors[j + 1];
        Changed[j] = Changed[j + 1];
        Sheets[j]->setObjectName(QStringLiteral("TTabSheet%1").arg(j));
        Editors[j]->setObjectName(QStringLiteral("TRichEdit%1").arg(j));
        Editors[j]->PlaceOn(Sheets[j]);
    }
    Sheets[pages] = nullptr;
    Editors[pages] = nullptr;
    Changed[pages] = 0;
}

// Hand-offs that arrive while a loop over the documents waits at a prompt
// are kept until it ends; then they open.
void TForm1::EndDocumentLoop()
{
    --DocumentLoops;
    QTimer::singleShot(0, this, [this] { OpenPendingHandOffs(); });
}

// What every close does to the document in slot i: the save prompt (a save
// that fails or is cancelled ends the command there), then the document
// counts as unchanged and its page goes, with its editor.
void TForm1::CloseDocument(int i)
{
    SavePrompt(i);
    Editors[i]->ClearModified();
    Changed[i] = 0;
    delete std::exchange(Sheets[i], nullptr);
    Editors[i] = nullptr;
}

// Closes the documents from the last tab to the first. With `selectEach`
// the page before each closed one becomes active, so that the window shows
// a document while it closes. However the loop ends, the table then
// matches the pages left.
void TForm1::CloseDocuments(bool selectEach)
{
    ++DocumentLoops;
    const auto loopEnds = qScopeGuard([this] { EndDocumentLoop(); });
    const auto tableMatches = qScopeGuard([this] { MakeTableConsistent(); });
    for (int i = PageControl1->PageCount() - 1; i >= 0; --i) {
        CloseDocument(i);
        if (selectEach)
            PageControl1->SelectNextPage(false);
    }
}

void TForm1::ExplorerButton6Click(QObject *)
{
    if (PageControl1->PageCount() > 0)
        CloseDocuments(false);
}

void TForm1::CloseDocumentsAtExit()
{
    CloseDocuments(true);
}

// After a loop over the documents: the count matches the pages left, one of
// them is active, and the tab control shows only with pages.
void TForm1::MakeTableConsistent()
{
    DocCount = PageControl1->PageCount();
    RenameNotices();
    if (DocCount > 0 && !PageControl1->ActivePage())
        PageControl1->SelectNextPage(false);
    PageControl1->setVisible(DocCount > 0);
}
