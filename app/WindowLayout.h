#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The window's outer bounds at start: three quarters of the screen in each
// direction, centred. Integer divisions drop the remainder.
QRect StartBounds(QSize screen);

// The help window's outer bounds: SW div 2 - SW div 10 wide, SH div 3 high,
// centred on the screen.
QRect HelpBounds(QSize screen);

// Where FormResize puts the resizable controls for an outer window size
// W x H, given the sizes of the labels, check boxes and spin button. Sizes
// that come out below zero for a tiny window are zero.
struct TMainLayout
{
    QRect PageControl;
    QPoint Label1;
    QPoint Label2;
    int PanelWidth = 0;
    int CheckBox1Left = 0;
    int CheckBox2Left = 0;
    int SpinButtonLeft = 0;
};

struct TLayoutInput
{
    QSize Window;
    QSize Label1;
    QSize Label2;
    QPoint PageControlPos{2, 40};
    int CheckBox1Width = 73;
    int CheckBox2Width = 73;
    int SpinButtonWidth = 17;
};

TMainLayout MainLayout(const TLayoutInput &input);
