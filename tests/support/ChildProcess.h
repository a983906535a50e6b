#pragma once

#include <sys/types.h>

class QProcess;

// A child process of the tests, as the kernel reports it. Neither call
// reaps the child: its QProcess still does that. There is no bound on the
// wait: how long a helper takes grows with the machine's load, and CTest's
// timeout ends a test that hangs.

// Waits until the child `pid` has stopped or ended; true if it stopped.
bool WaitUntilStopped(pid_t pid);

// Whether the child `pid` has ended (or cannot be waited for).
bool HasEnded(pid_t pid);

// Sends `signal` to the child of `process` while QProcess still has it;
// false, and nothing sent, once it has ended and been collected. kill() with
// the id 0 that QProcess gives then would signal the whole process group:
// under CTest, every suite that runs at the same time, and CTest itself.
bool SignalChild(const QProcess &process, int signal);
