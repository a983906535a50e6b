#pragma once

#include <QString>

// How many more bytes of memory this process can take: the least of what
// the system has available (MemAvailable), what the process's memory cgroup
// and each cgroup above it leave below their limit (cgroup v2: memory.max
// less memory.current; cgroup v1: memory.limit_in_bytes less
// memory.usage_in_bytes; either way their inactive file cache counted as
// free), and what its address-space limit (RLIMIT_AS) leaves. `root` goes before every path
// read under /proc and /sys, so that tests can give files of their own.
qint64 AvailableMemory(const QString &root = {});
