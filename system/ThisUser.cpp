#include "system/ThisUser.h"

#include <sys/socket.h>

std::optional<pid_t> PeerOfThisUser(int fd)
{
    // The kernel gives the effective ids the peer had when it connected.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
        return std::nullopt;
    return peer.pid;
}
