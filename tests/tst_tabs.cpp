// The tab control: where its tabs go, what a click and the keys do, where
// the focus goes, and what assistive technology sees.
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/LiteralCaption.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/MultiLineTabBar.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/QtInteraction.h"
#include "system/FileNames.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHelpEvent>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

class TestTabs : public QObject
{
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void click_data();
    void click();
    void clickMovesItsRowNextToThePage_data();
    void clickMovesItsRowNextToThePage();
    void otherClicksLeaveTheKeyboard_data();
    void otherClicksLeaveTheKeyboard();
    void typingAfterTabClick();
    void keys_data();
    void keys();
    void lettersOnTheTabsDoNothing();
    void closing_data();
    void closing();
    void keyboardBackAfterAPrompt_data();
    void keyboardBackAfterAPrompt();
    void focusFrame();
    void accessibility();
    void ampersandShowsAsItStands();
    void shiftTabLeavesTheDocument();
    void markFollowsTheChangedFlag();
    void markIsDrawn_data();
    void markIsDrawn();
    void toolTipShowsTheWholePath_data();
    void toolTipShowsTheWholePath();
    void longCaptionsElidedInTheMiddle_data();
    void longCaptionsElidedInTheMiddle();
    void editorsAreNamedByTheirCaption();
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

// Clicks through the window, as the mouse does, at `pos` on the tab bar.
void clickTheTabs(const FormFixture &f, Qt::MouseButton button, const QPoint &pos)
{
    QTest::mouseClick(f.form->windowHandle(), button, {}, tabBar(f)->mapTo(f.form.get(), pos));
}

// The tabs of each row, the rows from the top.
QList<QList<int>> rowsFromTheTop(const TMultiLineTabBar *bar)
{
    QMap<int, QList<int>> byTop;
    for (int i = 0; i < bar->Count(); ++i)
        byTop[bar->TabRect(i).top()].append(i);
    return byTop.values();
}

QList<bool> marks(const FormFixture &f)
{
    QList<bool> shown;
    for (int i = 0; i < f.DocCount(); ++i)
        shown.append(f.ChangedMark(i));
    return shown;
}

QList<bool> flags(const FormFixture &f)
{
    QList<bool> changed;
    for (int i = 0; i < f.DocCount(); ++i)
        changed.append(f.Changed(i) == 1);
    return changed;
}

// A style that records the texts the tabs are drawn with, and where.
class TextRecorder : public QProxyStyle
{
public:
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                      bool enabled, const QString &text, QPalette::ColorRole role) const override
    {
        Drawn.append({text, rect});
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
    mutable QList<std::pair<QString, QRect>> Drawn;
};

// A dark desktop palette, as a dark colour scheme gives it.
QPalette darkPalette()
{
    QPalette dark(QColor(0xff, 0xff, 0xff), QColor(0x42, 0x42, 0x45), QColor(0x97, 0x97, 0x97),
                  QColor(0x30, 0x2f, 0x2e), QColor(0x4a, 0x49, 0x47), QColor(0xff, 0xff, 0xff),
                  QColor(0xff, 0xff, 0xff), QColor(0x3d, 0x3d, 0x3d), QColor(0x22, 0x20, 0x20));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return dark;
}

} // namespace

// Captions in, the selected page, and a control as wide as the first
// `fitting` tabs need plus `slack` pixels; out, the tabs' rows, the order in
// which those rows stand from the top (the selected tab's row is the bottom
// one, next to the page; the others keep their order), the tabs' rectangles
// and the page area's top below the last row.
void TestTabs::rows_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("fitting");
    QTest::addColumn<int>("slack");
    QTest::addColumn<QList<int>>("rows");  // tabs per row, in the order of the tabs
    QTest::addColumn<QList<int>>("order"); // the rows from the top
    const QStringList three = {"a.txt", "bb.txt", "ccc.txt"};
    const QStringList seven(7, "Untitled");
    QTest::newRow("one tab") << QStringList{"a.txt"} << 0 << 1 << 0 << QList<int>{1}
                             << QList<int>{0};
    QTest::newRow("three that just fit") << three << 0 << 3 << 0 << QList<int>{3} << QList<int>{0};
    QTest::newRow("one pixel short, the last selected")
        << three << 2 << 3 << -1 << QList<int>{2, 1} << QList<int>{0, 1};
    QTest::newRow("one pixel short, the first selected")
        << three << 0 << 3 << -1 << QList<int>{2, 1} << QList<int>{1, 0};
    QTest::newRow("one per row, the middle selected")
        << three << 1 << 1 << 0 << QList<int>{1, 1, 1} << QList<int>{0, 2, 1};
    QTest::newRow("seven in rows of three, the last selected")
        << seven << 6 << 3 << 5 << QList<int>{3, 3, 1} << QList<int>{0, 1, 2};
    QTest::newRow("seven in rows of three, one in the first row selected")
        << seven << 1 << 3 << 5 << QList<int>{3, 3, 1} << QList<int>{1, 2, 0};
    QTest::newRow("seven in rows of three, one in the second row selected")
        << seven << 5 << 3 << 5 << QList<int>{3, 3, 1} << QList<int>{0, 2, 1};
    QTest::newRow("wider than the control") << QStringList{"a-rather-long-file-name.txt", "b.txt"}
                                            << 1 << 0 << 40 << QList<int>{1, 1} << QList<int>{0, 1};
}

