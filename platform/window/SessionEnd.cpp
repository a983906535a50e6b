#include "platform/window/SessionEnd.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>

namespace {

class TQtSessionEnd final : public TSessionEnd
{
public:
    explicit TQtSessionEnd(QSessionManager &manager) : m_manager(manager) {}
    bool AllowsInteraction() override { return m_manager.allowsInteraction(); }
    void Cancel() override { m_manager.cancel(); }

private:
    QSessionManager &m_manager;
};

// The program does not restore sessions: a session manager that started it
// again would pass it options it does not know.
void neverRestart(QSessionManager &manager)
{
    manager.setRestartHint(QSessionManager::RestartNever);
}

} // namespace

TSessionWatch::TSessionWatch(QWidget *window, THandlers handlers)
    : QObject(window), m_window(window), m_handlers(std::move(handlers))
{
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        neverRestart(manager);
        TQtSessionEnd session(manager);
        m_handlers.SessionEnding(session);
    });
    connect(qApp, &QGuiApplication::saveStateRequest, this, neverRestart);
    qApp->installEventFilter(this);
}

// The session manager's "die" reaches the application as a Quit event, on
// which Qt would close every window at once, whatever runs. While the
// window is open, it is the window's to handle instead.
bool TSessionWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Quit || watched != qApp || !m_window->isVisible())
        return false;
    m_handlers.SessionEnded();
    return true;
}
