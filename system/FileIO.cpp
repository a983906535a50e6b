#include "system/FileIO.h"

#include "system/FileDescriptor.h"
#include "system/FileNames.h"
#include "system/InPlaceWrites.h"
#include "system/LinkChain.h"
#include "system/Log.h"
#include "system/SystemError.h"
#include "system/TemporaryFile.h"

#include <QCoreApplication>
#include <QList>

#include <cerrno>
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

// How one save goes: the file it writes (`Target`, its links followed), and
// where the caller hears why it failed.
struct TSave
{
    QByteArray Target;
    QByteArrayView Bytes;
    const TLastLook &LastLook;
    QString *Error;
    bool *WhileWriting;

    std::nullopt_t Fail(const QString &reason, bool writing) const
    {
        Failed(Error, reason);
        if (WhileWriting)
            *WhileWriting = writing;
        return std::nullopt;
    }
    // The last look at the file before the new bytes take its place.
    bool GoOn(bool inPlace) const { return !LastLook || LastLook(inPlace); }
};

// Writes the new bytes to a new file beside the target and renames it over
// the old file (`old`, open as `oldFd`; none for a new file). Returns
// nothing, with the old file untouched and `inPlace` set, where the new
// file cannot be given the old one's owner, group or attributes or cannot
// take its place: it must then be written in place; nothing, with the
// reason given, when it fails.
std::optional<TFileStamp> replace(const TSave &save, const struct stat *old, int oldFd,
                                  bool &inPlace)
{
    inPlace = false;
    const auto writeInPlace = [&inPlace] {
        inPlace = true;
        return std::nullopt;
    };
    const auto [directory, name] = SplitPath(save.Target);
    const TFileDescriptor directoryFd(
        ::open(directory.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    TTemporaryFile temp;
    QString why;
    // An old file's contents stay private to its owner until the new file
    // has its mode.
    if (!directoryFd || !temp.Create(directoryFd.Get(), name, old ? 0600 : 0666, &why)) {
        if (old && (errno == EACCES || errno == EPERM))
            return writeInPlace();
        return save.Fail(directoryFd ? why : SystemError(), false);
    }
    const int fd = temp.Fd();
    struct stat made = {};
    if (fstat(fd, &made) != 0)
        qCWarning(TovikLog, "new file for %s not looked at, its owner given anyway: %s",
                  save.Target.constData(), qUtf8Printable(SystemError()));
    if (old && (made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        fchown(fd, old->st_uid, old->st_gid) != 0)
        return writeInPlace();
    if (!WriteAll(fd, save.Bytes, 0, &why))
        return save.Fail(why, true);
    // After the write, which clears the set-user-ID and set-group-ID bits.
    if (old && (fchmod(fd, old->st_mode & 07777) != 0 || !copyAttributes(oldFd, fd)))
        return writeInPlace();
    struct stat written = {};
    if (fsync(fd) != 0 || fstat(fd, &written) != 0)
        return save.Fail(SystemError(), true);
    if (!save.GoOn(false))
        return std::nullopt;
    if (!temp.RenameOver(&why)) {
        // A sticky directory keeps others' files from being replaced.
        if (old && (errno == EPERM || errno == EACCES))
            return writeInPlace();
        return save.Fail(why, true);
    }
    // The old file, of one name, is gone: what a killed save left of it
    // would only be offered to be put back over this one.
    if (old)
        ForgetUnfinishedWrites(save.Target, oldFd);
    // The rename moved the file's change time: the stamp after it is the
    // one that is ours, unless another program wrote meanwhile.
    struct stat renamed = {};
    if (fstat(fd, &renamed) == 0 && SameSizeAndTime(StampOf(renamed), StampOf(written)))
        return StampOf(renamed);
    return StampOf(written);
}

// Puts the old contents that `kept` holds back over the file open as `fd`,
// after its write in place failed for `failure`; says so, and gives nothing.
std::nullopt_t putBack(const TSave &save, TOldContents &kept, int fd, const QString &failure)
{
    QString why;
    if (kept.PutBack(fd, &why))
        return save.Fail(failure + QCoreApplication::translate(
                                       "Files", "\nIt was being written in place; its old "
                                                "contents have been put back."),
                         true);
    return save.Fail(failure + QCoreApplication::translate(
                                   "Files", "\nIt was being written in place, and its old "
                                            "contents could not be put back (%1). They are "
                                            "kept in %2")
                                   .arg(why, kept.Path()),
                     true);
}

// Writes the new bytes over the file itself, open as `fd` (`old` describes
// it), its old contents kept aside first. The new bytes go over the old
// ones before the file is cut to their length, so that it is never empty on
// the way; the mode bits that the write clears come back after it.
std::optional<TFileStamp> writeInPlace(const TSave &save, int fd, const struct stat &old)
{
    TOldContents kept;
    QString why;
    if (!kept.Make(fd, save.Target, old, save.Bytes, &why))
        return save.Fail(QCoreApplication::translate("Files",
                                                     "It can only be written in place, and its "
                                                     "old contents could not be kept aside "
                                                     "first: %1")
                             .arg(why),
                         false);
    if (!save.GoOn(true))
        return std::nullopt;
    struct stat written = {};
    QString failure;
    if (kept.Write(fd, save.Bytes, &failure)) {
        if (ftruncate(fd, off_t(save.Bytes.size())) != 0)
            return putBack(save, kept, fd, SystemError());
        RestoreMode(fd, old.st_mode);
        if (fsync(fd) == 0 && fstat(fd, &written) == 0) {
            ForgetUnfinishedWrites(save.Target, fd);
            return StampOf(written);
        }
        failure = SystemError();
    }
    return putBack(save, kept, fd, failure);
}

} // namespace

bool WriteAll(int fd, QByteArrayView bytes, qint64 offset, QString *error)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written =
            pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), offset + done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Failed(error, SystemError());
        done += written;
    }
    return true;
}

std::optional<TFileStamp> WriteFileContents(const QString &path, QByteArrayView bytes,
                                            QString *error, const TLastLook &lastLook,
                                            bool *whileWriting)
{
    if (whileWriting)
        *whileWriting = false;
    QByteArrayList places;
    if (!FollowLinks(native(path), &places, error))
        return std::nullopt;
    const TSave save{places.last(), bytes, lastLook, error, whileWriting};
    struct stat old = {};
    bool inPlace = false;
    if (lstat(save.Target.constData(), &old) != 0) {
        if (errno != ENOENT)
            return save.Fail(SystemError(), false);
        return replace(save, nullptr, -1, inPlace);
    }
    // Only regular files: a FIFO or a device would be replaced by one.
    if (!S_ISREG(old.st_mode))
        return save.Fail(NotRegularFile(), false);
    // Opened for reading too, for its attributes and for a copy of its old
    // contents; without blocking should it have been swapped for a FIFO.
    const TFileDescriptor file(
        ::open(save.Target.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file || fstat(file.Get(), &old) != 0)
        return save.Fail(SystemError(), false);
    if (!S_ISREG(old.st_mode))
        return save.Fail(NotRegularFile(), false);
    if (PlantedByAnotherUser(save.Target, old))
        return save.Fail(QCoreApplication::translate(
                             "Files", "%1 belongs to another user and is in a directory that "
                                      "everyone can write to; it is not written.")
                             .arg(shown(save.Target)),
                         false);
    // A file with other names keeps them only when written in place.
    if (old.st_nlink == 1) {
        const auto stamp = replace(save, &old, file.Get(), inPlace);
        if (!inPlace)
            return stamp;
    }
    return writeInPlace(save, file.Get(), old);
}
