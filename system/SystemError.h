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

// Gives `reason` to the caller that asked for it in `error`, and says
// false: the one way a function below the windows fails,
// `return Failed(error, reason);`.
inline bool Failed(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}
