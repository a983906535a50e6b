/*
 * Keeps a file's old bytes while the file is overwritten in place, so that a write cut off halfway
 * can be undone. Make stores a copy of the old contents in the state directory and then a record
 * that names the file, the copy and the new contents' size and hash. The same program restores
 * through TOldContents, whose destructor removes both files unless restoring failed. A later run
 * calls Find, which clears away what ended programs left, except the writes that may have damaged
 * their file; these are offered for PutBack and Remove. Find and ForgetUnfinishedWrites work under
 * a lock on the directory; Make relies on the running program's tag in its file names instead.
 */
#include "system/InPlaceWrites.h"

#include "system/CopyId.h"
#include "system/FileDescriptor.h"
#include "system/FileIO.h"
#include "system/FileNames.h"
#include "system/Log.h"
#include "system/PrivateDirectory.h"
#include "system/StateDirectory.h"
#include "system/SystemError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char RecordMagic[] = "TOVIK-IN-PLACE";
constexpr quint32 RecordVersion = 1;
constexpr char RecordSuffix[] = ".inplace";
constexpr char CopySuffix[] = ".old";
// A larger record file is refused before a buffer is allocated for it.
constexpr qint64 MaxRecord = 64 << 10;
constexpr qsizetype Chunk = 1 << 20;

// What the record of one write in place says.
struct TRecord
{
    TCopyId Writer;
    TUnfinishedWrite Write;
    // A file that matches both this size and this hash counts as completely written.
    qint64 NewSize = 0;
    QByteArray NewHash;
};

QByteArray encode(const TRecord &record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    const TUnfinishedWrite &write = record.Write;
    // The order and types here are the file format: decode reads the same fields in the same
    // order, so a change to either needs a new RecordVersion.
    out << QByteArray(RecordMagic) << RecordVersion << record.Writer.Boot << record.Writer.Process
        << record.Writer.Started << write.Target << write.Device << write.Inode
        << quint32(write.Mode) << write.OldSize << write.Copy << record.NewSize << record.NewHash;
    return bytes;
}

std::optional<TRecord> decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray magic;
    quint32 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != RecordMagic || version != RecordVersion)
        return std::nullopt;
    TRecord record;
    TUnfinishedWrite &write = record.Write;
    quint32 mode = 0;
    in >> record.Writer.Boot >> record.Writer.Process >> record.Writer.Started >> write.Target >>
        write.Device >> write.Inode >> mode >> write.OldSize >> write.Copy >> record.NewSize >>
        record.NewHash;
    write.Mode = mode;
    // A record counts whole or not at all, so bytes left over reject it too. The copy's name must
    // be a bare one, as it is later opened and unlinked relative to the state directory, and a
    // null byte would cut either name short in a system call.
    if (in.status() != QDataStream::Ok || !in.atEnd() || !write.Target.startsWith('/') ||
        write.Target.contains('\0') || !write.Copy.endsWith(CopySuffix) ||
        write.Copy.contains('/') || write.Copy.contains('\0') || write.OldSize < 0)
        return std::nullopt;
    return record;
}

