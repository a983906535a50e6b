#include "system/StateDirectory.h"

#include "system/FileDescriptor.h"
#include "system/FileNames.h"
#include "system/PrivateDirectory.h"
#include "system/SystemError.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray stateDirectoryPath()
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    // An unset, empty or relative XDG_STATE_HOME is passed over.
    if (!base.startsWith('/')) {
        base = qgetenv("HOME");
        if (base.isEmpty())
            base = EncodeFileName(QDir::homePath());
        base += "/.local/state";
    }
    return base + "/tovik";
}

QString shown(const QByteArray &path)
{
    return DisplayFileName(DecodeFileName(path));
}

// Why the node at `path` that `info` describes (not followed, if a link) is
// no place for private state; empty when it is one.
QString untrusted(const QByteArray &path, const struct stat &info)
{
    if (S_ISLNK(info.st_mode))
        return QCoreApplication::translate(
                   "Files", "%1 is a symbolic link: it must be a folder of the user's own.")
            .arg(shown(path));
    if (!S_ISDIR(info.st_mode))
        return QCoreApplication::translate("Files", "%1 is not a folder.").arg(shown(path));
    if (!OwnedByThisUser(info))
        return QCoreApplication::translate("Files",
                                           "%1 is not private: it belongs to another user.")
            .arg(shown(path));
    if (!IsPrivateDirectory(info))
        return QCoreApplication::translate(
                   "Files", "%1 is not private: other users can write to it (mode %2).")
            .arg(shown(path), QString::number(info.st_mode & 07777, 8).rightJustified(4, u'0'));
    return {};
}

// Opens the directory at `path`, made with mode 0700 when missing, if it is
// a private folder of the user's own; `error` says what is wrong when not.
TFileDescriptor openPrivate(const QByteArray &path, QString *error)
{
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        Failed(error, QStringLiteral("%1: %2").arg(shown(path), SystemError()));
        return TFileDescriptor();
    }
    TFileDescriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int opened = errno;
    struct stat info = {};
    if (fd ? fstat(fd.Get(), &info) != 0 : lstat(path.constData(), &info) != 0) {
        Failed(error, QStringLiteral("%1: %2").arg(shown(path), SystemError(fd ? errno : opened)));
        return TFileDescriptor();
    }
    if (const QString why = untrusted(path, info); !why.isEmpty()) {
        Failed(error, why);
        return TFileDescriptor();
    }
    if (!fd)
        Failed(error, QStringLiteral("%1: %2").arg(shown(path), SystemError(opened)));
    return fd;
}

// Opens the private state directory `base` + `below`, making what is
// missing of it; the state directory itself and the one below it must each
// be a private folder of the user's own. `error` says what is wrong when
// not.
TFileDescriptor openStateDirectory(const QByteArray &base, const QByteArray &below, QString *error)
{
    for (qsizetype slash = base.indexOf('/', 1); slash > 0; slash = base.indexOf('/', slash + 1))
        mkdir(base.left(slash).constData(), 0700);
    TFileDescriptor fd = openPrivate(base, error);
    if (fd && !below.isEmpty())
        fd = openPrivate(base + '/' + below, error);
    return fd;
}

} // namespace

QString PrivateStateDirectory(const QString &below, QString *error, bool make)
{
    const QByteArray base = stateDirectoryPath();
    const QByteArray under = EncodeFileName(below);
    const QByteArray path = under.isEmpty() ? base : base + '/' + under;
    struct stat info = {};
    if (!make && lstat(path.constData(), &info) != 0 && errno == ENOENT)
        return {};
    return openStateDirectory(base, under, error) ? DecodeFileName(path) : QString();
}