void TestTabs::rows()
{
    QFETCH(QStringList, captions);
    QFETCH(int, selected);
    QFETCH(int, fitting);
    QFETCH(int, slack);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, order);
    QWidget window;
    auto *control = new TPageControl(&window);
    control->resize(4000, 300);
    QList<TTabSheet *> pages;
    for (const QString &caption : captions) {
        pages.append(new TTabSheet(control));
        pages.last()->SetCaption(caption);
    }
    control->SetActivePage(pages[selected]);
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
        const int top = int(order.indexOf(row)) * height;
        int x = 0;
        for (int k = 0; k < rows[row]; ++k, ++tab) {
            expected.append(QRect(x, top, qMin(widths[tab], width), height));
            x += expected.last().width();
        }
    }
    QCOMPARE(tab, int(captions.size()));
    QList<QRect> actual;
    for (int i = 0; i < captions.size(); ++i)
        actual.append(bar->TabRect(i));
    QCOMPARE(actual, expected);
    QCOMPARE(TabRows(widths, height, width, selected), expected);
    QCOMPARE(bar->height(), int(rows.size()) * height);
    QCOMPARE(bar->TabRect(selected).bottom() + 1, bar->height());
    const int frame = control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    QCOMPARE(
        control->ActivePage()->geometry(),
        QRect(frame, bar->height() + frame, width - 2 * frame, 300 - bar->height() - 2 * frame));
}

// Where the focus is put before the click.
using Focusing = std::function<void(FormFixture &f)>;
Q_DECLARE_METATYPE(Focusing)

// A click on a tab selects it and gives its editor the keyboard, wherever
// the focus was.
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
    QCOMPARE(QApplication::focusWidget(), f.Editor(clicked));
    QVERIFY(f.Editor(clicked)->isVisible());
}

// Selecting a tab in an upper row makes its row the one that touches the
// page; the other rows keep their order, and every tab its place in its row.
void TestTabs::clickMovesItsRowNextToThePage_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<int>("clicked");
    QTest::newRow("the first row of two") << 14 << 0;
    QTest::newRow("the first row of three") << 20 << 0;
    QTest::newRow("the middle row of three") << 20 << 10;
    QTest::newRow("the bottom row") << 20 << 18;
}

void TestTabs::clickMovesItsRowNextToThePage()
{
    QFETCH(int, documents);
    QFETCH(int, clicked);
    FormFixture f;
    newDocuments(f, documents);
    TMultiLineTabBar *bar = tabBar(f);
    QList<QList<int>> rows = rowsFromTheTop(bar);
    QVERIFY(rows.size() >= (documents > 14 ? 3 : 2));
    QVERIFY(rows.last().contains(documents - 1));
    QList<int> lefts;
    for (int i = 0; i < documents; ++i)
        lefts.append(bar->TabRect(i).left());
    const auto row = std::find_if(rows.begin(), rows.end(), [clicked](const QList<int> &tabs) {
        return tabs.contains(clicked);
    });
    const QList<int> selectedRow = *row;
    rows.erase(row);
    rows.append(selectedRow);

    clickTheTabs(f, Qt::LeftButton, bar->TabRect(clicked).center());
    QCOMPARE(f.ActiveSlot(), clicked);
    QCOMPARE(rowsFromTheTop(bar), rows);
    for (int i = 0; i < documents; ++i)
        QCOMPARE(bar->TabRect(i).left(), lefts[i]);
    QCOMPARE(bar->TabRect(clicked).bottom() + 1, bar->height());
    const int frame = bar->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    QCOMPARE(f.Sheet(clicked)->geometry().top(), bar->height() + frame);
    QVERIFY(f.Editor(clicked)->isVisible());
}

