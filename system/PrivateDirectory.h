#pragma once

#include "system/ThisUser.h"

#include <sys/stat.h>

// Whether `info` describes a directory of the user's own that nobody else
// can write to.
inline bool IsPrivateDirectory(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && OwnedByThisUser(info) &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