// Copies what `from` holds, from its start to its end, over the start of
// `to`; returns the number of bytes copied, -1 (errno set) on failure.
qint64 copyContents(int from, int to)
{
    QByteArray buffer(Chunk, Qt::Uninitialized);
    for (qint64 done = 0;;) {
        // Reading at an explicit offset leaves the descriptor's own position alone, and after a
        // short read the next round goes on where that one ended. Bytes of `to` beyond the copied
        // ones stay, so callers that restore a file cut it with ftruncate afterwards.
        const ssize_t got = pread(from, buffer.data(), size_t(buffer.size()), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            return done;
        if (!WriteAll(to, QByteArrayView(buffer.constData(), got), done))
            return -1;
        done += got;
    }
}

// Calls `take` with what `fd` holds, piece by piece; false when a read fails.
template <typename Take> bool readPieces(int fd, Take take)
{
    QByteArray buffer(Chunk, Qt::Uninitialized);
    for (qint64 done = 0;;) {
        const ssize_t got = pread(fd, buffer.data(), size_t(buffer.size()), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        // Stopping early at the wish of `take` is not a failure; the caller keeps its own verdict,
        // as sameBytes does in `same`.
        if (!take(QByteArrayView(buffer.constData(), got), done))
            return true;
        done += got;
    }
}

QByteArray hashOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
}

QByteArray hashOfFile(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    // A failed read gives an empty array, which equals no 32-byte hash.
    if (!readPieces(fd, [&hash](QByteArrayView piece, qint64) {
            hash.addData(piece);
            return true;
        }))
        return {};
    return hash.result();
}

// True when the two files hold the same bytes.
bool sameBytes(int a, int b)
{
    struct stat infoA = {};
    struct stat infoB = {};
    if (fstat(a, &infoA) != 0 || fstat(b, &infoB) != 0 || infoA.st_size != infoB.st_size)
        return false;
    bool same = true;
    QByteArray other(Chunk, Qt::Uninitialized);
    const bool read = readPieces(a, [&](QByteArrayView piece, qint64 at) {
        // A short read from `b` counts as a difference, as does a failed one.
        same = pread(b, other.data(), size_t(piece.size()), at) == piece.size() &&
               piece == QByteArrayView(other.constData(), piece.size());
        return same;
    });
    return read && same;
}

// The copy of the program that wrote a record or a copy, from the start of
// its name; empty when the name is not one that this unit made.
QString tagOf(const QByteArray &name)
{
    // The tag is what stands before the first dot: three parts joined by dashes, the last two of
    // them numbers. So ab-12-34.k9.notes.old gives ab-12-34, while notes-12.old has two parts and
    // gives nothing, which makes the callers leave that file alone.
    const QString tag = QString::fromLatin1(name.left(name.indexOf('.')));
    const QStringList parts = tag.split(QLatin1Char('-'));
    bool pid = false;
    bool started = false;
    if (parts.size() != 3 || parts[0].isEmpty() || (parts[1].toLongLong(&pid), !pid) ||
        (parts[2].toULongLong(&started), !started))
        return {};
    return tag;
}

std::optional<TRecord> readRecord(int directory, const QByteArray &name)
{
    const TFileDescriptor fd(
        openat(directory, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info = {};
    // The checks are made on the open descriptor, so they hold for the very file that is read
    // next.
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !OwnedByThisUser(info) ||
        info.st_size > MaxRecord)
        return std::nullopt;
    QByteArray bytes(info.st_size, Qt::Uninitialized);
    if (pread(fd.Get(), bytes.data(), size_t(bytes.size()), 0) != bytes.size())
        return std::nullopt;
    return decode(bytes);
}

// Opens the file a record names, when it is still that file.
TFileDescriptor openTarget(const TUnfinishedWrite &write, int flags)
{
    // O_NONBLOCK keeps the open from waiting should the name belong to a FIFO by now.
    TFileDescriptor fd(
        ::open(write.Target.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info = {};
    // The path alone proves nothing, since a file replaced by a rename has the same path and
    // another inode.
    if (fd && fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
        quint64(info.st_dev) == write.Device && quint64(info.st_ino) == write.Inode)
        return fd;
    if (fd) {
        fd.Reset();
        // Set after the descriptor is closed, so that closing cannot overwrite it. PutBack tells
        // this case by errno 0 from an open that failed with a reason of its own.
        errno = 0; // there, but another file
    }
    return TFileDescriptor();
}

// True when the file that a record names holds neither its old contents
// (the write had not begun) nor all of its new ones (it had finished).
bool mayBeDamaged(const TRecord &record, int directory)
{
    const TFileDescriptor copy(
        openat(directory, record.Write.Copy.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat kept = {};
    // Without a copy of the full old size there is nothing to put back.
    if (!copy || fstat(copy.Get(), &kept) != 0 || kept.st_size != record.Write.OldSize)
        return false;
    const TFileDescriptor file(openTarget(record.Write, O_RDONLY));
    struct stat info = {};
    if (!file || fstat(file.Get(), &info) != 0)
        return false;
    // The size is compared first, which saves hashing a file that cannot match. With 100 old bytes
    // and 40 new ones, a file still 100 bytes long skips the hash and counts as damaged once a
    // byte differs from the copy.
    if (info.st_size == record.NewSize && hashOfFile(file.Get()) == record.NewHash)
        return false;
    return !sameBytes(file.Get(), copy.Get());
}

} // namespace

void RestoreMode(int fd, unsigned mode)
{
    // Writing to a file can clear its set-user-ID and set-group-ID bits, so these are compared
    // along with the permissions. A refusal is only logged and does not make the restoring fail.
    struct stat info = {};
    if (fstat(fd, &info) == 0 && (info.st_mode & 07777) != (mode & 07777))
        if (fchmod(fd, mode_t(mode & 07777)) != 0) // refused unless the user owns the file
            qCWarning(TovikLog, "mode %o not restored: %s", mode & 07777,
                      qUtf8Printable(SystemError()));
}

TOldContents::~TOldContents()
{
    // The names are set only for files that Make created, so a Make that failed halfway is cleaned
    // up here too. The record goes first: a stop in between leaves a copy without a record, which
    // Find removes.
    if (!m_stay && m_directory) {
        for (const QByteArray &name : {m_recordName, m_copyName}) {
            if (!name.isEmpty() && unlinkat(m_directory.Get(), name.constData(), 0) != 0)
                qCWarning(TovikLog, "%s not removed from the state directory: %s", name.constData(),
                          qUtf8Printable(SystemError()));
        }
    }
}

// To be called before the file's first byte changes, with `fd` readable and `target` absolute, as
// decode refuses other paths. On success the copy and the record have both been synced to disk.
bool TOldContents::Make(int fd, const QByteArray &target, const struct stat &info,
                        QByteArrayView bytes, QString &why)
{
    const QString directory = PrivateStateDirectory({}, &why);
    if (directory.isEmpty())
        return false;
    m_directoryPath = EncodeFileName(directory);
    m_directory.Reset(
        ::open(m_directoryPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_directory) {
        why = SystemError(errno);
        return false;
    }
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    QByteArray stem;
    // Only a name already taken is worth another try with a new random number; any other error
    // ends the loop with errno kept for the message.
    for (int attempt = 0; !m_copy && attempt < 100; ++attempt) {
        stem = TCopyId::Current().Tag().toLatin1() + '.' +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // The file's name is cut so that the whole fits NAME_MAX: with 255 and a stem of 40 bytes,
        // 255 - 40 - 1 - 4 leaves 210 bytes for it.
        const QByteArray copyName =
            stem + '.' +
            name.left(NAME_MAX - stem.size() - 1 - qsizetype(std::strlen(CopySuffix))) + CopySuffix;
        m_copy.Reset(openat(m_directory.Get(), copyName.constData(),
                            O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (m_copy)
            m_copyName = copyName;
        else if (errno != EEXIST)
            break;
    }
    // The copy is synced before the record is created, so a record does not name a copy that is
    // still being filled. The size kept is the number of bytes really copied, not the one in
    // `info`.
    if (!m_copy || (m_size = copyContents(fd, m_copy.Get())) < 0 || fsync(m_copy.Get()) != 0) {
        why = SystemError(errno);
        return false;
    }
    m_mode = info.st_mode;
    TRecord record;
    record.Writer = TCopyId::Current();
    record.Write = {target,    quint64(info.st_dev), quint64(info.st_ino), m_mode, m_size, {},
                    m_copyName};
    record.NewSize = bytes.size();
    record.NewHash = hashOf(bytes);
    const QByteArray recordName = stem + RecordSuffix;
    const TFileDescriptor file(openat(m_directory.Get(), recordName.constData(),
                                      O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Noted before anything is written, so that the destructor removes the record even when
    // writing it fails.
    if (file)
        m_recordName = recordName;
    // Syncing the directory makes the two new names themselves durable, not just the contents
    // behind them.
    if (!file || !WriteAll(file.Get(), encode(record)) || fsync(file.Get()) != 0 ||
        fsync(m_directory.Get()) != 0) {
        why = SystemError(errno);
        return false;
    }
    return true;
}

bool TOldContents::PutBack(int fd)
{
    // The copy covers the start of the file and ftruncate drops the rest: with 40 old bytes and
    // 100 written, the last 60 go.
    const bool copied = copyContents(m_copy.Get(), fd) == m_size && ftruncate(fd, m_size) == 0;
    int error = errno;
    // The mode is set before the fsync, which then covers it as well. It may change errno, hence
    // the value saved above.
    RestoreMode(fd, m_mode);
    if (copied && fsync(fd) == 0)
        return true;
    if (copied)
        error = errno;
    // The copy may now be the only whole version of the old contents, so the destructor must leave
    // it and its record for a later Find.
    m_stay = true;
    errno = error;
    return false;
}

QString TOldContents::Path() const
{
    return DisplayFileName(DecodeFileName(m_directoryPath + '/' + m_copyName));
}

namespace {

// The state directory (its path in `path`), locked for this copy alone
// while it deals with the unfinished writes there; none when there is none
// or another copy holds it.
TFileDescriptor lockStateDirectory(QByteArray &path)
{
    const QString directory = PrivateStateDirectory({}, nullptr, false);
    if (directory.isEmpty())
        return TFileDescriptor();
    path = EncodeFileName(directory);
    TFileDescriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A lock held elsewhere is not waited for. It lasts while the returned descriptor is open, so
    // callers keep that for as long as they work on the directory.
    if (!fd || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return TFileDescriptor();
    return fd;
}

} // namespace

void ForgetUnfinishedWrites(const struct stat &info)
{
    QByteArray path;
    const TFileDescriptor directoryFd = lockStateDirectory(path);
    if (!directoryFd)
        return;
    const int fd = directoryFd.Get();
    for (const QByteArray &name : DirectoryEntries(fd)) {
        const QString tag = tagOf(name);
        // The name is judged first, which spares opening files that are not records or whose
        // writer still runs.
        if (tag.isEmpty() || !name.endsWith(RecordSuffix) || TCopyId::TagIsRunning(tag))
            continue;
        const std::optional<TRecord> record = readRecord(fd, name);
        // Records are matched by device and inode, so one made under another path of the same file
        // is found too.
        if (!record || record->Writer.IsRunning() || record->Write.Device != quint64(info.st_dev) ||
            record->Write.Inode != quint64(info.st_ino))
            continue;
        unlinkat(fd, name.constData(), 0);
        unlinkat(fd, record->Write.Copy.constData(), 0);
    }
}

std::unique_ptr<TUnfinishedWrites> TUnfinishedWrites::Find()
{
    QByteArray path;
    TFileDescriptor directoryFd = lockStateDirectory(path);
    if (!directoryFd)
        return nullptr;
    // The number is taken now because the next line moves the descriptor, and the lock with it,
    // into the result.
    const int fd = directoryFd.Get();
    std::unique_ptr<TUnfinishedWrites> found(new TUnfinishedWrites(std::move(directoryFd), path));
    const QByteArrayList names = DirectoryEntries(fd);
    // The copies that a record still needs: a running copy's, or one that
    // may be put back.
    QByteArrayList needed;
    // The writes found, each with when its record was made.
    QList<std::pair<qint64, TUnfinishedWrite>> writes;
    for (const QByteArray &name : names) {
        const QString tag = tagOf(name);
        if (tag.isEmpty() || !name.endsWith(RecordSuffix))
            continue;
        std::optional<TRecord> record = readRecord(fd, name);
        if (TCopyId::TagIsRunning(tag) || (record && record->Writer.IsRunning())) {
            // An unreadable record names no copy here; the second pass still spares that copy if
            // its own tag is running.
            if (record)
                needed.append(record->Write.Copy);
            continue;
        }
        if (record && mayBeDamaged(*record, fd)) {
            record->Write.Record = name;
            // Zeroed, so that a record whose time cannot be read sorts first.
            struct stat made = {};
            fstatat(fd, name.constData(), &made, AT_SYMLINK_NOFOLLOW);
            writes.append(
                {qint64(made.st_mtim.tv_sec) * 1000000000 + made.st_mtim.tv_nsec, record->Write});
            needed.append(record->Write.Copy);
            continue;
        }
        // What gets here is unreadable, or names a write that needs no putting back or cannot be
        // put back.
        unlinkat(fd, name.constData(), 0);
    }
    // A second pass, since directory entries come in no useful order and `needed` must be complete
    // first. Make takes no lock, so a running program's copy can be here before its record is; the
    // test of its tag keeps it.
    for (const QByteArray &name : names) {
        const QString tag = tagOf(name);
        if (!tag.isEmpty() && name.endsWith(CopySuffix) && !needed.contains(name) &&
            !TCopyId::TagIsRunning(tag))
            unlinkat(fd, name.constData(), 0);
    }
    // In the order they began: of two saves of one file that were killed,
    // the first one's copy holds what the file was before either.
    std::stable_sort(writes.begin(), writes.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &write : std::as_const(writes))
        found->m_writes.append(write.second);
    // Dropping the object also closes the directory and so ends the lock.
    if (found->m_writes.isEmpty())
        return nullptr;
    return found;
}

TUnfinishedWrites::~TUnfinishedWrites() = default;

// Leaves the record and the copy in place whatever the outcome, so a failed attempt can be
// repeated; Remove discards them.
bool TUnfinishedWrites::PutBack(const TUnfinishedWrite &write, QString &why)
{
    const TFileDescriptor file(openTarget(write, O_RDWR));
    if (!file) {
        why = errno == 0 ? QCoreApplication::translate("Files", "It is another file now.")
                         : SystemError(errno);
        return false;
    }
    const TFileDescriptor copy(
        openat(m_directory.Get(), write.Copy.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const bool done = copy && copyContents(copy.Get(), file.Get()) == write.OldSize &&
                      ftruncate(file.Get(), write.OldSize) == 0;
    const int error = errno;
    RestoreMode(file.Get(), write.Mode);
    if (!done || fsync(file.Get()) != 0) {
        // When the copying failed, the reason is the errno saved before RestoreMode; when only
        // fsync failed, it is the current one.
        why = SystemError(done ? errno : error);
        return false;
    }
    return true;
}

void TUnfinishedWrites::Remove(const TUnfinishedWrite &write)
{
    // Record first, as in the destructor of TOldContents, so that an interruption leaves at most a
    // copy that Find clears away.
    unlinkat(m_directory.Get(), write.Record.constData(), 0);
    unlinkat(m_directory.Get(), write.Copy.constData(), 0);
}

QString TUnfinishedWrites::PathOf(const TUnfinishedWrite &write) const
{
    return DisplayFileName(DecodeFileName(m_path + '/' + write.Copy));
}
