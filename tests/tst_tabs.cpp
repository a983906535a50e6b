// The tab control: where its tabs go, what a click and the keys do, where
// the focus goes, and what assistive technology sees.
#include "support/FormFixture.h"

#include "platform/CheckBox.h"
#include "platform/MenuItem.h"
#include "platform/MultiLineTabBar.h"
#include "platform/PageControl.h"
#include "platform/RichEdit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QStyle>
#include <QTest>

class TestTabs : public QObject
{
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void click_data();
    void click();
    void clickBesideTheTabs();
    void typingAfterTabClick();
    void keys_data();
    void keys();
    void lettersOnTheTabsDoNothing();
    void closing_data();
    void closing();
    void focusFrame();
    void accessibility();
    void ampersandShowsAsItStands();
    void shiftTabLeavesTheDocument();
};

namespace {

TMultiLineTabBar *tabBar(const FormFixture &f)
{
    return f.form->PageControl1->findChild<TMultiLineTabBar *>();
}

// Moves the focus onto the tabs as a keyboard user does: Tab from the last
// control of the toolbar.
void focusTheTabs(const FormFixture &f)
{
    f.form->CheckBox2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
}

// Types through the window, as the keyboard does: to whatever holds the focus.
void typeIntoWindow(const FormFixture &f, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(f.form->windowHandle(), c.toLatin1());
}

void newDocuments(FormFixture &f, int count)
{
    for (int i = 0; i < count; ++i)
        f.New();
}

} // namespace

// Captions in, and a control as wide as the first `fitting` tabs need plus
// `slack` pixels; out, the tabs' rows, their rectangles and the page area's
// top below the last row.
void TestTabs::rows_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("fitting");
    QTest::addColumn<int>("slack");
    QTest::addColumn<QList<int>>("rows"); // tabs per row, from the top
    const QStringList three = {"a.txt", "bb.txt", "ccc.txt"};
    QTest::newRow("one tab") << QStringList{"a.txt"} << 1 << 0 << QList<int>{1};
    QTest::newRow("three that just fit") << three << 3 << 0 << QList<int>{3};
    QTest::newRow("one pixel short") << three << 3 << -1 << QList<int>{2, 1};
    QTest::newRow("one per row") << three << 1 << 0 << QList<int>{1, 1, 1};
    QTest::newRow("seven in rows of three")
        << QStringList(7, "Untitled") << 3 << 5 << QList<int>{3, 3, 1};
    QTest::newRow("wider than the control")
        << QStringList{"a-rather-long-file-name.txt", "b.txt"} << 0 << 40 << QList<int>{1, 1};
}

void TestTabs::rows()
{
    QFETCH(QStringList, captions);
    QFETCH(int, fitting);
    QFETCH(int, slack);
    QFETCH(QList<int>, rows);
    QWidget window;
    auto *control = new TPageControl(&window);
    control->resize(4000, 300);
    for (const QString &caption : captions)
        (new TTabSheet(control))->SetCaption(caption);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *bar = control->findChild<TMultiLineTabBar *>();
    QList<int> widths;
    for (int i = 0; i < captions.size(); ++i)
        widths.append(bar->TabRect(i).width());
    const int height = bar->TabRect(0).height();
    QVERIFY(height > 0);

    const int width = std::accumulate(widths.begin(), widths.begin() + fitting, 0) + slack;
    control->resize(width, 300);
    QList<QRect> expected;
    int tab = 0;
    for (int row = 0; row < rows.size(); ++row) {
        int x = 0;
        for (int k = 0; k < rows[row]; ++k, ++tab) {
            expected.append(QRect(x, row * height, qMin(widths[tab], width), height));
            x += expected.last().width();
        }
    }
    QCOMPARE(tab, int(captions.size()));
    QList<QRect> actual;
    for (int i = 0; i < captions.size(); ++i)
        actual.append(bar->TabRect(i));
    QCOMPARE(actual, expected);
    QCOMPARE(bar->height(), int(rows.size()) * height);
    const int frame = control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    QCOMPARE(
        control->ActivePage()->geometry(),
        QRect(frame, bar->height() + frame, width - 2 * frame, 300 - bar->height() - 2 * frame));
}

