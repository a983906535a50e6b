// Find and replace, driven through the dialogs' buttons.
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/FindDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// A range of byte positions in the editor, with the end not included, so the difference of the two
// is the length in bytes. The comparison operator is there for QCOMPARE.
struct Selection
{
    long start;
    long end;
    bool operator==(const Selection &) const = default;
};

// Scintilla counts positions in bytes and returns the smaller one as the start, whichever end the
// caret is at. With nothing selected, both are the caret's position.
Selection selectionOf(TRichEdit *editor)
{
    return {editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART),
            editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)};
}

// The replace dialog's buttons.
enum Click
{
    FindNext,
    Replace,
    ReplaceAll
};

} // namespace

namespace QTest {
// QCOMPARE uses this to print the two ranges when they differ. Qt Test frees the string with
// delete[], which fits the new[] in qstrdup.
template <> char *toString(const Selection &s)
{
    return qstrdup(qPrintable(QStringLiteral("[%1, %2)").arg(s.start).arg(s.end)));
}
} // namespace QTest

// The tests pin down a search that goes line by line. A match on line n moves a line cursor to n +
// 1, so a line gives at most one match, and the cursor serves both dialogs and whichever document
// is active. The find dialog selects its match, while the replace dialog records it with its
// document and line and changes it at the next Replace or Replace All. A search that runs out
// shows a message and closes the dialog.
class TestSearch : public QObject
{
    Q_OBJECT
private slots:
    void dialogs();
    void dialogPlace();
    void findFirstOccurrencePerLine();
    void findIsExactAndInsideWords_data();
    void findIsExactAndInsideWords();
    void noMoreMatchesAtOnce_data();
    void noMoreMatchesAtOnce();
    void matchOnLastLineScrolls();
    void matchLineScrolledToTheTop_data();
    void matchLineScrolledToTheTop();
    void findWithoutDocumentClosesSilently();
    void findWithoutActiveDocumentClosesSilently();
    void replaceBeforeFindNextActsAsFindNext();
    void replaceClicks_data();
    void replaceClicks();
    void switchingTabsContinuesFromSameLine();
    void pendingReplacementFollowsItsDocument();
    void pendingReplacementStaysOnItsLine();
    void replacementOfAGoneLineIsNotCounted_data();
    void replacementOfAGoneLineIsNotCounted();
    void replaceAllBeforeFindNextUsesActiveDocument();
    void replacementInBackgroundMarksItsDocument();
    void closedDialogGivesTheKeyboardBack_data();
    void closedDialogGivesTheKeyboardBack();
    void enterRunsFindNextOnEachOpening_data();
    void enterRunsFindNextOnEachOpening();

private:
    // Opens the Replace dialog on `f` with the two texts.
    static void openReplace(FormFixture &f, const QString &find, const QString &replace);
    static void openFind(FormFixture &f, const QString &find);
};

// The dialog is not modal, so the trigger returns while it is open and the text can be set
// afterwards. Setting it replaces whatever was kept from an earlier opening.
void TestSearch::openFind(FormFixture &f, const QString &find)
{
    f.form->Find1->trigger();
    f.form->FindDialog1->FindEdit()->setText(find);
}

void TestSearch::openReplace(FormFixture &f, const QString &find, const QString &replace)
{
    f.form->Replace1->trigger();
    f.form->ReplaceDialog1->FindEdit()->setText(find);
    f.form->ReplaceDialog1->ReplaceEdit()->setText(replace);
}

