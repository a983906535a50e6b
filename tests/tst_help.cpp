// The help window: built once, shown again as it was left, freed at close.
#include "support/FormFixture.h"

#include "app/WindowLayout.h"
#include "platform/controls/MenuItem.h"
#include "widgets/ExplorerButton.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// Drives the main form's help window from creation to destruction, each test building its own
// FormFixture, with a given screen size where that matters. Triggering Help2 creates or reshows
// the window, and HelpWindow() finds it, giving null before the first use and after the form
// closes. Slots ending in _data supply rows, and Qt Test runs the slot of the same name once per
// row, so state doesn't carry over between rows.
class TestHelp : public QObject
{
    Q_OBJECT
private slots:
    void bounds_data();
    void bounds();
    void builtOnceWithItsLabels();
    void shownAgainAsLeft_data();
    void shownAgainAsLeft();
    void freedAtClose_data();
    void freedAtClose();
    void scrollsOnSmallScreen();
    void formFontUnderALargerDesktopFont();
};

// The expected window starts 3/10 across and is 4/10 wide, the middle third in height. On 1024x768
// that is 307.2 and 409.6, rounded to 307 and 410. A height of 1024 doesn't divide by three: top
// 342 and height 341 leave 341 below.
void TestHelp::bounds_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("bounds");
    QTest::newRow("1024x768") << QSize(1024, 768) << QRect(307, 256, 410, 256);
    QTest::newRow("800x600") << QSize(800, 600) << QRect(240, 200, 320, 200);
    QTest::newRow("1280x1024") << QSize(1280, 1024) << QRect(384, 342, 512, 341);
}

void TestHelp::bounds()
{
    QFETCH(QSize, screen);
    QFETCH(QRect, bounds);
    // Checks the calculation alone first, so a failure here is told apart from one in placing the
    // real window.
    QCOMPARE(HelpBounds(screen), bounds);
    FormFixture f(screen);
    f.form->Help2->trigger();
    QTRY_VERIFY(f.HelpWindow() && f.HelpWindow()->isVisible());
    QCOMPARE(f.HelpWindow()->frameGeometry(), bounds);
}

void TestHelp::builtOnceWithItsLabels()
{
    FormFixture f;
    QVERIFY(!f.HelpWindow());
    f.form->Help2->trigger();
    QWidget *help = f.HelpWindow();
    QVERIFY(f.HelpWindow());
    QCOMPARE(help->objectName(), QStringLiteral("Form2"));
    QCOMPARE(help->windowTitle(), QStringLiteral("Help. Icons Left To Right"));
    QVERIFY(help->isWindow());
    const QStringList captions = {"New = Create new empty document.",
                                  "Open = Open an existing document.",
                                  "Save As = Save current document with new filename.",
                                  "Save = Save current document.",
                                  "Save All = Save all documents.",
                                  "Close = Close current document.",
                                  "Close All = Close all documents.",
                                  "Print = Print out current document.",
                                  "Spinbutton = Increase/Decrease font size.",
                                  "Right click in active document for popup menu."};
    for (int k = 1; k <= 10; ++k) {
        // findChild searches nested children as well, so the labels need not be direct children of
        // the window. Names count from 1 and captions from 0: Lab10 takes captions[9] and stands
        // at y = 10 + 15 * 9 = 145.
        auto *label = help->findChild<QLabel *>(QStringLiteral("Lab%1").arg(k));
        QVERIFY(label);
        QCOMPARE(label->text(), captions[k - 1]);
        QCOMPARE(label->pos(), QPoint(10, 10 + 15 * (k - 1)));
    }
    // The toolbar's Help button shows the same window.
    TExplorerButton *button = f.form->ExplorerButton9;
    // The click waits until the button under the pointer is enabled, since a disabled widget
    // ignores mouse clicks.
    QTest::mouseMove(button, button->rect().center());
    QTRY_VERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f.HelpWindow(), help);
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Counting top-level windows catches a second copy that comparing one pointer could miss.
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget *w) { return w->objectName() == QLatin1String("Form2"); }),
             1);
}

void TestHelp::shownAgainAsLeft_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("closed") << false;
    QTest::newRow("minimised") << true;
}

