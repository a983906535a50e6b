#include "support/ChildProcess.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

// The child's stop or end as waitid reports it (CLD_STOPPED, CLD_EXITED,
// CLD_KILLED, CLD_DUMPED), 0 while it runs; -1 when it is no child of ours.
int childState(pid_t pid, int options)
{
    siginfo_t info = {};
    // WNOWAIT leaves the state for the QProcess to collect; __WALL finds a
    // child that QProcess made with clone() without SIGCHLD.
    while (waitid(P_PID, id_t(pid), &info, WSTOPPED | WEXITED | WNOWAIT | __WALL | options) != 0)
        if (errno != EINTR)
            return -1;
    return info.si_pid == pid ? info.si_code : 0;
}

} // namespace

bool WaitUntilStopped(pid_t pid)
{
    return childState(pid, 0) == CLD_STOPPED;
}

bool HasEnded(pid_t pid)
{
    const int state = childState(pid, WNOHANG);
    return state != 0 && state != CLD_STOPPED;
}

bool SignalChild(const QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    return pid > 0 && kill(pid_t(pid), signal) == 0;
}
