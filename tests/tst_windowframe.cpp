// Outer sizes on a desktop whose windows get a frame: the offscreen platform
// adds 2-pixel frame margins once a window is shown.
#include "support/FormFixture.h"

#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/window/FrameExtents.h"

#include <QTest>

#include <optional>

class TestWindowFrame : public QObject
{
    Q_OBJECT
private slots:
    void mainWindowOuterSize();
    void helpWindowOuterSize();
    void frameFromExtents_data();
    void frameFromExtents();
};

using TExtents = std::optional<QMargins>;

namespace {
// The properties of one window, as a test gives them.
class TFakeExtents : public TFrameExtentsSource
{
public:
    TFakeExtents(WId window, TExtents net, TExtents gtk) : m_window(window), m_net(net), m_gtk(gtk)
    {
    }
    TExtents NetFrameExtents(WId window) const override
    {
        return window == m_window ? m_net : std::nullopt;
    }
    TExtents GtkFrameExtents(WId window) const override
    {
        return window == m_window ? m_gtk : std::nullopt;
    }

private:
    WId m_window;
    TExtents m_net;
    TExtents m_gtk;
};
} // namespace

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

// The frame the user sees, from the properties of an X window (QMargins
// left, top, right, bottom); none where neither is set.
void TestWindowFrame::frameFromExtents_data()
{
    QTest::addColumn<TExtents>("net");
    QTest::addColumn<TExtents>("gtk");
    QTest::addColumn<TExtents>("frame");
    QTest::newRow("neither set") << TExtents() << TExtents() << TExtents();
    QTest::newRow("a window manager's frame")
        << TExtents(QMargins(1, 20, 1, 5)) << TExtents() << TExtents(QMargins(1, 20, 1, 5));
    QTest::newRow("full screen") << TExtents(QMargins()) << TExtents() << TExtents(QMargins());
    QTest::newRow("shadows of the window's own")
        << TExtents() << TExtents(QMargins(10, 8, 10, 12)) << TExtents(QMargins(-10, -8, -10, -12));
    QTest::newRow("a frame around a window with shadows")
        << TExtents(QMargins(4, 24, 4, 4)) << TExtents(QMargins(10, 8, 10, 12))
        << TExtents(QMargins(-6, 16, -6, -8));
}

void TestWindowFrame::frameFromExtents()
{
    QFETCH(TExtents, net);
    QFETCH(TExtents, gtk);
    QFETCH(TExtents, frame);
    const WId window = 0x400007;
    QCOMPARE(VisibleFrame(TFakeExtents(window, net, gtk), window), frame);
    // Another window's properties are not this one's.
    QCOMPARE(VisibleFrame(TFakeExtents(window + 1, net, gtk), window), TExtents());
}

TOVIK_TEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
