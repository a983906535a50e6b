#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

// Whether a signal to end has come that the event loop has not handled yet:
// the waits of start-up, which come before the event loop runs, stop then.
bool EndRequested();
// A descriptor that turns readable when such a signal comes, for a wait to
// poll beside its own; -1 while no signal is caught.
int EndRequestDescriptor();

// Requests from outside to end the program: SIGTERM, SIGHUP and SIGINT
// (Ctrl+C in the terminal). The desktop session's end comes to the window
// (TSessionWatch).
class TTermination : public QObject
{
    Q_OBJECT
public:
    // From now on the signals no longer end the process at once: each is
    // kept until Connect, and then handled from the event loop.
    TTermination();
    ~TTermination() override;
    TTermination(const TTermination &) = delete;
    TTermination &operator=(const TTermination &) = delete;

    // Hands the requests to `terminate`, from the event loop, while `window`
    // lives; signals that came before are handled once the event loop runs.
    void Connect(QObject *window, std::function<void()> terminate);
    // Ends the process as the signal that came would have ended it, for a
    // request to end that came while the program was starting.
    [[noreturn]] void EndAsSignalled();

signals:
    // A signal was taken from the queue, just before Terminate runs.
    void SignalReceived();

private:
    void readSignals();

    QPointer<QObject> m_window;
    std::function<void()> m_terminate;
};