void TestSearch::dialogs()
{
    FormFixture f;
    f.form->Find1->trigger();
    TFindDialog *find = f.form->FindDialog1;
    QVERIFY(find->isVisible());
    QVERIFY(!find->isModal());
    QStringList texts;
    // Each button is reduced to one string with its state, so one comparison covers both the set
    // of buttons and their settings. The list is sorted first, which makes the order of the
    // children irrelevant.
    for (QAbstractButton *button : find->findChildren<QAbstractButton *>())
        texts.append(button->text() + (button->isEnabled() ? "" : " (disabled)") +
                     (button->isChecked() ? " (checked)" : ""));
    texts.sort();
    // The disabled options show the fixed way of searching: downwards, with case, and also inside
    // words.
    QCOMPARE(texts, QStringList({"&Down (disabled) (checked)", "&Find Next", "&Up (disabled)",
                                 "Cancel", "Match &case (disabled) (checked)",
                                 "Match &whole word only (disabled)"}));
    // Escape closes, and the text is kept for the next opening.
    find->FindEdit()->setText(QStringLiteral("kept"));
    QTest::keyClick(find->FindEdit(), Qt::Key_Escape);
    QVERIFY(!find->isVisible());
    // Find2 and Replace2 are second menu items for the same two dialogs, which is why the text
    // entered through Find1 is still there.
    f.form->Find2->trigger();
    QVERIFY(find->isVisible());
    QCOMPARE(find->FindText(), QStringLiteral("kept"));

    f.form->Replace2->trigger();
    QStringList replaceButtons;
    // Looking for push buttons leaves out the check boxes and radio buttons that the wider search
    // above included.
    for (QPushButton *button : f.form->ReplaceDialog1->findChildren<QPushButton *>())
        replaceButtons.append(button->text());
    replaceButtons.sort();
    QCOMPARE(replaceButtons, QStringList({"&Find Next", "&Replace", "Cancel", "Replace &All"}));
    QVERIFY(f.form->ReplaceDialog1->FindNextButton()->isDefault());
}

void TestSearch::dialogPlace()
{
    FormFixture f;
    // The form gets a fixed size and place because the dialogs are placed in relation to it. Both
    // have to come up at the same point, so the find dialog's figures are expected again for the
    // replace dialog.
    f.form->resize(545, 395);
    f.form->move(300, 10);
    f.form->Find1->trigger();
    QCOMPARE(f.form->FindDialog1->Left(), 182);
    QCOMPARE(f.form->FindDialog1->Top(), 262);
    f.form->Replace1->trigger();
    QCOMPARE(f.form->ReplaceDialog1->frameGeometry().topLeft(), QPoint(182, 262));
}

void TestSearch::findFirstOccurrencePerLine()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one\r\nab cab\r\nnone\r\ncab\r\n"));
    openFind(f, QStringLiteral("ab"));
    QPushButton *findNext = f.form->FindDialog1->FindNextButton();
    // Focus may arrive some time after the dialog is shown, so the check is repeated until it
    // holds. The widget is then remembered, to show that finding a match does not move the
    // keyboard.
    QTRY_COMPARE(QApplication::focusWidget(), f.form->FindDialog1->FindEdit());
    QWidget *focused = QApplication::focusWidget();
    findNext->click();
    // The second line starts at 5, after "one" and its CR LF, so its first "ab" is [5, 7). The
    // "ab" inside "cab" on that line is passed over: the next click goes on to the last "cab",
    // whose line starts at 19, which gives [20, 22).
    QCOMPARE(selectionOf(f.Editor(0)), (Selection{5, 7}));
    // The editor is not given the focus.
    QCOMPARE(QApplication::focusWidget(), focused);
    findNext->click();
    QCOMPARE(selectionOf(f.Editor(0)), (Selection{20, 22}));
    QVERIFY(f.ui.Shown.isEmpty());
    QVERIFY(f.form->FindDialog1->isVisible());
    findNext->click();
    QCOMPARE(f.ui.Texts(), QStringList{"No More Matches."});
    QCOMPARE(f.ui.Shown[0].Caption, QStringLiteral("Tovik"));
    QCOMPARE(f.ui.Shown[0].Type, mtCustom);
    QVERIFY(!f.form->FindDialog1->isVisible());
}

