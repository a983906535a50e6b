#pragma once

#include <QtGlobal>

#include <optional>

// What the system shows of a running process (/proc/PID/stat).
struct TProcessState
{
    char State = 0;      // R running, S sleeping, T stopped, Z zombie, ...
    quint64 Started = 0; // start time, in clock ticks after boot

    // Stopped by a signal (Ctrl+Z, SIGSTOP) or by a debugger: it does
    // nothing until it is continued.
    bool Stopped() const { return State == 'T' || State == 't'; }
    // It has ended, and only waits for its parent to collect its status.
    bool Ended() const { return State == 'Z' || State == 'X'; }
};

// None when there is no such process, or no /proc to tell.
std::optional<TProcessState> ProcessState(qint64 pid);
