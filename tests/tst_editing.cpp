// Undo, the clipboard, word wrap, the font-size spin button and the
// print-dialog switch.
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/controls/SpinButton.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QToolButton>

// Checks how the Edit menu entries, the word wrap box, the spin button and the print-dialog box
// act on open documents. Each test builds its own FormFixture, so documents and settings start
// afresh, while the clipboard belongs to the whole application. Most tests trigger menu entries or
// emit the spin button's signals directly; the two spin tests and the print switch also use real
// clicks or keys, which covers the wiring in front of those signals. Results are read back from
// the editors by slot number.
class TestEditing : public QObject
{
    Q_OBJECT
private slots:
    void nothingWithoutDocument();
    void onlyTheActiveDocument();
    void wordWrapKeepsTextAndState();
    void fontSteps_data();
    void fontSteps();
    void spinArrowsRunTheSteps();
    void spinKeysRunTheSteps();
    void printDialogSwitch();
};

void TestEditing::nothingWithoutDocument()
{
    FormFixture f;
    // Known text goes in first, so a Cut or Copy that wrote anything, even an empty string, shows
    // in the last check.
    QApplication::clipboard()->setText(QStringLiteral("keep"));
    for (TMenuItem *entry : {f.form->Undo1, f.form->Cut1, f.form->Copy1, f.form->Paste1})
        entry->trigger();
    emit f.form->SpinButton1->OnUpClick(f.form->SpinButton1);
    emit f.form->SpinButton1->OnDownClick(f.form->SpinButton1);
    f.form->CheckBox1->SetChecked(true);
    QVERIFY(f.form->CheckBox1->Checked());
    QCOMPARE(f.DocCount(), 0);
    QVERIFY(f.ui.Shown.isEmpty());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("keep"));
}

void TestEditing::onlyTheActiveDocument()
{
    FormFixture f;
    f.New();
    f.New();
    f.Type(0, QStringLiteral("zero"));
    f.Type(1, QStringLiteral("one"));
    // Everything is selected in both documents, so a Cut sent to the wrong editor would empty slot
    // 1 and put "one" on the clipboard.
    f.Editor(0)->selectAll();
    f.Editor(1)->selectAll();
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    // The commands reach the active document whatever has the focus.
    f.form->CheckBox2->setFocus();
    f.form->Cut1->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("zero"));
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray());
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("one"));
    f.form->Undo1->trigger();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("zero"));

    // One step is two points: slot 0 goes from 10 to 12, and after the tab switch slot 1 goes from
    // 10 to 8. Each size is the editor's own.
    emit f.form->SpinButton1->OnUpClick(f.form->SpinButton1);
    QCOMPARE(f.Editor(0)->Font().Size(), 12);
    QCOMPARE(f.Editor(1)->Font().Size(), 10);
    f.form->PageControl1->SetActivePage(f.Sheet(1));
    emit f.form->SpinButton1->OnDownClick(f.form->SpinButton1);
    QCOMPARE(f.Editor(1)->Font().Size(), 8);
    QCOMPARE(f.Editor(0)->Font().Size(), 12);
}

void TestEditing::wordWrapKeepsTextAndState()
{
    FormFixture f;
    // The long unbroken line gives wrapping something to do; comparing the bytes then proves that
    // no line break was written into the text.
    f.Open(f.File(QStringLiteral("a.txt"), QByteArray(3000, 'a') + "\r\nend"));
    f.New();
    f.Type(1, QStringLiteral("typed"));
    f.form->CheckBox1->SetChecked(true);
    for (int i = 0; i < 2; ++i)
        QVERIFY(f.Editor(i)->WordWrap());
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray(3000, 'a') + "\r\nend");
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("typed"));
    // One document is untouched and the other edited, so a wrap switch that either set or cleared
    // the change state would be caught.
    QCOMPARE(f.Changed(0), quint8(0));
    QCOMPARE(f.Changed(1), quint8(1));
    QVERIFY(!f.Editor(0)->Modified());
    QVERIFY(f.Editor(1)->Modified());
    f.New();
    QVERIFY(f.Editor(2)->WordWrap());
    f.form->CheckBox1->SetChecked(false);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!f.Editor(i)->WordWrap());
    QVERIFY(f.Editor(1)->Modified());
}

