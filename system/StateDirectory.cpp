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
    if (!base.startsWith('/')) {
        base = qgetenv("HOME");
        if (base.isEmpty())
            base = EncodeFileName(QDir::homePath());
        base += "/.local/state";
    }
    return base + "/tovik";
}

// Opens the private state directory, making what is missing of it with
// mode 0700; `error` says what is wrong when it cannot be used.
TFileDescriptor openStateDirectory(const QByteArray &path, QString *error)
{
    const QString shown = DisplayFileName(DecodeFileName(path));
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        mkdir(path.left(slash).constData(), 0700);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        Failed(error, QStringLiteral("%1: %2").arg(shown, SystemError()));
        return TFileDescriptor();
    }
    TFileDescriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info = {};
    if (!fd || fstat(fd.Get(), &info) != 0) {
        Failed(error, QStringLiteral("%1: %2").arg(shown, SystemError()));
        return TFileDescriptor();
    }
    if (!IsPrivateDirectory(info)) {
        Failed(error, QCoreApplication::translate(
                          "Files", "%1 is not private: another user owns it or can write to it.")
                          .arg(shown));
        return TFileDescriptor();
    }
    return fd;
}

} // namespace

QString PrivateStateDirectory(const QString &below, QString *error, bool make)
{
    QByteArray path = stateDirectoryPath();
    if (!below.isEmpty())
        path += '/' + EncodeFileName(below);
    struct stat info = {};
    if (!make && lstat(path.constData(), &info) != 0 && errno == ENOENT)
        return {};
    return openStateDirectory(path, error) ? DecodeFileName(path) : QString();
}
