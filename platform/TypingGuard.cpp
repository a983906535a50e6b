#include "platform/TypingGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <iterator>
#include <limits>

TTypingGuard::TTypingGuard(TKeyTime keyTime)
    : m_keyTime(keyTime ? std::move(keyTime)
                        : [](const QKeyEvent &key) { return qint64(key.timestamp()); }),
      m_lastKey(std::numeric_limits<qint64>::min() / 2)
{
    QCoreApplication::instance()->installEventFilter(this);
}

// Whether typing is under way is told by the next key: by how long after
// the one before it was typed.
TTypingGuard::TScope::TScope(TTypingGuard &guard)
    : m_guard(guard), m_wasDropping(guard.m_dropping), m_outer(guard.m_scope),
      m_typedInto(QApplication::focusWidget())
{
    m_guard.m_dropping = true;
    m_guard.m_scope = this;
}

TTypingGuard::TScope::~TScope()
{
    m_guard.m_dropping = m_wasDropping;
    m_guard.m_scope = m_outer;
    if (m_outer) {
        std::move(m_kept.begin(), m_kept.end(), std::back_inserter(m_outer->m_kept));
        return;
    }
    // Posted, they come once the box's own loop is over, as typed.
    if (m_typedInto) {
        for (std::unique_ptr<QKeyEvent> &key : m_kept)
            QCoreApplication::postEvent(m_typedInto, key.release());
    }
}

bool TTypingGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    if (!event->spontaneous() && type != QEvent::ShortcutOverride)
        return false;
    const qint64 typed = m_keyTime(*static_cast<const QKeyEvent *>(event));
    // A key after a pause is meant for the box. A time before the last
    // key's (a clock that wrapped) is no pause.
    if (m_dropping && typed - m_lastKey >= PauseMs)
        m_dropping = false;
    if (type == QEvent::KeyPress)
        m_lastKey = typed;
    if (!m_dropping)
        return false;
    // Taken here, so that no shortcut or button of the box sees it, and
    // kept for where the typing went.
    if (type != QEvent::ShortcutOverride && m_scope)
        m_scope->m_kept.emplace_back(static_cast<QKeyEvent *>(event->clone()));
    event->accept();
    return true;
}
