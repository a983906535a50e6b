#include "platform/dialogs/TypingGuard.h"

#include "platform/dialogs/XConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

#include <cstring>
#include <limits>

#include <xcb/xcb.h>

namespace {

// How often a wait looks at the clock.
constexpr int PollMs = 50;

TTypingGuard::TClock monotonicClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

// While a box waits for typing to pause, what the window does not take:
// anything that starts a command, and the window system's request to close.
bool startsSomething(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return event.spontaneous() && (static_cast<const QKeyEvent &>(event).modifiers() &
                                       (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    case QEvent::Shortcut:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return event.spontaneous();
    default:
        return false;
    }
}

} // namespace

TTypingGuard::TTypingGuard(TClock clock)
    : m_clock(clock ? std::move(clock) : monotonicClock()),
      m_lastKey(std::numeric_limits<qint64>::min() / 2)
{
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool TTypingGuard::paused() const
{
    return m_clock() - m_lastKey >= PauseMs;
}

void TTypingGuard::WaitForPause()
{
    // Ahead of the other filters, so that a key preview runs no command.
    QCoreApplication::instance()->installEventFilter(this);
    ++m_waiting;
    const auto done = qScopeGuard([this] { --m_waiting; });
    // Also when typing has paused already: the keys the program has not
    // got to yet come first.
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (paused())
            loop.quit();
    });
    poll.start(PollMs);
    loop.exec();
}

TTypingGuard::TScope::TScope(TTypingGuard &guard) : m_guard(guard), m_outer(guard.m_scope)
{
    if (!m_outer) {
        m_guard.m_typedFor = QGuiApplication::focusWindow();
        m_guard.m_typedInto = QGuiApplication::focusObject();
    }
    m_guard.m_scope = this;
}

TTypingGuard::TScope::~TScope()
{
    m_guard.m_scope = m_outer;
    if (!m_outer) {
        m_guard.sendHeldKeys();
        m_guard.postKeptKeys();
    }
}

void TTypingGuard::Keep(const QKeyEvent &key)
{
    if (!m_scope)
        return;
    xcb_connection_t *connection = XConnection();
    if (!connection) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            m_kept.push_back(std::make_unique<QKeyEvent>(type, key.key(), key.modifiers(),
                                                         key.text(), key.isAutoRepeat()));
        return;
    }
    if (!m_typedFor)
        return;
    // On X, after the keys held for the window: as X would have given it
    // the key, had the box not been open.
    xcb_key_press_event_t press = {};
    press.detail = xcb_keycode_t(key.nativeScanCode());
    press.time = xcb_timestamp_t(key.timestamp());
    press.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    press.event = xcb_window_t(m_typedFor->winId());
    press.state = uint16_t(key.nativeModifiers());
    press.same_screen = 1;
    for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        press.response_type = type;
        hold(press);
    }
}

void TTypingGuard::hold(const xcb_key_press_event_t &key)
{
    std::array<char, 32> held;
    static_assert(sizeof key == sizeof held);
    std::memcpy(held.data(), &key, held.size());
    m_held.push_back(held);
}

void TTypingGuard::postKeptKeys()
{
    QObject *target = m_typedInto ? m_typedInto.data() : QGuiApplication::focusObject();
    for (std::unique_ptr<QKeyEvent> &key : std::exchange(m_kept, {})) {
        if (target)
            QCoreApplication::postEvent(target, key.release());
    }
}

bool TTypingGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && event->spontaneous())
        m_lastKey = m_clock();
    // With a box open, Qt's modality keeps the rest from the user.
    if (m_waiting == 0 || QGuiApplication::modalWindow() || !startsSomething(*event))
        return QObject::eventFilter(watched, event);
    event->accept();
    return true;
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
    hold(*key);
    return true;
}

// Sends the held keys again to the windows X gave them to, through the X
// server, with their own times and modifiers, in the order they came.
void TTypingGuard::sendHeldKeys()
{
    const std::vector<std::array<char, 32>> held = std::exchange(m_held, {});
    xcb_connection_t *connection = XConnection();
    if (held.empty() || !connection)
        return;
    for (const std::array<char, 32> &bytes : held) {
        xcb_key_press_event_t key;
        std::memcpy(&key, bytes.data(), sizeof key);
        key.response_type &= ~0x80;
        xcb_send_event(connection, false, key.event, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&key));
    }
    xcb_flush(connection);
}