void TestSearch::findIsExactAndInsideWords_data()
{
    QTest::addColumn<QString>("find");
    QTest::addColumn<int>("line"); // of the match, or -1
    QTest::newRow("case-sensitive") << "Word" << 2;
    QTest::newRow("inside a word") << "ord" << 1;
    QTest::newRow("UTF-8 bytes") << "\u00e9t\u00e9" << 3;
    QTest::newRow("empty matches nothing") << "" << -1;
}

void TestSearch::findIsExactAndInsideWords()
{
    QFETCH(QString, find);
    QFETCH(int, line);
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "x\r\nsword\r\nWord\r\n\xc3\xa9t\xc3\xa9\r\n"));
    openFind(f, find);
    f.form->FindDialog1->FindNextButton()->click();
    if (line < 0) {
        QCOMPARE(f.ui.Texts(), QStringList{"No More Matches."});
    } else {
        QVERIFY(f.ui.Shown.isEmpty());
        const Selection selected = selectionOf(f.Editor(0));
        QCOMPARE(
            f.Editor(0)->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, selected.start),
            long(line));
        // The length is compared in bytes. The word with two accented letters has three characters
        // but takes 2 + 1 + 2 = 5 bytes in UTF-8, and the selection must cover the five.
        QCOMPARE(selected.end - selected.start, long(find.toUtf8().size()));
    }
}

// With no line left below the line cursor: an empty document, or one whose
// lines were deleted, after a match, up to above the cursor.
void TestSearch::noMoreMatchesAtOnce_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("empty document") << QByteArray() << QByteArray();
    QTest::newRow("below the last line")
        << QByteArray("a\r\nb\r\nc\r\nabc\r\n") << QByteArray("abc\r\n");
}

void TestSearch::noMoreMatchesAtOnce()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, left);
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), text));
    openFind(f, QStringLiteral("abc"));
    if (!left.isEmpty()) {
        f.form->FindDialog1->FindNextButton()->click();
        QVERIFY(f.ui.Shown.isEmpty());
        f.Editor(0)->SetBytes(left);
    }
    f.form->FindDialog1->FindNextButton()->click();
    QCOMPARE(f.ui.Texts(), QStringList{"No More Matches."});
    QVERIFY(!f.form->FindDialog1->isVisible());
}

void TestSearch::matchOnLastLineScrolls()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), NumberedLines(200, "\r\n")));
    openFind(f, QStringLiteral("line 199"));
    f.form->FindDialog1->FindNextButton()->click();
    const long first = f.Editor(0)->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long visible = f.Editor(0)->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    // The last line need not come to the top of the editor. It has to be among the rows on screen,
    // from the first visible one up to, but not including, first plus visible.
    QVERIFY2(first <= 199 && 199 < first + visible, qPrintable(QString::number(first)));
    QCOMPARE(selectionOf(f.Editor(0)).end - selectionOf(f.Editor(0)).start, 8L);
}

void TestSearch::matchLineScrolledToTheTop_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::newRow("without word wrap") << false;
    QTest::newRow("with word wrap") << true;
}

// Lines long enough to wrap onto several rows: the scroll counts the
// document's lines, so that each match's line comes to the top.
void TestSearch::matchLineScrolledToTheTop()
{
    QFETCH(bool, wrap);
    FormFixture f;
    // The matches lie far enough apart that the editor must scroll for each, and 299 lines follow
    // the last one, so there is text enough below it to let its line reach the top.
    const QList<int> matches{100, 600, 700};
    QByteArray text;
    for (int i = 0; i < 1000; ++i) {
        text += "line " + QByteArray::number(i) + (matches.contains(i) ? " match" : "");
        for (int word = 0; word < 40; ++word)
            text += " words";
        text += "\r\n";
    }
    f.Open(f.File(QStringLiteral("a.txt"), text));
    f.form->CheckBox1->SetChecked(wrap);
    TRichEdit *editor = f.Editor(0);
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0L) > 1, wrap);
    openFind(f, QStringLiteral(" match"));
    for (const int line : matches) {
        f.form->FindDialog1->FindNextButton()->click();
        const long top = editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, top), long(line));
        QCOMPARE(top, editor->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, long(line)));
    }
}

