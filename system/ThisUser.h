#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>

// The user the program runs as is its effective user: the one who owns what
// it makes, and whose rights the kernel checks. Every check of "the same
// user" compares with that one.

// Whether the file that `info` describes is the user's own.
inline bool OwnedByThisUser(const struct stat &info)
{
    return info.st_uid == geteuid();
}

// The process at the other end of the connected local socket `fd`, when it
// runs as the user too; none when it is another user's, or the system
// cannot say whose it is.
std::optional<pid_t> PeerOfThisUser(int fd);