// Where the focus is put before the click.
using Focusing = std::function<void(FormFixture &f)>;
Q_DECLARE_METATYPE(Focusing)

// A click on a tab selects it and puts the keyboard focus on the tabs,
// wherever the focus was.
void TestTabs::click_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<Focusing>("focusBefore");
    const Focusing editor = [](FormFixture &) {};
    const Focusing checkBox = [](FormFixture &f) {
        f.form->CheckBox1->setFocus(Qt::MouseFocusReason);
    };
    const Focusing tabs = [](FormFixture &f) { focusTheTabs(f); };
    QTest::newRow("first of two") << 2 << 0 << editor;
    QTest::newRow("from the check box") << 2 << 0 << checkBox;
    QTest::newRow("from the tabs") << 3 << 0 << tabs;
    QTest::newRow("the selected one, from the check box") << 2 << 1 << checkBox;
    QTest::newRow("on the second row") << 14 << 11 << editor;
}

void TestTabs::click()
{
    QFETCH(int, documents);
    QFETCH(int, clicked);
    QFETCH(Focusing, focusBefore);
    FormFixture f;
    newDocuments(f, documents);
    TMultiLineTabBar *bar = tabBar(f);
    focusBefore(f);
    QVERIFY(bar->TabRect(clicked).isValid());
    if (documents > 10)
        QVERIFY(bar->TabRect(clicked).top() > 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(clicked).center());
    QCOMPARE(f.ActiveSlot(), clicked);
    QCOMPARE(bar->Current(), clicked);
    QCOMPARE(QApplication::focusWidget(), bar);
    QVERIFY(f.Editor(clicked)->isVisible());
}

void TestTabs::clickBesideTheTabs()
{
    FormFixture f;
    newDocuments(f, 2);
    TMultiLineTabBar *bar = tabBar(f);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(1).center() + QPoint(200, 0));
    QCOMPARE(f.ActiveSlot(), 1);
    QCOMPARE(QApplication::focusWidget(), bar);
}

// Letters and Space typed after a click on a tab reach no control: no
// document changes and the "Wordwrap" check box stays as it was. The arrow
// keys then work on the tabs.
void TestTabs::typingAfterTabClick()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one\r\n"));
    f.Open(f.File(QStringLiteral("b.txt"), "two\r\n"));
    TMultiLineTabBar *bar = tabBar(f);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(0).center());
    typeIntoWindow(f, QStringLiteral("abc "));
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("one\r\n"));
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("two\r\n"));
    QVERIFY(!f.form->CheckBox1->Checked());
    QCOMPARE(f.Changed(0), quint8(0));
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Right);
    QCOMPARE(f.ActiveSlot(), 1);
    QCOMPARE(QApplication::focusWidget(), bar);
}

void TestTabs::keys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("onTabs"); // the focus, before and after: on the tabs or the editor
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("selected");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::newRow("Right") << 0 << true << int(Qt::Key_Right) << none << 1;
    QTest::newRow("Right at the last") << 2 << true << int(Qt::Key_Right) << none << 2;
    QTest::newRow("Left") << 2 << true << int(Qt::Key_Left) << none << 1;
    QTest::newRow("Left at the first") << 0 << true << int(Qt::Key_Left) << none << 0;
    QTest::newRow("Home") << 2 << true << int(Qt::Key_Home) << none << 0;
    QTest::newRow("End") << 0 << true << int(Qt::Key_End) << none << 2;
    QTest::newRow("Ctrl+Tab on the tabs, wrapping") << 2 << true << int(Qt::Key_Tab) << ctrl << 0;
    QTest::newRow("Ctrl+Tab in the editor") << 0 << false << int(Qt::Key_Tab) << ctrl << 1;
    QTest::newRow("Ctrl+Tab wraps") << 2 << false << int(Qt::Key_Tab) << ctrl << 0;
    QTest::newRow("Ctrl+Shift+Tab wraps") << 0 << false << int(Qt::Key_Tab) << ctrlShift << 2;
    QTest::newRow("Ctrl+Shift+Tab as Backtab")
        << 1 << false << int(Qt::Key_Backtab) << ctrlShift << 0;
    QTest::newRow("Right in the editor") << 0 << false << int(Qt::Key_Right) << none << 0;
    QTest::newRow("Ctrl+Right on the tabs") << 0 << true << int(Qt::Key_Right) << ctrl << 0;
}

