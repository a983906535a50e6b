#include "system/FileIO.h"

#include "system/FileDescriptor.h"
#include "system/FileNames.h"
#include "system/InPlaceWrites.h"
#include "system/Log.h"
#include "system/PrivateDirectory.h"
#include "system/SystemError.h"

#include <QCoreApplication>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path)
{
    return EncodeFileName(path);
}

// A path of the system's as the user sees it.
QString shown(const QByteArray &path)
{
    return DisplayFileName(DecodeFileName(path));
}

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// A file name (one part of a path) not yet taken in a directory, made of
// `base`, cut so that the name stays within the longest file name, random
// letters and `suffix`.
QByteArray randomName(const QByteArray &base, const char *suffix = "")
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray random(8, Qt::Uninitialized);
    for (char &letter : random)
        letter = letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    const qsizetype room = NAME_MAX - 1 - random.size() - qsizetype(std::strlen(suffix));
    return base.left(room) + '.' + random + suffix;
}

// The file's extended attributes, by name; none where the file system keeps
// none. False on failure.
bool attributeNames(int fd, QList<QByteArray> &names)
{
    names.clear();
    QByteArray list;
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        list.resize(size);
        const ssize_t got = flistxattr(fd, list.data(), size_t(size));
        if (got >= 0) {
            list.resize(got);
            break;
        }
        if (errno != ERANGE) // ERANGE: the list grew meanwhile
            return false;
    }
    for (const QByteArray &name : list.split('\0')) {
        if (!name.isEmpty())
            names.append(name);
    }
    return true;
}

