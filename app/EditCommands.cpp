// Undo, the clipboard, word wrap, font size and the print-dialog switch.
#include "app/TForm1.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/PageControl.h"

TRichEdit *TForm1::ActiveEditor() const
{
    const int p = PageControl1->ActivePageIndex();
    // The page index is also the slot in Editors. Without a document or an active page (a negative
    // index) the answer is null, and the commands that ask for the editor then do nothing.
    return DocCount > 0 && p >= 0 ? Editors[p] : nullptr;
}

void TForm1::Undo1Click(QObject *)
{
    if (TRichEdit *editor = ActiveEditor())
        editor->Undo();
}

void TForm1::CutToClip()
{
    if (TRichEdit *editor = ActiveEditor())
        editor->CutToClipboard();
}

void TForm1::CopyToClip()
{
    if (TRichEdit *editor = ActiveEditor())
        editor->CopyToClipboard();
}

void TForm1::PasteClip()
{
    if (TRichEdit *editor = ActiveEditor())
        editor->PasteFromClipboard();
}

void TForm1::CheckBox1Click(QObject *)
{
    // One check box governs the wrapping of all documents, so the editor of each page is set, not
    // only the active one.
    for (int i = PageControl1->PageCount() - 1; i >= 0; --i) {
        Editors[i]->SetWordWrap(CheckBox1->Checked());
        Editors[i]->repaint();
    }
}

void TForm1::CheckBox2Click(QObject *)
{
    PrintDlgOn = CheckBox2->Checked();
}

// Font sizes step by 2 between 8 and 72 points.
void TForm1::SpinButton1DownClick(QObject *)
{
    TRichEdit *editor = ActiveEditor();
    if (!editor || editor->Font().Size() <= 8)
        return;
    TFont &font = editor->Font();
    // From 9 the step gives 7, which the next test lifts to 8; from 10 it gives 8 and stays.
    font.SetSize(font.Size() - 2);
    if (font.Size() < 8)
        font.SetSize(8);
    editor->repaint();
}

void TForm1::SpinButton1UpClick(QObject *)
{
    TRichEdit *editor = ActiveEditor();
    if (!editor || editor->Font().Size() >= 72)
        return;
    TFont &font = editor->Font();
    // From 71 the step gives 73, which the next test brings back to 72.
    font.SetSize(font.Size() + 2);
    if (font.Size() > 72)
        font.SetSize(72);
    editor->repaint();
}