void TestSearch::findWithoutDocumentClosesSilently()
{
    FormFixture f;
    openFind(f, QStringLiteral("x"));
    // With no document there is nothing to search, so the dialog closes without the "No More
    // Matches." message that a failed search in a document gives.
    f.form->FindDialog1->FindNextButton()->click();
    QVERIFY(!f.form->FindDialog1->isVisible());
    openReplace(f, QStringLiteral("x"), QStringLiteral("y"));
    f.form->ReplaceDialog1->FindNextButton()->click();
    QVERIFY(!f.form->ReplaceDialog1->isVisible());
    QVERIFY(f.ui.Shown.isEmpty());
}

// At a Close All prompt the active document may already be closed while
// others are still open: Find Next then acts as with no document open.
void TestSearch::findWithoutActiveDocumentClosesSilently()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "x\r\n"));
    f.Open(f.File(QStringLiteral("b.txt"), "x\r\n"));
    // Both documents are changed so that Close All asks twice. The edit in b.txt comes last and
    // leaves it active. It is also the first to close, so at the second prompt a.txt is open but
    // no page is active.
    f.Type(0, QStringLiteral("x"));
    f.Type(1, QStringLiteral("x"));
    openFind(f, QStringLiteral("x"));
    openReplace(f, QStringLiteral("x"), QStringLiteral("y"));
    bool searched = false;
    f.ui.Answer(mrNo);
    f.ui.AnswerWith([&](const TMessageBox &) {
        // QVERIFY leaves its function with a plain return, which does not compile in a handler
        // that must return an answer. The checks therefore sit in an inner function without a
        // result. If one of them fails, searched stays false and the test fails after the command
        // too.
        [&] {
            QVERIFY(!f.form->PageControl1->ActivePage());
            f.form->FindDialog1->FindNextButton()->click();
            QVERIFY(!f.form->FindDialog1->isVisible());
            f.form->ReplaceDialog1->FindNextButton()->click();
            QVERIFY(!f.form->ReplaceDialog1->isVisible());
            searched = true;
        }();
        return mrNo;
    });
    f.form->CloseAll1->trigger();
    QVERIFY(searched);
    QCOMPARE(f.ui.Texts(), QStringList({"Save b.txt", "Save a.txt"}));
}

void TestSearch::replaceBeforeFindNextActsAsFindNext()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "a1\r\na2\r\n"));
    openReplace(f, QStringLiteral("a"), QStringLiteral("b"));
    // Nothing has been recorded yet, so the first Replace searches and leaves the text alone. The
    // second one then acts on the match that the first recorded.
    f.form->ReplaceDialog1->ReplaceButton()->click();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("a1\r\na2\r\n"));
    // Nothing is selected by the replace dialog's search.
    QCOMPARE(selectionOf(f.Editor(0)).start, selectionOf(f.Editor(0)).end);
    // The match it found, on the first line, is the one the next Replace
    // replaces.
    f.form->ReplaceDialog1->ReplaceButton()->click();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("b1\r\na2\r\n"));
}

