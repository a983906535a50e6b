// Window-size arithmetic: the start bounds and the resize layout.
#include "app/WindowLayout.h"

#include <QTest>

// Checks StartBounds and MainLayout as plain arithmetic, from sizes to rectangles and offsets,
// with no window created. Each data function fills a table whose rows its partner test reads by
// column name, so names and types must agree between the two.
class TestLayout : public QObject
{
    Q_OBJECT
private slots:
    void startBounds_data();
    void startBounds();
    void resizeLayout_data();
    void resizeLayout();
};

void TestLayout::startBounds_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("bounds");
    QTest::newRow("1024x768") << QSize(1024, 768) << QRect(128, 96, 768, 576);
    // Three quarters of 1366 is 1024.5, rounded up to 1025. The left edge is 683 - 512 = 171, each
    // half cut to a whole number before subtracting.
    QTest::newRow("1366x768") << QSize(1366, 768) << QRect(171, 96, 1025, 576);
    QTest::newRow("odd sizes") << QSize(1023, 767) << QRect(127, 95, 768, 576);
}

void TestLayout::startBounds()
{
    QFETCH(QSize, screen);
    QFETCH(QRect, bounds);
    QCOMPARE(StartBounds(screen), bounds);
}

void TestLayout::resizeLayout_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("pageControl");
    QTest::addColumn<QPoint>("label1");
    QTest::addColumn<QPoint>("label2");
    QTest::addColumn<int>("panelWidth");
    QTest::addColumn<int>("checkBoxLeft");
    QTest::addColumn<int>("spinLeft");
    // Labels of 165 and 174 pixels, check boxes of 73, a spin button of 17.
    QTest::newRow("800x600") << QSize(800, 600) << QRect(2, 40, 787, 511) << QPoint(318, 220)
                             << QPoint(313, 260) << 786 << 707 << 682;
    QTest::newRow("768x576") << QSize(768, 576) << QRect(2, 40, 755, 487) << QPoint(302, 208)
                             << QPoint(297, 248) << 754 << 675 << 650;
    // Sizes below zero are applied as zero; places may go negative.
    QTest::newRow("tiny") << QSize(10, 50) << QRect(2, 40, 0, 0) << QPoint(-77, -55)
                          << QPoint(-82, -15) << 0 << -83 << -108;
}

void TestLayout::resizeLayout()
{
    QFETCH(QSize, window);
    const TMainLayout layout = MainLayout({window, QSize(165, 37), QSize(174, 13)});
    QTEST(layout.PageControl, "pageControl");
    QTEST(layout.Label1, "label1");
    QTEST(layout.Label2, "label2");
    QTEST(layout.PanelWidth, "panelWidth");
    QTEST(layout.CheckBox1Left, "checkBoxLeft");
    // Both check boxes share one expected column, so they must line up at the same left edge.
    QTEST(layout.CheckBox2Left, "checkBoxLeft");
    QTEST(layout.SpinButtonLeft, "spinLeft");
}

QTEST_APPLESS_MAIN(TestLayout)
#include "tst_layout.moc"
