#include "platform/dialogs/TypingGuard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include <xcb/xcb.h>

TTypingGuard::TTypingGuard(TKeyTime keyTime)
    : m_keyTime(keyTime ? std::move(keyTime)
                        : [](const QKeyEvent &key) { return qint64(key.timestamp()); }),
      m_lastKey(std::numeric_limits<qint64>::min() / 2)
{
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    // The box has the keyboard: the keys held for it go to it.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window && window == QGuiApplication::modalWindow())
            sendHeldKeys(window);
    });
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
    // Keys held for a box that never got the keyboard.
    m_guard.sendHeldKeys(m_typedInto ? m_typedInto->window()->windowHandle() : nullptr);
}

bool TTypingGuard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    QWindow *box = QGuiApplication::modalWindow();
    if (!m_scope || !box || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const int kind = event->response_type & ~0x80;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
        return false;
    // Press and release events have the same layout.
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    if (key->event == xcb_window_t(box->winId()))
        return false;
    std::array<char, 32> held;
    static_assert(sizeof(xcb_key_press_event_t) == sizeof held);
    std::memcpy(held.data(), key, held.size());
    m_held.push_back(held);
    return true;
}

// Sends the held keys to `to` through the X server, with their own times and
// modifiers: they come back after what X has queued for the program by now.
void TTypingGuard::sendHeldKeys(QWindow *to)
{
    const std::vector<std::array<char, 32>> held = std::exchange(m_held, {});
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (held.empty() || !to || !x11)
        return;
    xcb_connection_t *connection = x11->connection();
    const auto window = xcb_window_t(to->winId());
    for (const std::array<char, 32> &bytes : held) {
        xcb_key_press_event_t key;
        std::memcpy(&key, bytes.data(), sizeof key);
        key.response_type &= ~0x80;
        key.event = window;
        xcb_send_event(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&key));
    }
    xcb_flush(connection);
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
    // kept for where the typing went, in the order of typing: keys held
    // until the box had the keyboard come after some typed later.
    if (type != QEvent::ShortcutOverride && m_scope) {
        std::vector<std::unique_ptr<QKeyEvent>> &kept = m_scope->m_kept;
        const auto later =
            std::upper_bound(kept.begin(), kept.end(), typed,
                             [this](qint64 at, const std::unique_ptr<QKeyEvent> &key) {
                                 return at < m_keyTime(*key);
                             });
        kept.insert(later, std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent *>(event->clone())));
    }
    event->accept();
    return true;
}