// The replace dialog's buttons clicked in turn: each click before the last
// shows nothing and leaves the dialog open; the last shows `messages` and
// closes it. One Undo then gives `undone`.
void TestSearch::replaceClicks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QList<Click>>("clicks");
    QTest::addColumn<QByteArray>("replaced");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QByteArray>("undone");
    // The second Find Next records x2 in place of x1, so x1 is left alone. Replace All changes the
    // recorded x2 and then the matches below it, three in total. The recorded one is an undo step
    // of its own, which is why a single Undo brings back x3 and x4 but leaves y2.
    QTest::newRow("Find Next twice, then Replace All")
        << QByteArray("x1\r\nx2\r\nx3\r\nx4\r\n") << "x"
        << "y" << QList<Click>{FindNext, FindNext, ReplaceAll}
        << QByteArray("x1\r\ny2\r\ny3\r\ny4\r\n")
        << QStringList{"No More Matches.\r\nReplaced items: 3"}
        << QByteArray("x1\r\ny2\r\nx3\r\nx4\r\n");
    QTest::newRow("Replace repeated to the end")
        << QByteArray("ab ab\r\nno\r\nab\r\n") << "ab"
        << "X" << QList<Click>{FindNext, Replace, Replace} << QByteArray("X ab\r\nno\r\nX\r\n")
        << QStringList{"No More Matches."} << QByteArray("X ab\r\nno\r\nab\r\n");
    // After a replacement the search goes on from the next line, so the "a" characters just put in
    // are not found again and the run ends. With nothing recorded beforehand, the whole run is one
    // undo step.
    QTest::newRow("replacement holding the find text")
        << QByteArray("a a\r\nb\r\na\r\n") << "a"
        << "aa" << QList<Click>{ReplaceAll} << QByteArray("aa a\r\nb\r\naa\r\n")
        << QStringList{"No More Matches.\r\nReplaced items: 2"} << QByteArray("a a\r\nb\r\na\r\n");
    QByteArray lines;
    for (int i = 0; i < 2000; ++i)
        lines += "item x\r\n";
    // The text is copied before the replacing, which changes an array in place. The original is
    // needed once more as the result expected after Undo.
    QTest::newRow("Replace All over 2000 lines, one undo step")
        << lines << "x"
        << "yy" << QList<Click>{ReplaceAll} << QByteArray(lines).replace("x", "yy")
        << QStringList{"No More Matches.\r\nReplaced items: 2000"} << lines;
}

void TestSearch::replaceClicks()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, find);
    QFETCH(QString, with);
    QFETCH(QList<Click>, clicks);
    QFETCH(QByteArray, replaced);
    QFETCH(QStringList, messages);
    QFETCH(QByteArray, undone);
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), text));
    openReplace(f, find, with);
    TReplaceDialog *dialog = f.form->ReplaceDialog1;
    for (qsizetype i = 0; i < clicks.size(); ++i) {
        // This is checked before each click and so covers the clicks before it. What the last
        // click does is checked after the loop.
        QVERIFY(f.ui.Shown.isEmpty());
        QVERIFY(dialog->isVisible());
        QPushButton *button = clicks[i] == FindNext  ? dialog->FindNextButton()
                              : clicks[i] == Replace ? dialog->ReplaceButton()
                                                     : dialog->ReplaceAllButton();
        button->click();
    }
    QCOMPARE(f.Editor(0)->Bytes(), replaced);
    QCOMPARE(f.ui.Texts(), messages);
    QVERIFY(!dialog->isVisible());
    f.form->Undo1->trigger();
    QCOMPARE(f.Editor(0)->Bytes(), undone);
}

void TestSearch::switchingTabsContinuesFromSameLine()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "x\r\nq\r\nq\r\n"));
    f.Open(f.File(QStringLiteral("b.txt"), "x\r\nx\r\nx\r\n"));
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    openFind(f, QStringLiteral("x"));
    f.form->FindDialog1->FindNextButton()->click();
    QCOMPARE(selectionOf(f.Editor(0)), (Selection{0, 1}));
    // The search goes on from the second line, in the document now active.
    f.form->PageControl1->SetActivePage(f.Sheet(1));
    f.form->FindDialog1->FindNextButton()->click();
    QCOMPARE(selectionOf(f.Editor(1)), (Selection{3, 4}));
}