// A right or middle click, or a click beside the tabs, selects nothing and
// leaves the keyboard in the document: the letters typed next reach it.
void TestTabs::otherClicksLeaveTheKeyboard_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("onATab");
    QTest::newRow("right click on a tab") << Qt::RightButton << true;
    QTest::newRow("middle click on a tab") << Qt::MiddleButton << true;
    QTest::newRow("left click beside the tabs") << Qt::LeftButton << false;
    QTest::newRow("right click beside the tabs") << Qt::RightButton << false;
}

void TestTabs::otherClicksLeaveTheKeyboard()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, onATab);
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one\r\n"));
    f.Open(f.File(QStringLiteral("b.txt"), "two\r\n"));
    QCOMPARE(QApplication::focusWidget(), f.Editor(1));
    TMultiLineTabBar *bar = tabBar(f);
    const QPoint where =
        onATab ? bar->TabRect(0).center() : bar->TabRect(1).center() + QPoint(200, 0);
    QVERIFY(bar->rect().contains(where));
    QCOMPARE(bar->TabAt(where), onATab ? 0 : -1);
    clickTheTabs(f, button, where);
    QCOMPARE(f.ActiveSlot(), 1);
    QCOMPARE(QApplication::focusWidget(), f.Editor(1));
    typeIntoWindow(f, QStringLiteral("ab"));
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("abtwo\r\n"));
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("one\r\n"));
}

// What is typed after a click on a tab goes into that document; the
// "Wordwrap" check box stays as it was. Tab back onto the tabs, the arrow
// keys work there.
void TestTabs::typingAfterTabClick()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one\r\n"));
    f.Open(f.File(QStringLiteral("b.txt"), "two\r\n"));
    TMultiLineTabBar *bar = tabBar(f);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->TabRect(0).center());
    typeIntoWindow(f, QStringLiteral("abc "));
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("abc one\r\n"));
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("two\r\n"));
    QVERIFY(!f.form->CheckBox1->Checked());
    QCOMPARE(f.Changed(0), quint8(1));
    focusTheTabs(f);
    QCOMPARE(QApplication::focusWidget(), bar);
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
// selected next; with none left, to the window itself, which no key changes.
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
    QCOMPARE(QApplication::focusWidget(), f.form.get());
    typeIntoWindow(f, QStringLiteral(" "));
    QVERIFY(!f.form->CheckBox1->Checked());
}

void TestTabs::keyboardBackAfterAPrompt_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<bool>("closeAll");
    QTest::addColumn<bool>("fromTheTabs");
    QTest::newRow("Close, the only document") << 1 << false << false;
    QTest::newRow("Close, the only document, from the tabs") << 1 << false << true;
    QTest::newRow("Close, one of two") << 2 << false << false;
    QTest::newRow("Close All, the only document") << 1 << true << false;
    QTest::newRow("Close All, two") << 2 << true << false;
}

// A save prompt answered by Escape (a real box, which takes the keyboard
// while open) gives the keyboard back to the active document's editor, and
// with no document left to nothing that a key changes: never to a check
// box, where the next Space would switch word wrap off.
void TestTabs::keyboardBackAfterAPrompt()
{
    QFETCH(int, documents);
    QFETCH(bool, closeAll);
    QFETCH(bool, fromTheTabs);
    FormFixture f;
    newDocuments(f, documents);
    for (int i = 0; i < documents; ++i)
        f.Type(i, QStringLiteral("kept "));
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    if (fromTheTabs)
        focusTheTabs(f);
    else
        f.Editor(documents - 1)->setFocus();
    TQtInteraction real;
    real.SetWindow(f.form.get());
    const auto escape = [&](const TMessageBox &box) {
        QTimer::singleShot(0, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
        });
        return real.ShowMessageBox(box);
    };
    for (int i = 0; i < documents; ++i)
        f.ui.AnswerWith(escape);
    (closeAll ? f.form->CloseAll1 : f.form->Close1)->trigger();
    QCOMPARE(f.ui.Texts().first(), QStringLiteral("Save Untitled"));
    const int left = closeAll ? 0 : documents - 1;
    QCOMPARE(f.DocCount(), left);
    QTRY_COMPARE(QApplication::activeWindow(), f.form.get());
    QWidget *focus = QApplication::focusWidget();
    if (left > 0)
        QCOMPARE(focus, f.Editor(left - 1));
    else
        QVERIFY2(!qobject_cast<QAbstractButton *>(focus) && !qobject_cast<QsciScintilla *>(focus),
                 focus ? focus->metaObject()->className() : "none");
    typeIntoWindow(f, QStringLiteral(" "));
    QVERIFY(!f.form->CheckBox1->Checked());
    if (left > 0)
        QCOMPARE(f.Editor(left - 1)->Bytes(), QByteArray("kept  "));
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

