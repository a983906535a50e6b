#include "platform/window/Keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

int KeyCodeOf(const QKeyEvent &event)
{
    const int key = event.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    return 0;
}

TShiftState ShiftStateOf(const QKeyEvent &event)
{
    TShiftState state;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::ShiftModifier)
        state |= ssShift;
    if (modifiers & Qt::AltModifier)
        state |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        state |= ssCtrl;
    return state;
}

TKeyPreview::TKeyPreview(QWidget *window, Handler handler)
    : QObject(window), m_window(window), m_handler(std::move(handler))
{
    qApp->installEventFilter(this);
}

TKeyPreview::~TKeyPreview()
{
    qApp->removeEventFilter(this);
}

// A key press comes to the window's native window first, once, and is
// passed on from there to the focused control and, while no control takes
// it, to the controls that hold that one. Watching the widgets instead
// would see it once for each of them, and which one was first cannot be
// told once a modal dialog opened meanwhile has taken the focus away.
bool TKeyPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || watched != m_window->windowHandle())
        return false;
    const auto &keyEvent = static_cast<const QKeyEvent &>(*event);
    int key = KeyCodeOf(keyEvent);
    m_handler(key, ShiftStateOf(keyEvent));
    return false;
}
