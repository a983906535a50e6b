#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

// An open file descriptor, closed when its holder goes (or takes another).
// Closing keeps errno as it was, so that the reason of a failure just met
// survives the clean-up.
class TFileDescriptor
{
public:
    explicit TFileDescriptor(int fd = -1) : m_fd(fd) {}
    ~TFileDescriptor() { Reset(); }
    TFileDescriptor(TFileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    TFileDescriptor &operator=(TFileDescriptor &&other) noexcept
    {
        Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    TFileDescriptor(const TFileDescriptor &) = delete;
    TFileDescriptor &operator=(const TFileDescriptor &) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes the descriptor held, and holds `fd` instead.
    void Reset(int fd = -1)
    {
        if (m_fd >= 0 && m_fd != fd) {
            const int error = errno;
            ::close(m_fd);
            errno = error;
        }
        m_fd = fd;
    }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};