void TestTabs::keys()
{
    QFETCH(int, start);
    QFETCH(bool, onTabs);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, selected);
    FormFixture f;
    newDocuments(f, 3);
    f.form->PageControl1->SetActivePage(f.Sheet(start));
    QCOMPARE(QApplication::focusWidget(), f.Editor(start));
    TMultiLineTabBar *bar = tabBar(f);
    if (onTabs) {
        focusTheTabs(f);
        QCOMPARE(QApplication::focusWidget(), bar);
    }
    QTest::keyClick(f.form->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.ActiveSlot(), selected);
    QCOMPARE(bar->Current(), selected);
    QWidget *expectedFocus = onTabs ? static_cast<QWidget *>(bar) : f.Editor(selected);
    QCOMPARE(QApplication::focusWidget(), expectedFocus);
    QVERIFY(f.Editor(selected)->isVisible());
}

// On the tabs, letters and Space do nothing, and reach no other control.
void TestTabs::lettersOnTheTabsDoNothing()
{
    FormFixture f;
    newDocuments(f, 2);
    focusTheTabs(f);
    QCOMPARE(QApplication::focusWidget(), tabBar(f));
    QVERIFY(f.form->PageControl1->hasFocus());
    typeIntoWindow(f, QStringLiteral("abc "));
    QCOMPARE(QApplication::focusWidget(), tabBar(f));
    QVERIFY(!f.form->CheckBox1->Checked());
    QCOMPARE(f.Editor(0)->Length(), 0);
    QCOMPARE(f.Editor(1)->Length(), 0);
    QCOMPARE(f.ActiveSlot(), 1);
}

// Closing the document that holds the focus hands it to the document
// selected next; with none left, to no control at all.
void TestTabs::closing_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<bool>("fromTheTabs");
    QTest::addColumn<bool>("closeAll");
    QTest::newRow("one of three") << 3 << false << false;
    QTest::newRow("one of three, on the tabs") << 3 << true << false;
    QTest::newRow("the only one") << 1 << false << false;
    QTest::newRow("the only one, on the tabs") << 1 << true << false;
    QTest::newRow("all of two") << 2 << false << true;
}

void TestTabs::closing()
{
    QFETCH(int, documents);
    QFETCH(bool, fromTheTabs);
    QFETCH(bool, closeAll);
    FormFixture f;
    newDocuments(f, documents);
    if (fromTheTabs)
        focusTheTabs(f);
    (closeAll ? f.form->CloseAll1 : f.form->Close1)->trigger();
    if (f.DocCount() > 0) {
        QCOMPARE(f.ActiveSlot(), documents - 2);
        QWidget *expected =
            fromTheTabs ? static_cast<QWidget *>(tabBar(f)) : f.Editor(documents - 2);
        QCOMPARE(QApplication::focusWidget(), expected);
        return;
    }
    QVERIFY(f.form->PageControl1->isHidden());
    QCOMPARE(QApplication::focusWidget(), nullptr);
    typeIntoWindow(f, QStringLiteral(" "));
    QVERIFY(!f.form->CheckBox1->Checked());
}

