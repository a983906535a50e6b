#pragma once

#include <QFlags>

class QKeyEvent;

enum TShiftStateFlag
{
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4
};
using TShiftState = QFlags<TShiftStateFlag>;

// The key code of a key event as the keyboard rule counts keys: letters and
// digits by their upper-case character code, F1 to F24 from 112 up; 0 for
// every other key.
int KeyCodeOf(const QKeyEvent &event);
TShiftState ShiftStateOf(const QKeyEvent &event);
