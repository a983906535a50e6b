// Line-by-line find and replace in the active document. The search starts
// at the first line, runs downwards, compares bytes exactly and tests each
// line once, for its first occurrence of the find text.
#include "app/TForm1.h"

#include "editor/RichEdit.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/FindDialogs.h"
#include "platform/window/Application.h"

namespace {

// The 1-based position of the first occurrence of `what` in `line`, or 0;
// an empty find text matches nothing.
int FirstOccurrence(QByteArrayView line, QByteArrayView what)
{
    return what.isEmpty() ? 0 : int(line.indexOf(what)) + 1;
}

// Deletes `count` bytes at 1-based `position` and inserts `text` there; a
// position past the end deletes nothing and appends.
void ReplaceAt(QByteArray &line, int position, int count, const QByteArray &text)
{
    const qsizetype start = qMin<qsizetype>(position - 1, line.size());
    line.remove(start, qMin<qsizetype>(count, line.size() - start));
    line.insert(start, text);
}

} // namespace

void TForm1::Find1Click(QObject *)
{
    FindDialog1->Execute();
    FindDialog1->SetTop(Height() / 6 + Height() / 2);
    FindDialog1->SetLeft(Width() / 2 - Width() / 6);
    LineNo = 0;
}

void TForm1::Replace1Click(QObject *)
{
    ReplaceDialog1->Execute();
    ReplaceDialog1->SetTop(Height() / 6 + Height() / 2);
    ReplaceDialog1->SetLeft(Width() / 2 - Width() / 6);
    LineNo = 0;
    ReplaceCount = 0;
    // A new opening starts from the active document.
    ReplaceEditor = nullptr;
}

void TForm1::Find2Click(QObject *Sender)
{
    Find1Click(Sender);
}
void TForm1::Replace2Click(QObject *Sender)
{
    Replace1Click(Sender);
}

// Reads line after line from the line cursor, the cursor passing each line
// it reads, until one holds `what`; returns the 1-based position of its
// first occurrence there, or 0 when no line is left. LineText is the line
// last read. Nothing changes the text meanwhile, so the lines are read in
// place.
int TForm1::SearchOn(TRichEdit *editor, const QByteArray &what)
{
    const int count = editor->Lines.Count();
    if (LineNo >= count)
        return 0;
    const long regionStart = editor->LineIndex(LineNo);
    const QByteArrayView text = editor->Range(regionStart, editor->Length());
    while (LineNo < count) {
        const long start = editor->LineIndex(LineNo) - regionStart;
        const QByteArrayView line =
            text.sliced(start, editor->LineEnd(LineNo) - regionStart - start);
        ++LineNo;
        if (const int k = FirstOccurrence(line, what)) {
            LineText = line.toByteArray();
            return k;
        }
        if (LineNo == count)
            LineText = line.toByteArray();
    }
    return 0;
}

void TForm1::FindDialog1Find(QObject *)
{
    TRichEdit *editor = ActiveEditor();
    if (!editor) {
        FindDialog1->CloseDialog();
        return;
    }
    const QByteArray what = FindDialog1->FindText().toUtf8();
    if (const int k = SearchOn(editor, what)) {
        // Scroll the match into view and select it; the dialog keeps the focus.
        const int m = LineNo - 1;
        const int s = editor->LineIndex(m);
        editor->LineScroll(LineNo - editor->Lines.Count());
        editor->LineScroll(m);
        editor->SetSel(s + k - 1, s + k - 1 + int(what.size()));
        return;
    }
    ShowMessage(tr("No More Matches."));
    FindDialog1->CloseDialog();
}

