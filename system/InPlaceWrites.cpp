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
#include <QDateTime>
#include <QIODevice>
#include <QRandomGenerator>

#define XXH_INLINE_ALL
#include <xxhash.h>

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
// Version 2 adds the file's birth time and a hash of each block of the new
// bytes; version 1 records are still read.
constexpr quint32 RecordVersion = 2;
constexpr char RecordSuffix[] = ".inplace";
constexpr char CopySuffix[] = ".old";
constexpr qint64 MaxRecord = 256 << 10;
constexpr qsizetype Chunk = 1 << 20;
// The new bytes are hashed in blocks of at least a page (where a killed
// write stops), and as many blocks as the record holds hashes of at most.
constexpr qint64 MinBlock = 4 << 10;
constexpr qint64 MaxBlocks = 16384;
// Where the file system keeps no birth time, a file whose change time is
// this much later than the record's last mark of the write was changed
// after it (the write marks the record before each piece it writes).
constexpr qint64 WriteMarkSlackNs = 2'000'000'000;
constexpr qsizetype WritePiece = 4 << 20;

// Removes `name` from the state directory open as `fd`. What stays is only
// logged: the next look at the directory decides about it again.
void removeEntry(int fd, const QByteArray &name)
{
    if (unlinkat(fd, name.constData(), 0) != 0)
        qCWarning(TovikLog, "%s not removed from the state directory: %s", name.constData(),
                  qUtf8Printable(SystemError()));
}

// What the record of one write in place says.
struct TRecord
{
    quint32 Version = RecordVersion;
    TCopyId Writer;
    TUnfinishedWrite Write;
    qint64 NewSize = 0;
    QByteArray NewHash;
    qint64 BlockSize = 0;
    QList<quint64> BlockHashes; // of the new bytes, block by block; none in version 1
    qint64 MadeNs = 0;          // when it was made; in version 1, its modification time
};

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The birth time of the file open as `fd`; none where the file system
// keeps none.
std::optional<qint64> birthOf(int fd)
{
    struct statx info = {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    return qint64(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
}

qint64 blockSizeFor(qint64 size)
{
    qint64 block = MinBlock;
    while (size / block >= MaxBlocks)
        block *= 2;
    return block;
}

quint64 blockHash(QByteArrayView bytes)
{
    return XXH3_64bits(bytes.data(), size_t(bytes.size()));
}

QList<quint64> blockHashes(QByteArrayView bytes, qint64 block)
{
    QList<quint64> hashes;
    for (qint64 at = 0; at < bytes.size(); at += block)
        hashes.append(blockHash(bytes.sliced(at, qMin(block, bytes.size() - at))));
    return hashes;
}

QByteArray encode(const TRecord &record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    const TUnfinishedWrite &write = record.Write;
    out << QByteArray(RecordMagic) << RecordVersion << record.Writer.Boot << record.Writer.Process
        << record.Writer.Started << write.Target << write.Device << write.Inode
        << quint32(write.Mode) << write.OldSize << write.Copy << record.NewSize << record.NewHash
        << write.BirthNs.has_value() << write.BirthNs.value_or(0) << record.BlockSize
        << record.BlockHashes << record.MadeNs;
    return bytes;
}

std::optional<TRecord> decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray magic;
    TRecord record;
    in >> magic >> record.Version;
    if (in.status() != QDataStream::Ok || magic != RecordMagic || record.Version < 1 ||
        record.Version > RecordVersion)
        return std::nullopt;
    TUnfinishedWrite &write = record.Write;
    quint32 mode = 0;
    in >> record.Writer.Boot >> record.Writer.Process >> record.Writer.Started >> write.Target >>
        write.Device >> write.Inode >> mode >> write.OldSize >> write.Copy >> record.NewSize >>
        record.NewHash;
    write.Mode = mode;
    if (record.Version >= 2) {
        bool born = false;
        qint64 birth = 0;
        in >> born >> birth >> record.BlockSize >> record.BlockHashes >> record.MadeNs;
        if (born)
            write.BirthNs = birth;
        if (record.BlockSize < MinBlock || record.NewSize < 0 ||
            record.BlockHashes.size() != (record.NewSize + record.BlockSize - 1) / record.BlockSize)
            return std::nullopt;
    }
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
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !OwnedByThisUser(info) ||
        info.st_size > MaxRecord)
        return std::nullopt;
    QByteArray bytes(info.st_size, Qt::Uninitialized);
    if (pread(fd.Get(), bytes.data(), size_t(bytes.size()), 0) != bytes.size())
        return std::nullopt;
    std::optional<TRecord> record = decode(bytes);
    if (record)
        record->Write.Record = name;
    return record;
}

