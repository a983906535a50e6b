/*
 * Turns SIGTERM, SIGHUP and SIGINT into bytes in a socket pair, which ordinary code reads outside
 * the handler. The constructor makes the pair and installs the handlers. Until Connect attaches a
 * notifier, start-up code can only look for a byte, or take it and end the process with
 * EndAsSignalled. The pair is shared by the whole process, and -1 in it means that no signal is
 * caught.
 */
#include "system/Termination.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may do next to nothing: it writes a byte, and the event
// loop reads it. Both ends never block, so a flood of signals cannot hang
// the handler.
int signalPipe[2] = {-1, -1};
constexpr int caughtSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previousActions[std::size(caughtSignals)];

// The byte written is the signal's number.
void onSignal(int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool EndRequested()
{
    if (signalPipe[0] < 0)
        return false;
    // A zero timeout returns at once, and the byte stays queued for readSignals or EndAsSignalled.
    pollfd pending{signalPipe[0], POLLIN, 0};
    return poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN);
}

int EndRequestDescriptor()
{
    return signalPipe[0];
}

TTermination::TTermination()
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i)
        sigaction(caughtSignals[i], &action, &previousActions[i]);
}

TTermination::~TTermination()
{
    if (signalPipe[0] < 0)
        return;
    // The old actions come back before the descriptors close, so that onSignal never writes to a
    // closed one.
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i)
        sigaction(caughtSignals[i], &previousActions[i], nullptr);
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TTermination::Connect(QObject *window, std::function<void()> terminate)
{
    m_window = window;
    m_terminate = std::move(terminate);
    if (signalPipe[0] >= 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &TTermination::readSignals);
    }
}

void TTermination::EndAsSignalled()
{
    char signal = SIGTERM;
    if (signalPipe[0] >= 0 && read(signalPipe[0], &signal, 1) != 1)
        signal = SIGTERM;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // Reached only when raise returns, as with a blocked signal; SIGTERM (15) then gives status
    // 143.
    std::_Exit(128 + signal);
}

void TTermination::readSignals()
{
    char bytes[64];
    bool received = false;
    // Empties the queue, so that three signals waiting together call m_terminate once.
    while (read(signalPipe[0], bytes, sizeof bytes) > 0)
        received = true;
    if (!received || !m_window)
        return;
    emit SignalReceived();
    m_terminate();
}