void TestSearch::pendingReplacementFollowsItsDocument()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "keep\r\n"));
    f.Open(f.File(QStringLiteral("b.txt"), "xb\r\n"));
    openReplace(f, QStringLiteral("x"), QStringLiteral("y"));
    f.form->ReplaceDialog1->FindNextButton()->click();
    // Slot 0 closes: b.txt moves to slot 0, and the replacement goes with it.
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    // The match was recorded while b.txt was in slot 1. If the slot number were kept unchanged
    // after the close, it would point to no document, and the replacement would be lost.
    f.form->Close1->trigger();
    f.form->ReplaceDialog1->ReplaceButton()->click();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("yb\r\n"));

    // The document of a pending match closes: the match is dropped.
    f.Open(f.File(QStringLiteral("c.txt"), "x\r\n"));
    f.New();
    f.Type(2, QStringLiteral("x"));
    openReplace(f, QStringLiteral("x"), QStringLiteral("z"));
    f.form->ReplaceDialog1->FindNextButton()->click();
    f.ui.Answer(mrNo);
    f.form->Close1->trigger();
    f.form->ReplaceDialog1->ReplaceButton()->click();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("yb\r\n"));
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("x\r\n"));
    QCOMPARE(f.ui.Texts().last(), QStringLiteral("No More Matches."));
}

void TestSearch::pendingReplacementStaysOnItsLine()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one x\r\ntwo\r\nthree\r\n"));
    openReplace(f, QStringLiteral("x"), QStringLiteral("Y"));
    f.form->ReplaceDialog1->FindNextButton()->click();
    openFind(f, QStringLiteral("three"));
    // The line cursor the dialogs share is now below the last line.
    f.form->FindDialog1->FindNextButton()->click();
    f.form->ReplaceDialog1->ReplaceButton()->click();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("one Y\r\ntwo\r\nthree\r\n"));
}

void TestSearch::replacementOfAGoneLineIsNotCounted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("edited"); // the document once the match is recorded
    QTest::newRow("the document emptied") << QByteArray("one\r\nx\r\n") << QByteArray();
    QTest::newRow("the line now the empty last line")
        << QByteArray("one\r\nx") << QByteArray("one\r\n");
    QTest::newRow("lines removed above the match")
        << QByteArray("a\r\nb\r\nx\r\n") << QByteArray("x\r\n");
    // The line is there, with other text where the match was (another
    // program rewrote the file and it was read again, or the user typed).
    QTest::newRow("other text in its place") << QByteArray("x one\r\n") << QByteArray("z one\r\n");
    // The "x" is still on the line, but one byte further on than recorded. A match is tied to its
    // exact place, so it is not replaced, and since the search goes on below that line it is not
    // counted either.
    QTest::newRow("text typed before the match")
        << QByteArray("x one\r\n") << QByteArray("ax one\r\n");
}

// A recorded match that the document no longer has, its line gone or other
// text in its place, is not replaced, and not counted as replaced: the
// replacement would go over text that never matched.
void TestSearch::replacementOfAGoneLineIsNotCounted()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, edited);
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), text));
    openReplace(f, QStringLiteral("x"), QStringLiteral("y"));
    f.form->ReplaceDialog1->FindNextButton()->click();
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    // Selecting everything and replacing the selection changes the text as an edit inside the
    // editor, with the dialog open and the match still recorded. An empty replacement simply
    // deletes the contents.
    f.Editor(0)->SendScintilla(QsciScintillaBase::SCI_SELECTALL);
    f.Editor(0)->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, edited.constData());
    f.form->ReplaceDialog1->ReplaceAllButton()->click();
    QCOMPARE(f.Editor(0)->Bytes(), edited);
    QCOMPARE(f.ui.Texts(), QStringList{"No More Matches.\r\nReplaced items: 0"});
}

void TestSearch::replaceAllBeforeFindNextUsesActiveDocument()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "x\r\n"));
    f.Open(f.File(QStringLiteral("b.txt"), "x\r\n"));
    openReplace(f, QStringLiteral("x"), QStringLiteral("y"));
    f.form->ReplaceDialog1->FindNextButton()->click(); // records in b.txt
    // Closing the dialog gives up the match recorded in b.txt. After reopening, Replace All begins
    // on the first line of the active a.txt. Had the old match been kept, b.txt would have been
    // changed as well.
    f.form->ReplaceDialog1->close();
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    openReplace(f, QStringLiteral("x"), QStringLiteral("y"));
    f.form->ReplaceDialog1->ReplaceAllButton()->click();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("y\r\n"));
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("x\r\n"));
    QCOMPARE(f.ui.Texts(), QStringList{"No More Matches.\r\nReplaced items: 1"});
}