void TForm1::ReplaceDialog1Find(QObject *)
{
    TRichEdit *editor = ActiveEditor();
    if (!editor) {
        ReplaceDialog1->CloseDialog();
        return;
    }
    ReplacePage = PageControl1->ActivePageIndex();
    ReplaceEditor = editor;
    const QByteArray what = ReplaceDialog1->FindText().toUtf8();
    MatchPos = SearchOn(ReplaceEditor, what);
    if (MatchPos != 0) {
        // Only recorded: nothing is selected or scrolled.
        MatchLen = int(what.size());
        MatchLine = LineNo - 1;
        MatchText = what;
        MatchPending = true;
        return;
    }
    ShowMessage(tr("No More Matches."));
    ReplaceDialog1->CloseDialog();
}

// The document replacements act on: the one in which the replace dialog's
// last Find Next ran, wherever its tab now stands; the active document when
// there is none in this opening or it has been closed.
TRichEdit *TForm1::ReplaceTarget()
{
    for (int i = 0; i < DocCount; ++i) {
        if (ReplaceEditor && Editors[i] == ReplaceEditor) {
            ReplacePage = i;
            return Editors[i];
        }
    }
    MatchPending = false;
    ReplaceEditor = ActiveEditor();
    ReplacePage = PageControl1->ActivePageIndex();
    return ReplaceEditor;
}

// The Replace All pass from the line cursor to the end: the first
// occurrence in each line is replaced. The new text of the lines is built in
// one pass and written back as one edit, so a long document is one undo
// step and costs no more than a pass over its bytes.
void TForm1::ReplaceAllLines(TRichEdit *editor)
{
    const int count = editor->Lines.Count();
    if (LineNo >= count)
        return;
    const TBusyCursor busy;
    const long regionStart = editor->LineIndex(LineNo);
    const long regionEnd = editor->Length();
    const QByteArrayView text = editor->Range(regionStart, regionEnd);
    const QByteArray what = ReplaceDialog1->FindText().toUtf8();
    const QByteArray with = ReplaceDialog1->ReplaceText().toUtf8();
    QByteArray rebuilt;
    long firstChange = -1; // where `rebuilt` starts
    long copied = 0;       // what of the region is in `rebuilt` or left alone
    for (; LineNo < count; ++LineNo) {
        const long start = editor->LineIndex(LineNo) - regionStart;
        const QByteArrayView line =
            text.sliced(start, editor->LineEnd(LineNo) - regionStart - start);
        MatchPos = FirstOccurrence(line, what);
        if (MatchPos == 0)
            continue;
        MatchLen = int(what.size());
        const long at = start + MatchPos - 1;
        if (firstChange < 0) {
            firstChange = at;
            rebuilt.reserve(text.size() - at + text.size() / 8);
        } else {
            rebuilt += text.sliced(copied, at - copied);
        }
        rebuilt += with;
        copied = at + MatchLen;
        ++ReplaceCount;
    }
    if (firstChange >= 0)
        editor->ReplaceRange(regionStart + firstChange, regionStart + copied, rebuilt);
    LineText = editor->Lines[count - 1];
}

void TForm1::ReplaceDialog1Replace(QObject *Sender)
{
    TRichEdit *editor = ReplaceTarget();
    if (!editor) {
        ReplaceDialog1->CloseDialog();
        return;
    }
    if (MatchPending && LineNo >= 1) {
        LineText = editor->Lines[MatchLine];
        // A match that the document no longer has (it changed since the
        // match was recorded: its line is gone, or other text is in its
        // place) takes no replacement, and none is counted.
        if (MatchLine < editor->Lines.Count() &&
            LineText.mid(MatchPos - 1, MatchLen) == MatchText) {
            ReplaceAt(LineText, MatchPos, MatchLen, ReplaceDialog1->ReplaceText().toUtf8());
            editor->Lines.Put(MatchLine, LineText);
            ++ReplaceCount;
        }
        MatchPending = false;
    }
    if (!ReplaceDialog1->Options().testFlag(frReplaceAll)) {
        ReplaceDialog1Find(Sender);
        return;
    }
    ReplaceAllLines(editor);
    ShowMessage(tr("No More Matches.\r\nReplaced items: %1").arg(ReplaceCount));
    ReplaceDialog1->CloseDialog();
}
