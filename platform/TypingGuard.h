#pragma once

#include <QObject>

#include <functional>

// Keeps the keys of typing that was under way when a box appeared from
// answering it: a box that pops up while the user types would otherwise take
// the next key (Space, Enter, or a button's letter) as its answer. Keys are
// dropped while that typing goes on, one key less than PauseMs after the
// other; the first key after a pause reaches the box.
class TTypingGuard : public QObject
{
public:
    static constexpr qint64 PauseMs = 500;
    // Milliseconds on a clock that never goes back.
    using TClock = std::function<qint64()>;

    // Watches every key the application is given, from now on.
    explicit TTypingGuard(TClock clock = {});

    // While the returned object lives, the keys of the typing under way now
    // are dropped; they all went to the box that appears now, the only
    // window that takes keys while it is open.
    class TScope
    {
    public:
        explicit TScope(TTypingGuard &guard);
        ~TScope();
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;

    private:
        TTypingGuard &m_guard;
        bool m_wasDropping;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TClock m_clock;
    qint64 m_lastKey;
    bool m_dropping = false;
};
