// Outer sizes on a desktop whose windows get a frame: the offscreen platform
// adds 2-pixel frame margins once a window is shown.
#include "support/FormFixture.h"

#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"

#include <QTest>

class TestWindowFrame : public QObject
{
    Q_OBJECT
private slots:
    void mainWindowOuterSize();
    void helpWindowOuterSize();
};

void TestWindowFrame::mainWindowOuterSize()
{
    FormFixture f;
    QTRY_COMPARE(f.form->frameGeometry(), QRect(128, 96, 768, 576));
    QCOMPARE(f.form->geometry(), QRect(130, 98, 764, 572));
    // The layout follows the outer size the window really has.
    QCOMPARE(f.form->PageControl1->size(), QSize(768 - 13, 576 - 89));
    // A size the user gives later is kept.
    f.form->resize(600, 400);
    QCoreApplication::processEvents();
    QCOMPARE(f.form->geometry().size(), QSize(600, 400));
    QCOMPARE(f.form->PageControl1->size(), QSize(604 - 13, 404 - 89));
}

void TestWindowFrame::helpWindowOuterSize()
{
    FormFixture f;
    f.form->Help2->trigger();
    QTRY_VERIFY(f.HelpWindow() && f.HelpWindow()->isVisible());
    QTRY_COMPARE(f.HelpWindow()->frameGeometry(), QRect(307, 256, 410, 256));
}

TOVIK_TEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