// The mark is on the tab while the document's flag is set: from the first
// edit, until a save; it moves with its document when an earlier one
// closes. The caption stays the file name.
void TestTabs::markFollowsTheChangedFlag()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "a\r\n"));
    f.New();
    f.New();
    QCOMPARE(marks(f), (QList<bool>{false, false, false}));
    f.Type(0, QStringLiteral("x"));
    QCOMPARE(marks(f), (QList<bool>{true, false, false}));
    QCOMPARE(f.Sheet(0)->Caption(), QStringLiteral("a.txt"));
    QCOMPARE(tabBar(f)->Caption(0), QStringLiteral("a.txt"));
    f.Type(2, QStringLiteral("y"));
    QCOMPARE(marks(f), (QList<bool>{true, false, true}));
    QCOMPARE(marks(f), flags(f));
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    f.form->Save1->trigger();
    QCOMPARE(marks(f), (QList<bool>{false, false, true}));
    f.form->Close1->trigger();
    QCOMPARE(marks(f), (QList<bool>{false, true}));
    QCOMPARE(marks(f), flags(f));
    f.ui.Answer(mrNo);
    f.form->Close1->trigger();
    QCOMPARE(f.ui.Texts(), QStringList{QStringLiteral("Save Untitled")});
    QCOMPARE(marks(f), QList<bool>{false});
}

// The mark of a changed tab is drawn beside its caption, clear of it, and
// stands out from the tab under Qt's own colours and under a dark palette;
// an unchanged tab shows none.
void TestTabs::markIsDrawn_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("Qt's own colours") << QApplication::palette();
    QTest::newRow("a dark palette") << darkPalette();
}

void TestTabs::markIsDrawn()
{
    QFETCH(QPalette, palette);
    FormFixture f;
    f.form->setPalette(palette);
    f.New();
    f.New();
    f.Type(0, QStringLiteral("x"));
    TMultiLineTabBar *bar = tabBar(f);
    TextRecorder recorder;
    bar->setStyle(&recorder);
    bar->repaint();
    QCOMPARE(recorder.Drawn.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(recorder.Drawn[i].first, QStringLiteral("Untitled"));
        QVERIFY(bar->TabRect(i).contains(bar->MarkRect(i)));
        QVERIFY(!recorder.Drawn[i].second.intersects(bar->MarkRect(i)));
        QVERIFY(recorder.Drawn[i].second.right() < bar->MarkRect(i).left());
    }
    QVERIFY2(f.MarkContrast(0) >= 4.5, qPrintable(QString::number(f.MarkContrast(0))));
    QVERIFY2(f.MarkContrast(1) < 1.1, qPrintable(QString::number(f.MarkContrast(1))));
    bar->setStyle(nullptr);
}

// The tooltip of a tab gives its document's whole path as the tab shows
// names, as plain text whatever characters it has, and under it the
// encoding of a document that is not UTF-8; assistive technology
// reads it as the tab's description, after "changed" while it is.
void TestTabs::toolTipShowsTheWholePath_data()
{
    QTest::addColumn<QByteArray>("name"); // the file's, empty for a new document
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("encoding"); // the line under the path, if any
    const QByteArray text("text\r\n");
    QTest::newRow("plain") << QByteArray("a.txt") << "a.txt" << text << QString();
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9.txt") << "caf\\xE9.txt" << text << QString();
    QTest::newRow("markup") << QByteArray("<b>bold.txt") << "<b>bold.txt" << text << QString();
    QTest::newRow("an entity") << QByteArray("&lt;x&gt; & y.txt") << "&lt;x&gt; & y.txt" << text
                               << QString();
    QTest::newRow("a new document") << QByteArray() << "Untitled" << text << QString();
    QTest::newRow("UTF-16LE") << QByteArray("le.txt") << "le.txt" << QByteArray("\xFF\xFEx\0", 4)
                              << "UTF-16LE";
    QTest::newRow("UTF-16BE") << QByteArray("be.txt") << "be.txt" << QByteArray("\xFE\xFF\0x", 4)
                              << "UTF-16BE";
    QTest::newRow("not quite UTF-16")
        << QByteArray("odd.txt") << "odd.txt" << QByteArray("\xFF\xFEx", 3) << QString();
}

