#pragma once

#include <QString>

#include <cerrno>
#include <cstring>

// The system's reason for the error `error` (by default the last one), in
// the user's language.
inline QString SystemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