// Opens the file at the path a record names, when it is a regular file.
TFileDescriptor openTarget(const TUnfinishedWrite &write, int flags)
{
    TFileDescriptor fd(
        ::open(write.Target.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info = {};
    if (fd && (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        fd.Reset();
        errno = EINVAL;
    }
    return fd;
}

// True when `file` (as `info` describes it) is the very file the record's
// write was writing: the same device and inode, and the same birth time.
// Where the file system keeps none (or an older record does not say), a
// change of the file later than the write's last mark on the record (its
// modification time) tells another program's work or a new file.
bool sameFile(const TRecord &record, int file, const struct stat &info, int directory)
{
    const TUnfinishedWrite &write = record.Write;
    if (quint64(info.st_dev) != write.Device || quint64(info.st_ino) != write.Inode)
        return false;
    if (write.BirthNs)
        return birthOf(file) == write.BirthNs;
    struct stat marked = {};
    return fstatat(directory, write.Record.constData(), &marked, AT_SYMLINK_NOFOLLOW) == 0 &&
           nanoseconds(info.st_ctim) <= nanoseconds(marked.st_mtim) + WriteMarkSlackNs;
}

// True when `file` holds what the record's write, stopped somewhere, left:
// the new bytes up to the point it reached (as far as the hashes of their
// blocks tell), the old ones (`copy`) past it, and the length that gives.
bool asTheWriteLeftIt(const TRecord &record, int file, qint64 size, int copy)
{
    const qint64 oldSize = record.Write.OldSize;
    // The write never makes the file shorter before it ends.
    if (size < oldSize || size > qMax(oldSize, record.NewSize))
        return false;
    // Where the write stopped: past the last byte that is not the old one.
    qint64 reached = size > oldSize ? size : 0;
    QList<quint64> hashes;
    const qint64 block = record.BlockSize > 0 ? record.BlockSize : Chunk;
    QByteArray mine(block, Qt::Uninitialized);
    QByteArray old(block, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += block) {
        const qint64 length = qMin(block, size - at);
        if (pread(file, mine.data(), size_t(length), at) != length)
            return false;
        if (at < record.NewSize)
            hashes.append(blockHash(QByteArrayView(mine.constData(), length)));
        if (size > oldSize)
            continue;
        if (pread(copy, old.data(), size_t(length), at) != length)
            return false;
        for (qint64 i = length - 1; i >= 0; --i) {
            if (mine[i] != old[i]) {
                reached = at + i + 1;
                break;
            }
        }
    }
    if (reached > record.NewSize)
        return false;
    // The blocks wholly before that point are the new bytes.
    for (qint64 k = 0; record.Version >= 2 && (k + 1) * block <= reached; ++k) {
        if (k >= record.BlockHashes.size() || hashes[k] != record.BlockHashes[k])
            return false;
    }
    return true;
}

// What a record's file needs from the start that finds it.
enum class TNeed
{
    Nothing,      // it holds its old contents or all of its new ones, or is gone
    PutBack,      // it is as the write left it: damaged
    ChangedSince, // another file now, or written since
};

TNeed needOf(const TRecord &record, int directory)
{
    const TFileDescriptor copy(
        openat(directory, record.Write.Copy.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat kept = {};
    if (!copy || fstat(copy.Get(), &kept) != 0 || kept.st_size != record.Write.OldSize)
        return TNeed::Nothing;
    const TFileDescriptor file(openTarget(record.Write, O_RDONLY));
    struct stat info = {};
    if (!file || fstat(file.Get(), &info) != 0)
        return TNeed::Nothing;
    if (info.st_size == record.NewSize && hashOfFile(file.Get()) == record.NewHash)
        return TNeed::Nothing;
    if (sameBytes(file.Get(), copy.Get()))
        return TNeed::Nothing;
    return sameFile(record, file.Get(), info, directory) &&
                   asTheWriteLeftIt(record, file.Get(), info.st_size, copy.Get())
               ? TNeed::PutBack
               : TNeed::ChangedSince;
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
    if (!m_stay && m_directory) {
        for (const QByteArray &name : {m_recordName, m_copyName}) {
            if (!name.isEmpty())
                removeEntry(m_directory.Get(), name);
        }
    }
}

bool TOldContents::Make(int fd, const QByteArray &target, const struct stat &info,
                        QByteArrayView bytes, QString *error)
{
    const QString directory = PrivateStateDirectory({}, error);
    if (directory.isEmpty())
        return false;
    m_directoryPath = EncodeFileName(directory);
    m_directory.Reset(
        ::open(m_directoryPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_directory)
        return Failed(error, SystemError());
    const QByteArray name = SplitPath(target).second;
    QByteArray stem;
    for (int attempt = 0; !m_copy && attempt < 100; ++attempt) {
        stem = TCopyId::Current().Tag().toLatin1() + '.' +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36);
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
    if (!m_copy || (m_size = copyContents(fd, m_copy.Get())) < 0 || fsync(m_copy.Get()) != 0)
        return Failed(error, SystemError());
    m_mode = info.st_mode;
    TRecord record;
    record.Writer = TCopyId::Current();
    record.Write.Target = target;
    record.Write.Device = quint64(info.st_dev);
    record.Write.Inode = quint64(info.st_ino);
    record.Write.BirthNs = birthOf(fd);
    m_birthKnown = record.Write.BirthNs.has_value();
    record.Write.Mode = m_mode;
    record.Write.OldSize = m_size;
    record.Write.Copy = m_copyName;
    record.NewSize = bytes.size();
    record.NewHash = hashOf(bytes);
    record.BlockSize = blockSizeFor(bytes.size());
    record.MadeNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    record.BlockHashes = blockHashes(bytes, record.BlockSize);
    const QByteArray recordName = stem + RecordSuffix;
    const TFileDescriptor file(openat(m_directory.Get(), recordName.constData(),
                                      O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file)
        m_recordName = recordName;
    if (!file || !WriteAll(file.Get(), encode(record)) || fsync(file.Get()) != 0 ||
        fsync(m_directory.Get()) != 0)
        return Failed(error, SystemError());
    return true;
}

bool TOldContents::Write(int fd, QByteArrayView bytes, QString *error)
{
    if (m_birthKnown)
        return WriteAll(fd, bytes, 0, error);
    for (qsizetype at = 0; at < bytes.size(); at += WritePiece) {
        if (utimensat(m_directory.Get(), m_recordName.constData(), nullptr, 0) != 0)
            qCWarning(TovikLog, "the record of an in-place write not marked: %s",
                      qUtf8Printable(SystemError()));
        if (!WriteAll(fd, bytes.sliced(at, qMin(WritePiece, bytes.size() - at)), at, error))
            return false;
    }
    return true;
}

bool TOldContents::PutBack(int fd, QString *error)
{
    const bool copied = copyContents(m_copy.Get(), fd) == m_size && ftruncate(fd, m_size) == 0;
    const QString notCopied = copied ? QString() : SystemError();
    RestoreMode(fd, m_mode);
    if (copied && fsync(fd) == 0)
        return true;
    m_stay = true;
    return Failed(error, copied ? SystemError() : notCopied);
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

void ForgetUnfinishedWrites(const QByteArray &target, int file)
{
    struct stat info = {};
    if (fstat(file, &info) != 0)
        return;
    const std::optional<qint64> born = birthOf(file);
    QByteArray path;
    const TFileDescriptor directoryFd = lockStateDirectory(path);
    if (!directoryFd)
        return;
    const int fd = directoryFd.Get();
    for (const QByteArray &name : DirectoryEntries(fd)) {
        const QString tag = tagOf(name);
        if (tag.isEmpty() || !name.endsWith(RecordSuffix) || TCopyId::TagIsRunning(tag))
            continue;
        const std::optional<TRecord> record = readRecord(fd, name);
        if (!record || record->Writer.IsRunning())
            continue;
        const TUnfinishedWrite &write = record->Write;
        // A birth time tells a file from one made again on its inode.
        const bool thatFile = write.Device == quint64(info.st_dev) &&
                              write.Inode == quint64(info.st_ino) &&
                              (!write.BirthNs || !born || write.BirthNs == born);
        if (write.Target != target && !thatFile)
            continue;
        removeEntry(fd, name);
        removeEntry(fd, record->Write.Copy);
    }
}

std::unique_ptr<TUnfinishedWrites> TUnfinishedWrites::Find()
{
    QByteArray path;
    TFileDescriptor directoryFd = lockStateDirectory(path);
    if (!directoryFd)
        return nullptr;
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
            if (record)
                needed.append(record->Write.Copy);
            continue;
        }
        const TNeed need = record ? needOf(*record, fd) : TNeed::Nothing;
        if (need != TNeed::Nothing) {
            record->Write.ChangedSince = need == TNeed::ChangedSince;
            // A record of the previous version was not touched after it was
            // made.
            qint64 made = record->MadeNs;
            struct stat info = {};
            if (record->Version < 2 &&
                fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                made = nanoseconds(info.st_mtim);
            writes.append({made, record->Write});
            needed.append(record->Write.Copy);
            continue;
        }
        removeEntry(fd, name);
    }
    for (const QByteArray &name : names) {
        const QString tag = tagOf(name);
        if (!tag.isEmpty() && name.endsWith(CopySuffix) && !needed.contains(name) &&
            !TCopyId::TagIsRunning(tag))
            removeEntry(fd, name);
    }
    // In the order they began: of two saves of one file that were killed,
    // the first one's copy holds what the file was before either.
    std::stable_sort(writes.begin(), writes.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &write : std::as_const(writes))
        found->m_writes.append(write.second);
    if (found->m_writes.isEmpty())
        return nullptr;
    return found;
}

TUnfinishedWrites::~TUnfinishedWrites() = default;

bool TUnfinishedWrites::PutBack(const TUnfinishedWrite &write, QString *error)
{
    const TFileDescriptor file(openTarget(write, O_RDWR));
    if (!file)
        return Failed(error, errno == EINVAL ? NotRegularFile() : SystemError());
    const TFileDescriptor copy(
        openat(m_directory.Get(), write.Copy.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const bool done = copy && copyContents(copy.Get(), file.Get()) == write.OldSize &&
                      ftruncate(file.Get(), write.OldSize) == 0;
    const QString notDone = done ? QString() : SystemError();
    // The mode that the killed write cleared bits of; a file changed since
    // keeps its own.
    if (!write.ChangedSince)
        RestoreMode(file.Get(), write.Mode);
    if (!done || fsync(file.Get()) != 0)
        return Failed(error, done ? SystemError() : notDone);
    return true;
}

void TUnfinishedWrites::Remove(const TUnfinishedWrite &write)
{
    removeEntry(m_directory.Get(), write.Record);
    removeEntry(m_directory.Get(), write.Copy);
}

QString TUnfinishedWrites::PathOf(const TUnfinishedWrite &write) const
{
    return DisplayFileName(DecodeFileName(m_path + '/' + write.Copy));
}