void TestTabs::toolTipShowsTheWholePath()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(QByteArray, contents);
    QFETCH(QString, encoding);
    FormFixture f;
    QString expected = shown;
    if (name.isEmpty()) {
        f.New();
    } else {
        const QString path = f.File(DecodeFileName(name), contents);
        f.OpenByPath(path);
        expected = DisplayFileName(path);
        QVERIFY(expected.startsWith(QLatin1Char('/')));
        QVERIFY(expected.endsWith(QLatin1Char('/') + shown));
    }
    if (!encoding.isEmpty())
        expected += QLatin1Char('\n') + encoding;
    TMultiLineTabBar *bar = tabBar(f);
    const QPoint onTab = bar->TabRect(0).center();
    QHelpEvent help(QEvent::ToolTip, onTab, bar->mapToGlobal(onTab));
    QApplication::sendEvent(bar, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    QCOMPARE(tip.toPlainText(), expected);

    QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(bar)->child(0);
    QCOMPARE(tab->text(QAccessible::Description), expected);
    f.Type(0, QStringLiteral("x"));
    QCOMPARE(tab->text(QAccessible::Description), QStringLiteral("changed, ") + expected);

    const QPoint beside = bar->TabRect(0).center() + QPoint(300, 0);
    QCOMPARE(bar->TabAt(beside), -1);
    QHelpEvent besideHelp(QEvent::ToolTip, beside, bar->mapToGlobal(beside));
    QApplication::sendEvent(bar, &besideHelp);
    QTRY_VERIFY(!QToolTip::isVisible());
}

// A caption wider than the widest tab, the bar's width, is drawn with its
// middle left out, keeping its start and its extension; one that fits is
// drawn whole. The caption itself stays whole.
void TestTabs::longCaptionsElidedInTheMiddle_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("slack"); // the bar's width beyond what the tab needs
    QTest::addColumn<bool>("elided");
    const QString name = QStringLiteral("a_very_long_file_name_for_the_meeting_notes.txt");
    QTest::newRow("wider than it needs") << name << 40 << false;
    QTest::newRow("just as wide as it needs") << name << 0 << false;
    QTest::newRow("one pixel short") << name << -1 << true;
    QTest::newRow("far too narrow") << name << -150 << true;
    QTest::newRow("far too narrow, with &") << QStringLiteral("R&D_") + name << -150 << true;
}

void TestTabs::longCaptionsElidedInTheMiddle()
{
    QFETCH(QString, caption);
    QFETCH(int, slack);
    QFETCH(bool, elided);
    TextRecorder recorder;
    QWidget window;
    auto *control = new TPageControl(&window);
    control->resize(2000, 200);
    (new TTabSheet(control))->SetCaption(caption);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *bar = control->findChild<TMultiLineTabBar *>();
    const int needed = bar->TabRect(0).width();
    control->resize(needed + slack, 200);
    QCOMPARE(bar->TabRect(0).width(), qMin(needed, needed + slack));
    bar->setStyle(&recorder);
    bar->repaint();
    QCOMPARE(recorder.Drawn.size(), 1);
    const auto [drawn, where] = recorder.Drawn[0];
    QCOMPARE(bar->Caption(0), caption);
    QVERIFY(bar->fontMetrics().size(Qt::TextShowMnemonic, drawn).width() <= where.width());
    if (!elided) {
        QCOMPARE(drawn, LiteralCaption(caption));
        return;
    }
    QVERIFY(drawn.contains(QChar(0x2026)));
    QVERIFY2(drawn.startsWith(LiteralCaption(caption.left(4))), qPrintable(drawn));
    QVERIFY2(drawn.endsWith(QLatin1String("notes.txt")), qPrintable(drawn));
    QVERIFY(drawn.size() < LiteralCaption(caption).size());
}

// Each editor bears its document's caption as its accessible name, also
// after Save As has given the document another name.
void TestTabs::editorsAreNamedByTheirCaption()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt")));
    f.New();
    QCOMPARE(QAccessible::queryAccessibleInterface(f.Editor(0))->text(QAccessible::Name),
             QStringLiteral("a.txt"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.Editor(1))->text(QAccessible::Name),
             QStringLiteral("Untitled"));
    f.ui.ChooseFile(f.Path(QStringLiteral("b.txt")));
    f.form->SaveAs1->trigger();
    QCOMPARE(f.Editor(1)->accessibleName(), QStringLiteral("b.txt"));
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    f.form->Close1->trigger();
    QCOMPARE(f.Editor(0)->accessibleName(), QStringLiteral("b.txt"));
}

TOVIK_TEST_MAIN(TestTabs)
#include "tst_tabs.moc"
