// On a desktop scaled by 2 the form's figures stay logical pixels.
#include "support/FormFixture.h"

#include "platform/controls/MultiLineTabBar.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/QtInteraction.h"
#include "widgets/ExplorerButton.h"

#include <QApplication>
#include <QTest>

class TestScaling : public QObject
{
    Q_OBJECT
private slots:
    void logicalPixels();
    void changedMarkReads();
};

void TestScaling::logicalPixels()
{
    TQtInteraction real;
    // The offscreen screen is 1920x1200 device pixels.
    QCOMPARE(real.ScreenSize(), QSize(960, 600));
    FormFixture f(real.ScreenSize());
    QCOMPARE(f.form->devicePixelRatio(), 2);
    QCOMPARE(f.form->frameGeometry(), QRect(120, 75, 720, 450));
    QCOMPARE(f.form->ExplorerButton1->size(), QSize(31, 31));
}

// The mark of unsaved changes is drawn in device pixels as clearly as at
// scale 1: a dot at least five logical pixels wide that stands out from
// the tab.
void TestScaling::changedMarkReads()
{
    FormFixture f;
    f.New();
    f.New();
    f.Type(0, QStringLiteral("x"));
    const auto *bar = f.form->PageControl1->findChild<TMultiLineTabBar *>();
    QCOMPARE(bar->devicePixelRatio(), 2);
    QVERIFY(bar->MarkRect(0).width() >= 5);
    QVERIFY2(f.MarkContrast(0) >= 4.5, qPrintable(QString::number(f.MarkContrast(0))));
    QVERIFY2(f.MarkContrast(1) < 1.1, qPrintable(QString::number(f.MarkContrast(1))));
}

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    PrepareTestApplication();
    TestScaling test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_scaling.moc"
