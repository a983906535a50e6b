#pragma once

#include "system/FileDescriptor.h"

#include <QString>

// The private per-user directory of the copies' sockets:
// $XDG_RUNTIME_DIR/tovik, else a directory of the user's own in the temp
// directory. Empty when it cannot be made, or another user owns it or can
// write to it.
QString RegistryDirectory();

// Without XDG_RUNTIME_DIR the copies meet in the directory above, so Qt's
// warning that the variable is not set tells the user nothing: once that
// directory is in place, the warning is no longer printed. Call before the
// application object is made (Qt warns while making it).
void QuietMissingRuntimeDirectoryWarning();

// Held while a copy decides whether it is the running copy, so that two
// copies started together never both become one. It is waited for as long
// as for an answer, and not past a request to end (see EndRequested): a
// copy that holds it and does not go on (one stopped with Ctrl+Z) holds up
// no other for long.
class TStartLock
{
public:
    explicit TStartLock(const QString &directory);
    ~TStartLock();
    TStartLock(const TStartLock &) = delete;
    TStartLock &operator=(const TStartLock &) = delete;
    // False when the wait ran out, or there is no directory to lock in.
    bool Held() const { return m_held; }

private:
    TFileDescriptor m_fd;
    bool m_held = false;
};