void TestEditing::fontSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("ups");
    QTest::addColumn<int>("downs");
    QTest::addColumn<int>("size");
    QTest::newRow("10, one down") << 10 << 0 << 1 << 8;
    QTest::newRow("10, down stops at 8") << 10 << 0 << 3 << 8;
    // 10 + 31 * 2 = 72 lands exactly on the upper limit; the 40 steps of the next row would reach
    // 90 without the stop.
    QTest::newRow("10, 31 up") << 10 << 31 << 0 << 72;
    QTest::newRow("10, up stops at 72") << 10 << 40 << 0 << 72;
    // A full step would give 7, so the result is held at 8; likewise 71 + 2 is held at 72.
    QTest::newRow("9 steps down to 8") << 9 << 0 << 1 << 8;
    QTest::newRow("71 steps up to 72") << 71 << 1 << 0 << 72;
    // A size already below the limit is neither lowered further nor raised to 8 by a down step.
    QTest::newRow("7 stays") << 7 << 0 << 1 << 7;
}

void TestEditing::fontSteps()
{
    QFETCH(int, start);
    QFETCH(int, ups);
    QFETCH(int, downs);
    FormFixture f;
    f.New();
    f.Editor(0)->Font().SetSize(start);
    for (int i = 0; i < ups; ++i)
        emit f.form->SpinButton1->OnUpClick(f.form->SpinButton1);
    for (int i = 0; i < downs; ++i)
        emit f.form->SpinButton1->OnDownClick(f.form->SpinButton1);
    QTEST(f.Editor(0)->Font().Size(), "size");
    // Scintilla is asked as well, so the font object cannot report a size that the editor's
    // default style lacks.
    QTEST(int(f.Editor(0)->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE,
                                         QsciScintillaBase::STYLE_DEFAULT)),
          "size");
}

void TestEditing::spinArrowsRunTheSteps()
{
    FormFixture f;
    f.New();
    QTest::mouseClick(f.form->SpinButton1->UpButton(), Qt::LeftButton);
    QCOMPARE(f.Editor(0)->Font().Size(), 12);
    QTest::mouseClick(f.form->SpinButton1->DownButton(), Qt::LeftButton);
    QTest::mouseClick(f.form->SpinButton1->DownButton(), Qt::LeftButton);
    QCOMPARE(f.Editor(0)->Font().Size(), 8);
}

// Reached with Shift+Tab from the document, the spin button takes Up and
// Down as its arrows; the document gets no key.
void TestEditing::spinKeysRunTheSteps()
{
    FormFixture f;
    f.New();
    QCOMPARE(QApplication::focusWidget(), f.Editor(0));
    // The count depends on the form's tab order. Keys go to the window, not to a widget, so Qt
    // delivers them to whatever has the focus.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.form->SpinButton1);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Up);
    QCOMPARE(f.Editor(0)->Font().Size(), 12);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Down);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Down);
    QCOMPARE(f.Editor(0)->Font().Size(), 8);
    // Other keys must not change the size, move the focus or reach the document.
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Right);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_A);
    QCOMPARE(f.Editor(0)->Font().Size(), 8);
    QCOMPARE(f.Editor(0)->Length(), 0);
    QCOMPARE(QApplication::focusWidget(), f.form->SpinButton1);
}

void TestEditing::printDialogSwitch()
{
    FormFixture f;
    QVERIFY(!f.PrintDlgOn());
    QTest::mouseClick(f.form->CheckBox2, Qt::LeftButton);
    QVERIFY(f.PrintDlgOn());
    // A change made by code must reach the setting just as the click did.
    f.form->CheckBox2->SetChecked(false);
    QVERIFY(!f.PrintDlgOn());
}

TOVIK_TEST_MAIN(TestEditing)
#include "tst_editing.moc"