bool attributeValue(int fd, const QByteArray &name, QByteArray &value)
{
    for (;;) {
        const ssize_t size = fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size);
        const ssize_t got = fgetxattr(fd, name.constData(), value.data(), size_t(size));
        if (got >= 0) {
            value.resize(got);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Gives `to` exactly the extended attributes of `from`. The ACL is one of
// them (system.posix_acl_access), so it travels too. False when one cannot
// be read or set.
bool copyAttributes(int from, int to)
{
    QList<QByteArray> wanted;
    QList<QByteArray> present;
    if (!attributeNames(from, wanted) || !attributeNames(to, present))
        return false;
    // An ACL the new file took from its directory, say, that the old file
    // does not have.
    for (const QByteArray &name : present) {
        if (!wanted.contains(name) && fremovexattr(to, name.constData()) != 0)
            return false;
    }
    for (const QByteArray &name : wanted) {
        QByteArray value;
        if (!attributeValue(from, name, value) ||
            fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    return true;
}

void syncDirectory(const QByteArray &directory)
{
    const TFileDescriptor fd(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || fsync(fd.Get()) != 0)
        qCWarning(TovikLog, "%s not synced: %s", directory.constData(),
                  qUtf8Printable(SystemError()));
}

// True when the link or file at `path`, as `info` describes it, is in a
// sticky directory that everyone can write to (the system's temporary
// directory) and belongs neither to the user nor to the directory's owner:
// another user may have put it there for the user to write through. The
// kernel follows no such link (protected_symlinks) and opens no such file
// for a write that could have made it (protected_regular); nor does a save.
bool plantedByAnotherUser(const QByteArray &path, const struct stat &info)
{
    if (OwnedByThisUser(info))
        return false;
    struct stat directory = {};
    return stat(directoryOf(path).constData(), &directory) == 0 &&
           (directory.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
           info.st_uid != directory.st_uid;
}

// Says in `error` why a save failed, and gives nothing, for the caller to
// pass on.
std::nullopt_t failed(TFileError &error, QString reason, bool whileWriting)
{
    error.Reason = std::move(reason);
    error.WhileWriting = whileWriting;
    return std::nullopt;
}

// The file that a save writes: `path` with its symbolic links followed to
// the last target, which need not exist yet.
std::optional<QByteArray> followLinks(QByteArray path, TFileError &error)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info = {};
        if (lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        if (plantedByAnotherUser(path, info))
            return failed(error,
                          QCoreApplication::translate(
                              "Files", "%1 is a symbolic link that another user made in a "
                                       "directory that everyone can write to; it is not "
                                       "followed.")
                              .arg(shown(path)),
                          false);
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = readlink(path.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return failed(error, SystemError(errno), false);
        target.resize(length);
        path = target.startsWith('/') ? target : directoryOf(path) + '/' + target;
    }
    return failed(error, SystemError(ELOOP), false);
}

// A new file beside the one a save replaces: unnamed while it is written
// where the file system allows, so that nothing is left behind when the
// program is killed; removed again unless it replaced the old file.
class TemporaryFile
{
public:
    ~TemporaryFile()
    {
        if (!m_name.isEmpty())
            unlink(m_name.constData());
    }

    // Sets errno and returns false when no file can be made there.
    bool Create(const QByteArray &target, mode_t mode)
    {
        m_directory = directoryOf(target);
        m_base = '.' + nameOf(target);
        m_fd = TFileDescriptor(
            ::open(m_directory.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (m_fd)
            return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = m_directory + '/' + randomName(m_base);
            m_fd = TFileDescriptor(::open(
                name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode));
            if (m_fd) {
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int Fd() const { return m_fd.Get(); }

    // Puts the file in the place of `target`; sets errno on failure.
    bool RenameOver(const QByteArray &target)
    {
        if (!giveName() || ::rename(m_name.constData(), target.constData()) != 0)
            return false;
        m_name.clear();
        return true;
    }

private:
    // An unnamed file gets a hidden random name for the rename.
    bool giveName()
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.Get());
        for (int attempt = 0; m_name.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray name = m_directory + '/' + randomName(m_base);
            if (linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
                    0 ||
                (errno == ENOENT &&
                 linkat(m_fd.Get(), "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0))
                m_name = name;
            else if (errno != EEXIST)
                return false;
        }
        return !m_name.isEmpty();
    }

    TFileDescriptor m_fd;
    QByteArray m_directory;
    QByteArray m_base; // the start of its name in m_directory
    QByteArray m_name;
};

// Writes `bytes` to a new file beside `target` and renames it over the old
// file (`old`, open as `oldFd`; none for a new file). Returns nothing, with
// the old file untouched and `inPlace` set, where the new file cannot be
// given the old one's owner, group or attributes or cannot take its place:
// it must then be written in place; nothing, with `error` set, when it
// fails.
std::optional<TFileStamp> replace(const QByteArray &target, const struct stat *old, int oldFd,
                                  QByteArrayView bytes, const TLastLook &lastLook, bool &inPlace,
                                  TFileError &error)
{
    inPlace = false;
    const auto writeInPlace = [&inPlace] {
        inPlace = true;
        return std::nullopt;
    };
    TemporaryFile temp;
    // An old file's contents stay private to its owner until the new file
    // has its mode.
    if (!temp.Create(target, old ? 0600 : 0666)) {
        if (old && (errno == EACCES || errno == EPERM))
            return writeInPlace();
        return failed(error, SystemError(errno), false);
    }
    const int fd = temp.Fd();
    struct stat made = {};
    fstat(fd, &made);
    if (old && (made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        fchown(fd, old->st_uid, old->st_gid) != 0)
        return writeInPlace();
    if (!WriteAll(fd, bytes))
        return failed(error, SystemError(errno), true);
    // After the write, which clears the set-user-ID and set-group-ID bits.
    if (old && (fchmod(fd, old->st_mode & 07777) != 0 || !copyAttributes(oldFd, fd)))
        return writeInPlace();
    struct stat written = {};
    if (fsync(fd) != 0 || fstat(fd, &written) != 0)
        return failed(error, SystemError(errno), true);
    if (lastLook && !lastLook(false)) {
        error.Abandoned = true;
        return std::nullopt;
    }
    if (!temp.RenameOver(target)) {
        // A sticky directory keeps others' files from being replaced.
        if (old && (errno == EPERM || errno == EACCES))
            return writeInPlace();
        return failed(error, SystemError(errno), true);
    }
    syncDirectory(directoryOf(target));
    // The old file, of one name, is gone: what a killed save left of it
    // would only be offered to be put back over this one.
    if (old)
        ForgetUnfinishedWrites(target, oldFd);
    // The rename moved the file's change time: the stamp after it is the
    // one that is ours, unless another program wrote meanwhile.
    struct stat renamed = {};
    if (fstat(fd, &renamed) == 0 && SameSizeAndTime(StampOf(renamed), StampOf(written)))
        return StampOf(renamed);
    return StampOf(written);
}

// Writes `bytes` over the file itself, open as `fd` (`old` describes it),
// its old contents kept aside first. The new bytes go over the old ones
// before the file is cut to their length, so that it is never empty on the
// way; the mode bits that the write clears come back after it.
std::optional<TFileStamp> writeInPlace(int fd, const QByteArray &target, const struct stat &old,
                                       QByteArrayView bytes, const TLastLook &lastLook,
                                       TFileError &error)
{
    TOldContents kept;
    QString why;
    if (!kept.Make(fd, target, old, bytes, why))
        return failed(error,
                      QCoreApplication::translate("Files",
                                                  "It can only be written in place, and its "
                                                  "old contents could not be kept aside first: "
                                                  "%1")
                          .arg(why),
                      false);
    if (lastLook && !lastLook(true)) {
        error.Abandoned = true;
        return std::nullopt;
    }
    struct stat written = {};
    if (kept.Write(fd, bytes) && ftruncate(fd, off_t(bytes.size())) == 0) {
        RestoreMode(fd, old.st_mode);
        if (fsync(fd) == 0 && fstat(fd, &written) == 0) {
            ForgetUnfinishedWrites(target, fd);
            return StampOf(written);
        }
    }
    const QString failure = SystemError(errno);
    if (kept.PutBack(fd))
        return failed(error,
                      failure + QCoreApplication::translate(
                                    "Files", "\nIt was being written in place; its old "
                                             "contents have been put back."),
                      true);
    return failed(error,
                  failure + QCoreApplication::translate(
                                "Files", "\nIt was being written in place, and its old "
                                         "contents could not be put back (%1). They are "
                                         "kept in %2")
                                .arg(SystemError(errno), kept.Path()),
                  true);
}

} // namespace

bool WriteAll(int fd, QByteArrayView bytes, qint64 offset)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written =
            pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), offset + done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

std::optional<TFileStamp> WriteFileContents(const QString &path, QByteArrayView bytes,
                                            TFileError *error, const TLastLook &lastLook)
{
    TFileError ignored;
    TFileError &why = error ? *error : ignored;
    why = TFileError();
    const std::optional<QByteArray> target = followLinks(native(path), why);
    if (!target)
        return std::nullopt;
    struct stat old = {};
    bool inPlace = false;
    if (lstat(target->constData(), &old) != 0) {
        if (errno != ENOENT)
            return failed(why, SystemError(errno), false);
        return replace(*target, nullptr, -1, bytes, lastLook, inPlace, why);
    }
    // Only regular files: a FIFO or a device would be replaced by one.
    if (!S_ISREG(old.st_mode))
        return failed(why, NotRegularFile(), false);
    // Opened for reading too, for its attributes and for a copy of its old
    // contents; without blocking should it have been swapped for a FIFO.
    const TFileDescriptor file(
        ::open(target->constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file || fstat(file.Get(), &old) != 0)
        return failed(why, SystemError(errno), false);
    if (!S_ISREG(old.st_mode))
        return failed(why, NotRegularFile(), false);
    if (plantedByAnotherUser(*target, old))
        return failed(why,
                      QCoreApplication::translate(
                          "Files", "%1 belongs to another user and is in a directory that "
                                   "everyone can write to; it is not written.")
                          .arg(shown(*target)),
                      false);
    // A file with other names keeps them only when written in place.
    if (old.st_nlink == 1) {
        const auto stamp = replace(*target, &old, file.Get(), bytes, lastLook, inPlace, why);
        if (!inPlace)
            return stamp;
    }
    return writeInPlace(file.Get(), *target, old, bytes, lastLook, why);
}