// The selected tab shows a focus frame while the tabs have the focus.
void TestTabs::focusFrame()
{
    FormFixture f;
    newDocuments(f, 2);
    TMultiLineTabBar *bar = tabBar(f);
    const QImage unfocused = bar->grab().toImage();
    focusTheTabs(f);
    QCOMPARE(QApplication::focusWidget(), bar);
    const QImage focused = bar->grab().toImage();
    QCOMPARE(focused.copy(bar->TabRect(0)), unfocused.copy(bar->TabRect(0)));
    QVERIFY(focused.copy(bar->TabRect(1)) != unfocused.copy(bar->TabRect(1)));
}

void TestTabs::accessibility()
{
    FormFixture f;
    f.OpenByPath(f.File(QStringLiteral("a.txt")));
    f.OpenByPath(f.File(QStringLiteral("R&D plan.txt")));
    TMultiLineTabBar *bar = tabBar(f);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::PageTabList);
    QAccessibleInterface *control = QAccessible::queryAccessibleInterface(f.form->PageControl1);
    QVERIFY(control->indexOfChild(list) >= 0);
    QCOMPARE(list->childCount(), 2);
    const QStringList names = {"a.txt", "R&D plan.txt"};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface *tab = list->child(i);
        QVERIFY(tab);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), names[i]);
        QCOMPARE(tab->parent(), list);
        QCOMPARE(list->indexOfChild(tab), i);
        QCOMPARE(tab->state().selected, i == 1);
        QCOMPARE(tab->rect(),
                 QRect(bar->mapToGlobal(bar->TabRect(i).topLeft()), bar->TabRect(i).size()));
        QCOMPARE(list->childAt(tab->rect().center().x(), tab->rect().center().y()), tab);
    }
    // Pressing a tab selects it as a click does.
    QAccessibleInterface *first = list->child(0);
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.ActiveSlot(), 0);
    QVERIFY(first->state().selected);
    QVERIFY(!list->child(1)->state().selected);
    QCOMPARE(list->focusChild(), nullptr);
    focusTheTabs(f);
    QCOMPARE(list->focusChild(), first);
    QVERIFY(first->state().focused);
    // A closed document's tab is gone.
    f.form->Close1->trigger();
    QCOMPARE(list->childCount(), 1);
    QCOMPARE(list->child(0)->text(QAccessible::Name), names[1]);
    QCOMPARE(list->child(1), nullptr);
}

// "&" in a file name is a character of the caption, not a mnemonic.
void TestTabs::ampersandShowsAsItStands()
{
    FormFixture f;
    f.OpenByPath(f.File(QStringLiteral("R&D plan.txt")));
    f.OpenByPath(f.File(QStringLiteral("RD plan.txt")));
    QCOMPARE(f.Sheet(0)->Caption(), QStringLiteral("R&D plan.txt"));
    TMultiLineTabBar *bar = tabBar(f);
    QCOMPARE(bar->Caption(0), QStringLiteral("R&D plan.txt"));
    // The tab is as wide as its text with the "&" drawn.
    const int ampersand = bar->fontMetrics().horizontalAdvance(QLatin1Char('&'));
    QCOMPARE(bar->TabRect(0).width() - bar->TabRect(1).width(), ampersand);
}

// Tab types a tab in a document, so Shift+Tab is the way out: back to the
// tabs, and on to the toolbar; Tab from the tabs goes into the document.
void TestTabs::shiftTabLeavesTheDocument()
{
    FormFixture f;
    newDocuments(f, 2);
    TMultiLineTabBar *bar = tabBar(f);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), bar);
    QCOMPARE(f.Editor(1)->Length(), 0);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.Editor(1));
    QCOMPARE(f.Editor(1)->Length(), 0);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), bar);
    QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.form->CheckBox2);
}

TOVIK_TEST_MAIN(TestTabs)
#include "tst_tabs.moc"
