/*
 * Finds the recovery files that ended copies left in the recovery directory, decodes them and
 * lists them in order, with a reason for those that cannot be used. An object exists only once
 * Open has the directory open, and names are then resolved through that descriptor. Files also
 * deletes half-written leftovers but takes no lock itself, so a caller that must be the only one
 * recovering calls Claim first. SetAside renames a file so that later listings pass over it.
 */
#include "services/LeftBehind.h"

#include "services/RecoveryFiles.h"
#include "system/FileDescriptor.h"
#include "system/FileNames.h"
#include "system/Log.h"
#include "system/PrivateDirectory.h"
#include "system/StateDirectory.h"
#include "system/SystemError.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace {

const QString Unreadable = QStringLiteral(".unreadable");

// The copy's tag in a recovery file's name "<tag>-<serial>.recovery".
QStringView tagOf(QStringView name)
{
    // The last dash is the separator, so a tag may hold dashes itself: "a-b-7.recovery" gives
    // "a-b". A name without a dash gives an empty tag.
    const qsizetype serial = name.lastIndexOf(QLatin1Char('-'));
    return serial < 0 ? QStringView() : name.first(serial);
}

// Reads a file of the directory whole, without following a link or waiting
// on a FIFO; none, with the reason, when it is not a private regular file.
std::optional<QByteArray> readPrivateFile(int directoryFd, const QString &name, QString *error)
{
    const TFileDescriptor fd(openat(directoryFd, EncodeFileName(name).constData(),
                                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        Failed(error, errno == ELOOP
                          ? QCoreApplication::translate("Journal", "it is a symbolic link")
                          : QCoreApplication::translate("Journal", "it cannot be opened: %1")
                                .arg(SystemError()));
        return std::nullopt;
    }
    const auto refuse = [error](const QString &reason) {
        Failed(error, reason);
        return std::nullopt;
    };
    struct stat info = {};
    // Asked of the open descriptor, not the name, so the file checked is the one read even if the
    // name is replaced meanwhile.
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return refuse(QCoreApplication::translate("Journal", "it is not a regular file"));
    if (!OwnedByThisUser(info))
        return refuse(QCoreApplication::translate("Journal", "it belongs to another user"));
    // Tested before the buffer is allocated, so the file's size cannot demand more memory than
    // this bound.
    if (info.st_size > MaxRecoveryText + 8 * MaxRecoveryName)
        return refuse(QCoreApplication::translate("Journal", "it is too large"));
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // A read may return less than asked or be interrupted, so it repeats until the size found
    // above is reached. A file that shrank meanwhile ends the loop early, and the buffer is cut to
    // what came.
    while (done < bytes.size()) {
        const ssize_t got = read(fd.Get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(
                QCoreApplication::translate("Journal", "it cannot be read: %1").arg(SystemError()));
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

} // namespace

std::unique_ptr<TLeftBehind> TLeftBehind::Open(QString *error)
{
    // A missing directory is not made here: with the last argument false this only looks for one.
    const QString directory =
        PrivateStateDirectory(QLatin1String(RecoveryDirectoryName), error, false);
    if (directory.isEmpty())
        return nullptr;
    TFileDescriptor fd(open(EncodeFileName(directory).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        Failed(error, QStringLiteral("%1: %2").arg(DisplayFileName(directory), SystemError()));
        return nullptr;
    }
    return std::unique_ptr<TLeftBehind>(new TLeftBehind(directory, std::move(fd)));
}

TLeftBehind::~TLeftBehind() = default;

bool TLeftBehind::Claim()
{
    // The lock belongs to this separately opened descriptor, so a second TLeftBehind is refused
    // even within the same process. Calling again on the same object succeeds while the lock is
    // held, and after a refusal it simply tries once more.
    if (!m_claim)
        m_claim.Reset(open(EncodeFileName(m_directory).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return m_claim && flock(m_claim.Get(), LOCK_EX | LOCK_NB) == 0;
}

QList<TRecoveryFile> TLeftBehind::Files()
{
    QList<TRecoveryFile> files;
    QStringList names;
    for (const QByteArray &name : DirectoryEntries(m_fd.Get()))
        names.append(DecodeFileName(name));
    // Gives files without a readable record a fixed order, which the stable sort below preserves.
    names.sort();
    for (const QString &name : std::as_const(names)) {
        // "<tag>-<serial>.recovery.tmp" or, hidden with random letters,
        // ".<tag>-<serial>.recovery.<letters>.tmp" (see TTemporaryFile).
        if (name.endsWith(HalfWrittenSuffix) && name.contains(RecoverySuffix)) {
            // For ".T-7.recovery.xy.tmp" the cut before the suffix leaves ".T-7", mid(1) drops the
            // dot and the tag is "T"; without a leading dot, mid(0) drops nothing. While that copy
            // runs, its file may still be in the making and stays.
            if (!TCopyId::TagIsRunning(tagOf(name.first(name.indexOf(RecoverySuffix))
                                                 .mid(name.startsWith(QLatin1Char('.'))))))
                if (unlinkat(m_fd.Get(), EncodeFileName(name).constData(), 0) != 0)
                    qCWarning(TovikLog, "half-written recovery file %s not removed: %s",
                              qUtf8Printable(name), qUtf8Printable(SystemError()));
            continue;
        }
        // This also passes over files that SetAside has renamed, as they end in another suffix.
        if (!name.endsWith(RecoverySuffix))
            continue;
        // A file that fails to read or decode is still listed, without a Record and with the
        // reason in Problem.
        TRecoveryFile file{name, std::nullopt, {}};
        if (const std::optional<QByteArray> bytes =
                readPrivateFile(m_fd.Get(), name, &file.Problem))
            file.Record = DecodeRecovery(*bytes, &file.Problem);
        // A running copy still needs its own file. An undecodable one names no writer, so it is
        // listed whoever wrote it.
        if (file.Record && file.Record->Writer.IsRunning())
            continue;
        files.append(file);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const TRecoveryFile &a, const TRecoveryFile &b) {
                         // Files with a record come first. Two without one compare as equal, which
                         // keeps them in name order.
                         if (!a.Record || !b.Record)
                             return bool(a.Record) > bool(b.Record);
                         const auto key = [](const TRecoveryRecord &r) {
                             // Orders by the writer's start, then by process to separate copies
                             // started at the same moment, then by serial within one copy.
                             return std::tuple(r.Writer.Started, r.Writer.Process, r.Serial);
                         };
                         return key(*a.Record) < key(*b.Record);
                     });
    return files;
}

QString TLeftBehind::AsideName(const QString &name)
{
    return name + Unreadable;
}

bool TLeftBehind::SetAside(const QString &name, QString *error)
{
    // The content stays as it is, only the name changes: "T-7.recovery" becomes
    // "T-7.recovery.unreadable". A file already bearing that name is replaced.
    if (renameat(m_fd.Get(), EncodeFileName(name).constData(), m_fd.Get(),
                 EncodeFileName(AsideName(name)).constData()) == 0)
        return true;
    return Failed(error, SystemError());
}
