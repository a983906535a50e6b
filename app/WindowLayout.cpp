/*
 * Turns sizes into rectangles and positions with plain integer arithmetic; it touches no widget
 * and keeps no state, so equal input gives equal output. Both bounds functions centre by
 * subtracting half the size from half the screen.
 */
#include "app/WindowLayout.h"

#include <QtGlobal>

QRect StartBounds(QSize screen)
{
    const int sw = screen.width();
    const int sh = screen.height();
    // A 1366 wide screen gives 1366 - 341 = 1025, placed at 683 - 512 = 171.
    const int width = sw - sw / 4;
    const int height = sh - sh / 4;
    return QRect(sw / 2 - width / 2, sh / 2 - height / 2, width, height);
}

QRect HelpBounds(QSize screen)
{
    const int sw = screen.width();
    const int sh = screen.height();
    const int width = sw / 2 - sw / 10;
    const int height = sh / 3;
    return QRect(sw / 2 - width / 2, sh / 2 - height / 2, width, height);
}

TMainLayout MainLayout(const TLayoutInput &input)
{
    const int w = input.Window.width();
    const int h = input.Window.height();
    TMainLayout layout;
    layout.PageControl = QRect(
        input.PageControlPos, QSize(qMax(0, w - 13), qMax(0, h - (input.PageControlPos.y() + 49))));
    layout.Label1 = QPoint(w / 2 - input.Label1.width() / 2, h / 2 - 80);
    layout.Label2 = QPoint(w / 2 - input.Label2.width() / 2, h / 2 - 40);
    layout.PanelWidth = qMax(0, w - 14);
    // Positions are not clamped as sizes are: w = 80 with a 73 wide box gives -13.
    layout.CheckBox1Left = w - input.CheckBox1Width - 20;
    layout.CheckBox2Left = w - input.CheckBox2Width - 20;
    layout.SpinButtonLeft = layout.CheckBox2Left - (input.SpinButtonWidth + 8);
    return layout;
}
