/*
 * Saves go through Open, any number of Write calls, then Commit. The descriptor and the temporary
 * name are the shared state: while either is set, something is left to clean up. A failing step
 * records its reason and discards both, and the destructor does the same for a save that was not
 * committed.
 */
#include "platform/SaveFile.h"

#include "platform/FileNames.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TSaveFile::~TSaveFile()
{
    discard();
}

bool TSaveFile::fail(const QString &reason)
{
    m_error = reason;
    discard();
    return false;
}

void TSaveFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

bool TSaveFile::Open()
{
    m_target = EncodeFileName(m_path);
    // A path that does not exist yet cannot be resolved and stays as encoded.
    if (char *resolved = realpath(m_target.constData(), nullptr)) {
        m_target = resolved;
        std::free(resolved);
    }
    struct stat old = {};
    if (::stat(m_target.constData(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            return fail(systemReason(EISDIR));
        // The rename needs write access to the directory alone, so without this check a read-only
        // file would be replaced.
        if (::access(m_target.constData(), W_OK) != 0)
            return fail(systemReason(errno));
        m_mode = int(old.st_mode & 07777);
    }
    // Created with the usual mode, so that the umask applies to a new file.
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temporary =
            m_target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            // The name was not created here, so it is cleared before fail could unlink another
            // program's file; errno is copied first.
            m_temporary.clear();
            return fail(systemReason(error));
        }
    }
    return true;
}

bool TSaveFile::Write(QByteArrayView bytes)
{
    // A short write is followed by another, which reports why it stopped.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(systemReason(written < 0 ? errno : ENOSPC));
        done += written;
    }
    return true;
}

bool TSaveFile::Commit()
{
    if (m_mode >= 0 && ::fchmod(m_fd, mode_t(m_mode)) != 0)
        return fail(systemReason(errno));
    if (::fsync(m_fd) != 0)
        return fail(systemReason(errno));
    // Given up before closing, so that discard cannot close the same number twice.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return fail(systemReason(errno));
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return fail(systemReason(errno));
    // The name is gone after the rename: discard has nothing to unlink.
    m_temporary.clear();
    return true;
}
