#include "platform/TypingGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <limits>

TTypingGuard::TTypingGuard(TClock clock)
    : m_clock(clock ? std::move(clock) : [] {
          static const QElapsedTimer started = [] {
              QElapsedTimer timer;
              timer.start();
              return timer;
          }();
          return started.elapsed();
      }),
      m_lastKey(std::numeric_limits<qint64>::min() / 2)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TTypingGuard::TScope::TScope(TTypingGuard &guard) : m_guard(guard), m_wasDropping(guard.m_dropping)
{
    m_guard.m_dropping = m_guard.m_clock() - m_guard.m_lastKey < PauseMs;
}

TTypingGuard::TScope::~TScope()
{
    m_guard.m_dropping = m_wasDropping;
}

bool TTypingGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    if (!event->spontaneous() && type != QEvent::ShortcutOverride)
        return false;
    const qint64 now = m_clock();
    // A key after a pause is meant for the box.
    if (m_dropping && now - m_lastKey >= PauseMs)
        m_dropping = false;
    if (type == QEvent::KeyPress)
        m_lastKey = now;
    if (!m_dropping)
        return false;
    // Taken here, so that no shortcut or button of the box sees it.
    event->accept();
    return true;
}
