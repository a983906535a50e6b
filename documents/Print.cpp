// Printing the active document, line by line, as one job.
#include "app/TForm1.h"

#include "editor/RichEdit.h"
#include "platform/controls/PageControl.h"
#include "platform/printing/Printer.h"

#include <QPointer>
#include <QScopeGuard>

void TForm1::ExplorerButton8Click(QObject *)
{
    if (PageControl1->PageCount() == 0)
        return;
    // The document is the one active now: a page that comes while the
    // dialog is open (a hand-off) is not the one asked for.
    const QPointer<TRichEdit> asked = ActiveEditor();
    if (!asked || (PrintDlgOn && !PrintDialog1->Execute()))
        return;
    const int p = SlotOf(asked);
    if (p < 0)
        return;
    Printer->Title = Sheets[p]->Caption();
    PrnFile.AssignPrn(*Printer);
    PrnFile.Rewrite();
    const auto endJob = qScopeGuard([this] { PrnFile.Close(); });
    TRichEdit *editor = Editors[p];
    Printer->Font = QFont(editor->Font().Name());
    Printer->Font.setPointSize(editor->Font().Size());
    PrnFile.ApplyFont();
    const int n = editor->Lines.Count();
    for (int i = 0; i < n; ++i)
        PrnFile.WriteLn(editor->Lines[i]);
}

void TForm1::Print1Click(QObject *Sender)
{
    ExplorerButton8Click(Sender);
}
void TForm1::Print2Click(QObject *Sender)
{
    ExplorerButton8Click(Sender);
}