void TestSearch::replacementInBackgroundMarksItsDocument()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "x\r\n"));
    f.New();
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    openReplace(f, QStringLiteral("x"), QStringLiteral("y"));
    f.form->ReplaceDialog1->FindNextButton()->click();
    f.form->PageControl1->SetActivePage(f.Sheet(1));
    // The replacement goes to the document where the match was recorded, not to the active one.
    // The change mark has to follow the text: slot 0 gets it, while the new document in front
    // stays unmarked.
    f.form->ReplaceDialog1->ReplaceButton()->click();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("y\r\n"));
    QCOMPARE(f.Changed(0), quint8(1));
    QCOMPARE(f.Changed(1), quint8(0));
}

// How the open dialog is closed.
using Closing = std::function<void(TFindDialog *dialog)>;
Q_DECLARE_METATYPE(Closing)

void TestSearch::closedDialogGivesTheKeyboardBack_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<Closing>("close");
    const Closing escape = [](TFindDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
    const Closing cancel = [](TFindDialog *dialog) {
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        // The button is looked up by its text, which has no ampersand, so the comparison is with
        // the plain word.
        const auto button = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *b) {
            return b->text() == QLatin1String("Cancel");
        });
        QVERIFY(button != buttons.end());
        (*button)->click();
    };
    // Find Next closes the dialog here because the document holds "one" while the search is for
    // "x", so the search ends at once with its message.
    const Closing findNext = [](TFindDialog *dialog) { dialog->FindNextButton()->click(); };
    // The cast holds only for the replace dialog, so this way of closing may be used only in rows
    // whose first column is true.
    const Closing replaceAll = [](TFindDialog *dialog) {
        static_cast<TReplaceDialog *>(dialog)->ReplaceAllButton()->click();
    };
    QTest::newRow("Find, Escape") << false << escape;
    QTest::newRow("Find, Cancel") << false << cancel;
    QTest::newRow("Find, no more matches") << false << findNext;
    QTest::newRow("Replace, Escape") << true << escape;
    QTest::newRow("Replace, Replace All") << true << replaceAll;
}

// Once the dialog has closed, the window is active again with the keyboard
// in the document, also with no window manager to give it back: the keys
// typed next reach the window's menus and its document, not nothing.
void TestSearch::closedDialogGivesTheKeyboardBack()
{
    QFETCH(bool, replace);
    QFETCH(Closing, close);
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one\r\n"));
    f.form->activateWindow();
    // The form has to be active before the dialog opens. Otherwise it would not be clear later
    // whether the form got the keyboard back or had not had it in the first place.
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    if (replace)
        openReplace(f, QStringLiteral("x"), QStringLiteral("y"));
    else
        openFind(f, QStringLiteral("x"));
    TFindDialog *dialog = replace ? f.form->ReplaceDialog1 : f.form->FindDialog1;
    // A window becomes active some time after it is shown, so the test waits for it. Closing the
    // dialog earlier would skip the state under test, in which the dialog holds the keyboard.
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    close(dialog);
    QVERIFY(!dialog->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), f.form.get());
    QCOMPARE(QApplication::focusWidget(), f.Editor(0));
}

