/*
 * Works out the path of the state directory from the environment, makes what is missing of it, and
 * checks the result through an open descriptor. Callers get the path only when that check passes;
 * the descriptor serves the check alone and is not handed on.
 */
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

// Opens the private state directory, making what is missing of it with
// mode 0700; `why` says what is wrong when it cannot be used.
TFileDescriptor openStateDirectory(const QByteArray &path, QString &why)
{
    // Makes the parents from the top down: for /a/b/tovik first /a, then /a/b. Failures are
    // ignored, since most often the parent exists; a real one shows up in the mkdir below.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        mkdir(path.left(slash).constData(), 0700);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        why =
            QStringLiteral("%1: %2").arg(DisplayFileName(DecodeFileName(path)), SystemError(errno));
        return TFileDescriptor();
    }
    // EEXIST above may mean a plain file or a symbolic link: O_DIRECTORY and O_NOFOLLOW refuse
    // these.
    TFileDescriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info = {};
    if (!fd || fstat(fd.Get(), &info) != 0) {
        why =
            QStringLiteral("%1: %2").arg(DisplayFileName(DecodeFileName(path)), SystemError(errno));
        return TFileDescriptor();
    }
    if (!IsPrivateDirectory(info)) {
        why = QCoreApplication::translate(
                  "Files", "%1 is not private: another user owns it or can write to it.")
                  .arg(DisplayFileName(DecodeFileName(path)));
        return TFileDescriptor();
    }
    return fd;
}

} // namespace

QString PrivateStateDirectory(const QString &below, QString *why, bool make)
{
    QByteArray path = stateDirectoryPath();
    if (!below.isEmpty())
        path += '/' + EncodeFileName(below);
    struct stat info = {};
    // Only ENOENT ends here quietly; other errors go on to get a reason.
    if (!make && lstat(path.constData(), &info) != 0 && errno == ENOENT)
        return {};
    QString reason;
    if (openStateDirectory(path, reason))
        return DecodeFileName(path);
    if (why)
        *why = reason;
    return {};
}
