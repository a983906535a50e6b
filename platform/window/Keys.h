#pragma once

#include <QFlags>
#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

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

// A window's key preview: every key pressed while the keyboard is on
// `window` reaches `handler` once, before the control that has the focus,
// and then goes on to that control as usual. Keys typed into other windows
// (dialogs, menus that are open) do not.
class TKeyPreview : public QObject
{
public:
    using Handler = std::function<void(int &key, TShiftState shift)>;
    TKeyPreview(QWidget *window, Handler handler);
    ~TKeyPreview() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    Handler m_handler;
};