void TestSearch::enterRunsFindNextOnEachOpening_data()
{
    QTest::addColumn<bool>("replace");
    // What the user did with the dialog the time before.
    QTest::addColumn<Closing>("lastUse");
    // This turns a function that finds a button into an action that clicks it. The parameter is a
    // plain function pointer, so the finders passed to it must not capture anything. The mouse
    // click sends a press and a release, so that the button can take the focus as it does for a
    // user, which calling click() would not do.
    const auto clicked = [](QPushButton *(*button)(TFindDialog *)) {
        return Closing(
            [button](TFindDialog *dialog) { QTest::mouseClick(button(dialog), Qt::LeftButton); });
    };
    const auto cancel = [](TFindDialog *dialog) {
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        const auto found = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *b) {
            return b->text() == QLatin1String("Cancel");
        });
        return found == buttons.end() ? nullptr : *found;
    };
    const auto replaceAll = [](TFindDialog *dialog) {
        return static_cast<TReplaceDialog *>(dialog)->ReplaceAllButton();
    };
    // In a Qt dialog a push button that gets the focus can become the default button, the one
    // Enter presses. Leaving the dialog with the keyboard on Cancel is thus a state that must not
    // carry over to the next opening.
    const Closing tabToCancel = [cancel](TFindDialog *dialog) {
        cancel(dialog)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->window(), Qt::Key_Escape);
    };
    QTest::newRow("Find, Cancel clicked") << false << clicked(cancel);
    QTest::newRow("Find, the keyboard on Cancel, then Escape") << false << tabToCancel;
    QTest::newRow("Replace, Cancel clicked") << true << clicked(cancel);
    QTest::newRow("Replace, Replace All clicked") << true << clicked(replaceAll);
}

// Enter in the find text runs Find Next each time the dialog is shown,
// wherever the keyboard was the time before: it neither closes the dialog
// nor replaces every match.
void TestSearch::enterRunsFindNextOnEachOpening()
{
    QFETCH(bool, replace);
    QFETCH(Closing, lastUse);
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one\r\nfoo\r\nfoo\r\n"));
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    const auto open = [&](const QString &find) {
        if (replace)
            openReplace(f, find, QStringLiteral("bar"));
        else
            openFind(f, find);
    };
    TFindDialog *dialog = replace ? f.form->ReplaceDialog1 : f.form->FindDialog1;
    // First with a text found nowhere.
    open(QStringLiteral("zzz"));
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    lastUse(dialog);
    // The first use may have shown a message, for instance when Replace All found nothing. The
    // list is emptied so that the later count of 0 speaks for the second opening alone.
    f.ui.Shown.clear();
    // A way of using the dialog that leaves it open is allowed for here, so that the second
    // opening starts from a closed dialog and an active form.
    if (dialog->isVisible())
        dialog->CloseDialog();
    QTRY_COMPARE(QApplication::activeWindow(), f.form.get());

    open(QStringLiteral("foo"));
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    QCOMPARE(QApplication::focusWidget(), dialog->FindEdit());
    QVERIFY(dialog->FindNextButton()->isDefault());
    // The key goes to the window and not to a chosen widget, so Qt delivers it to whatever has the
    // focus. That way a wrong focus or default button would show.
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    // An Enter that pressed Cancel would have closed the dialog, and one that pressed Replace All
    // would have changed both lines and shown its message. The checks here rule out either.
    QVERIFY(dialog->isVisible());
    QCOMPARE(f.ui.Shown.size(), 0);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("one\r\nfoo\r\nfoo\r\n"));
    // The line "one" with its CR LF takes 5 bytes, so the first "foo" is [5, 8). This is checked
    // for the find dialog alone, since the replace dialog records its match without selecting it.
    if (!replace)
        QCOMPARE(selectionOf(f.Editor(0)), (Selection{5, 8}));
    // The match is recorded: Replace replaces it.
    if (replace) {
        // One "foo" changes and the other stays, which shows that Enter recorded exactly the first
        // match. If it had recorded nothing, this click would have searched and left the text
        // alone.
        f.form->ReplaceDialog1->ReplaceButton()->click();
        QCOMPARE(f.Editor(0)->Bytes(), QByteArray("one\r\nbar\r\nfoo\r\n"));
    }
}

TOVIK_TEST_MAIN(TestSearch)
#include "tst_search.moc"
