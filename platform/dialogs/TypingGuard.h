#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;
class QWindow;

// Keeps the keys of typing that was under way when a box appeared from
// answering it: a box that pops up while the user types would otherwise take
// the next key (Space, Enter, or a button's letter) as its answer. Keys are
// dropped while that typing goes on, one key typed less than PauseMs after
// the other; the first key after a pause reaches the box. Keys are timed by
// when they were typed, not by when the program got to them: keys typed
// while the program was busy wait, and come one right after the other. The
// keys kept from the box were meant for where the typing went: once the box
// has closed they go there, in the order they were typed.
//
// On X, the keys typed between the moment a box is shown and the moment the
// window manager gives it the keyboard still go to the window that had it,
// which the box blocks: Qt drops them before any filter sees them. While a
// box is guarded, such keys are held as X gave them and sent again to the
// box once it has the keyboard (to where the typing went, should it never
// get it), so that they are kept like the others.
class TTypingGuard : public QObject, public QAbstractNativeEventFilter
{
public:
    static constexpr qint64 PauseMs = 500;
    // When a key was typed, in milliseconds on a clock that never goes back.
    using TKeyTime = std::function<qint64(const QKeyEvent &)>;

    // Watches every key the application is given, from now on. The time of
    // a key is its time stamp from the window system by default.
    explicit TTypingGuard(TKeyTime keyTime = {});

    // While the returned object lives, the keys of the typing under way now
    // are kept from the box that appears now, the only window that takes
    // keys while it is open; when it ends they go to the widget that had
    // the keyboard as it began (a box opened from within a box hands them
    // to the scope of the outer one).
    class TScope
    {
    public:
        explicit TScope(TTypingGuard &guard);
        ~TScope();
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;

    private:
        friend class TTypingGuard;
        TTypingGuard &m_guard;
        bool m_wasDropping;
        TScope *m_outer;
        QPointer<QWidget> m_typedInto;
        std::vector<std::unique_ptr<QKeyEvent>> m_kept;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void sendHeldKeys(QWindow *to);

    TKeyTime m_keyTime;
    qint64 m_lastKey;
    bool m_dropping = false;
    TScope *m_scope = nullptr;
    // X key events, 32 bytes each, in the order they came.
    std::vector<std::array<char, 32>> m_held;
};