// Help brings the window back restored and in front, where it was left.
void TestHelp::shownAgainAsLeft()
{
    QFETCH(bool, minimised);
    FormFixture f;
    f.form->Help2->trigger();
    QWidget *help = f.HelpWindow();
    help->setGeometry(50, 60, 300, 200);
    if (minimised) {
        help->showMinimized();
        QVERIFY(help->isMinimized());
        // Activating the main form first makes the later active-window check prove that Help
        // brought the window forward.
        f.form->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), f.form.get());
    } else {
        help->close();
        QVERIFY(!help->isVisible());
    }
    // Closing must only hide the window: it still exists here, and the same object has to come
    // back.
    QVERIFY(f.HelpWindow());
    f.form->Help2->trigger();
    QCOMPARE(f.HelpWindow(), help);
    QVERIFY(help->isVisible());
    QVERIFY(!help->isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), help);
    QCOMPARE(help->geometry(), QRect(50, 60, 300, 200));
}

void TestHelp::freedAtClose_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("shown") << false;
    QTest::newRow("hidden") << true;
}

void TestHelp::freedAtClose()
{
    QFETCH(bool, hidden);
    FormFixture f;
    f.New();
    // The typed text leaves the document modified, so that closing the form asks a question.
    f.Type(0, QStringLiteral("x"));
    f.form->Help2->trigger();
    // QPointer turns null when the widget is destroyed, so it can be tested safely afterwards.
    QPointer<QWidget> help = f.HelpWindow();
    if (hidden)
        help->close();
    // At the prompt, the help window is gone and the main window is active.
    bool freedBeforePrompt = false;
    // Runs while the form is closing, so it must be set before close(). If no prompt appears, the
    // flag stays false and the test fails.
    f.ui.AnswerWith([&](const TMessageBox &) {
        freedBeforePrompt = help.isNull() && QApplication::activeWindow() == f.form.get();
        return mrNo;
    });
    f.form->close();
    QVERIFY(freedBeforePrompt);
    QVERIFY(!f.HelpWindow());
}

void TestHelp::scrollsOnSmallScreen()
{
    FormFixture f({320, 240});
    f.form->Help2->trigger();
    // The cast also requires the window itself to be the scroll area. By the proportions in
    // bounds_data it is about 80 pixels high here, while the last label starts at 145.
    auto *help = qobject_cast<QScrollArea *>(f.HelpWindow());
    QVERIFY(help);
    QTRY_VERIFY(help->verticalScrollBar()->isVisible());
    QVERIFY(help->verticalScrollBar()->maximum() > 0);
}

// Under a desktop whose default font is 14 points, the help window keeps the
// form's 11-pixel font, so that its ten lines, 15 pixels apart, neither
// overlap nor cut their descenders. It bears the program's icon.
void TestHelp::formFontUnderALargerDesktopFont()
{
    const QFont desktop = QApplication::font();
    QFont large = desktop;
    large.setPointSize(14);
    QApplication::setFont(large);
    // A failed check returns from the test at once, so the guard is what restores the application
    // font for later tests.
    const auto restore = qScopeGuard([&desktop] { QApplication::setFont(desktop); });
    FormFixture f;
    f.form->Help2->trigger();
    QWidget *help = f.HelpWindow();
    QVERIFY(help);
    QRect above;
    for (int k = 1; k <= 10; ++k) {
        auto *label = help->findChild<QLabel *>(QStringLiteral("Lab%1").arg(k));
        QVERIFY(label);
        // pixelSize() is -1 for a font sized in points, so this also proves the size was set in
        // pixels.
        QCOMPARE(label->font().pixelSize(), 11);
        QCOMPARE(label->font().family(), f.form->font().family());
        const QRect rect = label->geometry();
        QCOMPARE(rect.topLeft(), QPoint(10, 10 + 15 * (k - 1)));
        QVERIFY(rect.height() >= label->fontMetrics().height());
        QVERIFY(rect.width() >= label->fontMetrics().horizontalAdvance(label->text()));
        // A label at y 10 may be at most 15 pixels high, filling rows 10 to 24; a sixteenth would
        // overlap the next one at 25.
        if (k > 1)
            QVERIFY2(!rect.intersects(above), qPrintable(label->objectName()));
        above = rect;
    }
    QVERIFY(!help->windowIcon().isNull());
    // QIcon has no equality operator, so the sizes on offer are compared instead.
    QCOMPARE(help->windowIcon().availableSizes(), f.form->windowIcon().availableSizes());
}

TOVIK_TEST_MAIN(TestHelp)
#include "tst_help.moc"
