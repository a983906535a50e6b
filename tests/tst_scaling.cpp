// On a desktop scaled by 2 the form's figures stay logical pixels.
#include "support/FormFixture.h"

#include "platform/QtInteraction.h"
#include "widgets/ExplorerButton.h"

#include <QApplication>
#include <QTest>

class TestScaling : public QObject
{
    Q_OBJECT
private slots:
    void logicalPixels();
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

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    PrepareTestApplication();
    TestScaling test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_scaling.moc"
