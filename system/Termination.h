#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Whether a signal to end has come that the event loop has not handled yet:
// the waits of start-up, which come before the event loop runs, stop then.
bool EndRequested();
// A descriptor that turns readable when such a signal comes, for a wait to
// poll beside its own; -1 while no signal is caught.
int EndRequestDescriptor();

// The desktop session is about to end, and the user may be asked about what
// would be lost.
class TSessionEnd
{
public:
    virtual ~TSessionEnd() = default;
    // Whether the user may be asked now; when not, nothing may be shown.
    virtual bool AllowsInteraction() = 0;
    // Keeps the session from ending.
    virtual void Cancel() = 0;
};

// Requests from outside to end the program: SIGTERM, SIGHUP and SIGINT
// (Ctrl+C in the terminal), and the desktop session's end.
class TTermination : public QObject
{
    Q_OBJECT
public:
    struct THandlers
    {
        // A signal came. Runs from the event loop.
        std::function<void()> Terminate;
        // The session is about to end (the session manager's "save yourself").
        std::function<void(TSessionEnd &session)> SessionEnding;
        // The session has ended (the session manager's "die").
        std::function<void()> SessionEnded;
    };

    // From now on the signals no longer end the process at once: each is
    // kept until Connect, and then handled from the event loop.
    TTermination();
    ~TTermination() override;
    TTermination(const TTermination &) = delete;
    TTermination &operator=(const TTermination &) = delete;

    // Hands the requests to `window`'s handlers while it lives; signals that
    // came before are handled once the event loop runs.
    void Connect(QWidget *window, THandlers handlers);
    // Ends the process as the signal that came would have ended it, for a
    // request to end that came while the program was starting.
    [[noreturn]] void EndAsSignalled();

signals:
    // A signal was taken from the queue, just before Terminate runs.
    void SignalReceived();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readSignals();

    QPointer<QWidget> m_window;
    THandlers m_handlers;
};
