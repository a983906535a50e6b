#pragma once

#include <sys/stat.h>
#include <unistd.h>

// Whether the file that `info` describes is the user's own: owned by the
// user the program runs as (its effective user, who owns what it makes).
inline bool OwnedByThisUser(const struct stat &info)
{
    return info.st_uid == geteuid();
}

// Whether `info` describes a directory of the user's own that nobody else
// can write to.
inline bool IsPrivateDirectory(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && OwnedByThisUser(info) &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
