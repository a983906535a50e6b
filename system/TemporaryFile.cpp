#include "system/TemporaryFile.h"

#include "system/FileNames.h"
#include "system/Log.h"
#include "system/SystemError.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// As many names are tried as it takes to find one not taken, up to this.
constexpr int Attempts = 100;

// A hidden name beside `target`, cut so that it stays within the longest
// file name: "." and the target's name, random letters and `suffix`.
QByteArray hiddenName(const QByteArray &target, const QByteArray &suffix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray random(8, Qt::Uninitialized);
    for (char &letter : random)
        letter = letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    const qsizetype room = NAME_MAX - 2 - random.size() - suffix.size();
    return '.' + target.left(room) + '.' + random + suffix;
}

// Puts what was renamed in the directory open as `fd` on the disk, so that
// a power cut keeps it. Only logged when it cannot: the rename is done.
void syncDirectory(int fd, const QByteArray &name)
{
    const TFileDescriptor directory(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory || fsync(directory.Get()) != 0)
        qCWarning(TovikLog, "directory of %s not synced: %s", name.constData(),
                  qUtf8Printable(SystemError()));
}

} // namespace

TTemporaryFile::~TTemporaryFile()
{
    if (!m_name.isEmpty() && unlinkat(m_directory.Get(), m_name.constData(), 0) != 0)
        qCWarning(TovikLog, "temporary file %s not removed: %s", m_name.constData(),
                  qUtf8Printable(SystemError()));
}

bool TTemporaryFile::Create(int directoryFd, const QByteArray &target, mode_t mode, QString *error,
                            QByteArrayView suffix)
{
    m_directory.Reset(fcntl(directoryFd, F_DUPFD_CLOEXEC, 0));
    m_target = target;
    m_suffix = suffix.toByteArray();
    if (!m_directory)
        return Failed(error, SystemError());
    m_fd.Reset(openat(m_directory.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (m_fd)
        return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Failed(error, SystemError());
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const QByteArray name = hiddenName(m_target, m_suffix);
        m_fd.Reset(openat(m_directory.Get(), name.constData(),
                          O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
        if (m_fd) {
            m_name = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return Failed(error, SystemError());
}

bool TTemporaryFile::RenameOver(QString *error)
{
    if (!giveName() || renameat(m_directory.Get(), m_name.constData(), m_directory.Get(),
                                m_target.constData()) != 0)
        return Failed(error, SystemError());
    m_name.clear();
    syncDirectory(m_directory.Get(), m_target);
    return true;
}

// An unnamed file gets a hidden random name for the rename.
bool TTemporaryFile::giveName()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.Get());
    for (int attempt = 0; m_name.isEmpty() && attempt < Attempts; ++attempt) {
        const QByteArray name = hiddenName(m_target, m_suffix);
        if (linkat(AT_FDCWD, self.constData(), m_directory.Get(), name.constData(),
                   AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT &&
             linkat(m_fd.Get(), "", m_directory.Get(), name.constData(), AT_EMPTY_PATH) == 0))
            m_name = name;
        else if (errno != EEXIST)
            return false;
    }
    if (m_name.isEmpty())
        errno = EEXIST;
    return !m_name.isEmpty();
}
