/*
 * Settles where the copies of one user meet and how they take turns at starting. The directory is
 * made when needed and is handed out only after its ownership and mode have been checked; an empty
 * path stands for failure, and the start lock then stays unheld. Qt's warning about the missing
 * variable is filtered only once that directory is usable.
 */
#include "services/RuntimeDirectory.h"

#include "services/ChannelMessage.h"
#include "system/FileNames.h"
#include "system/PrivateDirectory.h"
#include "system/Termination.h"

#include <QDeadlineTimer>
#include <QDir>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A directory of ours that nobody else can write to.
bool privateDirectory(const QString &path)
{
    // lstat looks at the name itself, so a symbolic link is not followed to the directory it
    // points to.
    struct stat info = {};
    return lstat(EncodeFileName(path).constData(), &info) == 0 && IsPrivateDirectory(info);
}

} // namespace

QString RegistryDirectory()
{
    const QString base = DecodeFileName(qgetenv("XDG_RUNTIME_DIR"));
    QString path;
    if (!base.isEmpty() && privateDirectory(base))
        path = base + QStringLiteral("/tovik");
    else
        path = QDir::tempPath() + QStringLiteral("/tovik-%1").arg(geteuid());
    // The result is not looked at, since the directory often exists already; the check below
    // decides in either case.
    mkdir(EncodeFileName(path).constData(), 0700);
    return privateDirectory(path) ? path : QString();
}

namespace {

// The handler that was there before ours; being set also marks the filter as installed, so a
// second call cannot make it forward to itself.
QtMessageHandler nextHandler = nullptr;

void withoutRuntimeDirectoryWarning(QtMsgType type, const QMessageLogContext &context,
                                    const QString &message)
{
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    nextHandler(type, context, message);
}

} // namespace

void QuietMissingRuntimeDirectoryWarning()
{
    if (!nextHandler && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") &&
        !RegistryDirectory().isEmpty())
        nextHandler = qInstallMessageHandler(withoutRuntimeDirectoryWarning);
}

TStartLock::TStartLock(const QString &directory)
{
    if (directory.isEmpty())
        return;
    m_fd.Reset(open(EncodeFileName(directory + QStringLiteral("/start.lock")).constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!m_fd)
        return;
    // A lock cannot be polled for: it is tried again every few milliseconds.
    constexpr int RetryMs = 10;
    const QDeadlineTimer deadline(ReplyTimeoutMs());
    pollfd endRequest{EndRequestDescriptor(), POLLIN, 0};
    // Only EWOULDBLOCK, the lock being held elsewhere, is worth another try; other errors leave
    // m_held false. The poll serves as a sleep of at most 10 ms that a request to end cuts short.
    while (!(m_held = flock(m_fd.Get(), LOCK_EX | LOCK_NB) == 0) && errno == EWOULDBLOCK &&
           !deadline.hasExpired() && !EndRequested())
        poll(&endRequest, endRequest.fd >= 0 ? 1 : 0,
             int(qMin<qint64>(RetryMs, deadline.remainingTime())));
}

TStartLock::~TStartLock() = default;
