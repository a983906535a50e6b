#pragma once

#include <QAbstractNativeEventFilter>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <array>
#include <functional>
#include <memory>
#include <vector>

struct xcb_key_press_event_t;

// Keeps a box that comes up unasked out of the user's typing: the box opens
// only once typing has paused (no key for PauseMs), so that no key of that
// typing can answer it; until then the keys go where they were typed, as
// usual. The work that shows the box waits meanwhile, in the middle of what
// it was doing: so that nothing starts inside it, the window then takes
// plain typing only (keys with Ctrl, Alt or Meta, shortcuts, clicks, drops
// and a request to close are dropped).
//
// On X, the keys typed between the moment a box is shown and the moment the
// window manager gives it the keyboard still go to the window that had it,
// which the box blocks: Qt drops them before any filter sees them. While an
// unasked box is open, such keys are held as X gave them, in order, and sent
// again to that window once the box has closed: they were typed for it.
// So are the characters typed into the box itself that do not answer it
// (Keep): typing that goes on after a pause, before the user has seen the
// box, reaches the document once the box is answered, in the order typed.
class TTypingGuard : public QObject, public QAbstractNativeEventFilter
{
public:
    static constexpr qint64 PauseMs = 1000;
    // Milliseconds on a clock that never goes back.
    using TClock = std::function<qint64()>;

    // Watches every key the application is given, from now on, timed by
    // `clock` as it comes (a monotonic clock by default): keys that wait
    // while the program is busy count as typed when it gets to them.
    explicit TTypingGuard(TClock clock = {});

    // Returns once no key has come for PauseMs, running the event loop.
    void WaitForPause();

    // A key pressed in the open unasked box that does not answer it: it is
    // pressed again where the typing went once the box has closed, after
    // the keys held before it. Does nothing while no unasked box is open.
    void Keep(const QKeyEvent &key);

    // While the returned object lives, an unasked box is open: keys that X
    // gives a window it blocks are held, and go to that window again once
    // it ends (once the outermost ends, when one opened within another).
    class TScope
    {
    public:
        explicit TScope(TTypingGuard &guard);
        ~TScope();
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;

    private:
        TTypingGuard &m_guard;
        TScope *m_outer;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool paused() const;
    void sendHeldKeys();
    // Keeps an X key event, as its 32 bytes, to be sent again.
    void hold(const xcb_key_press_event_t &key);
    void postKeptKeys();

    TClock m_clock;
    qint64 m_lastKey;
    int m_waiting = 0;
    TScope *m_scope = nullptr;
    // X key events, 32 bytes each, in the order they came.
    std::vector<std::array<char, 32>> m_held;
    // Where the typing went as the outermost unasked box opened.
    QPointer<QWindow> m_typedFor;
    QPointer<QObject> m_typedInto;
    // Off X: the keys kept from the box, pressed and released.
    std::vector<std::unique_ptr<QKeyEvent>> m_kept;
};
