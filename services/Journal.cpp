#include "services/Journal.h"

#include "system/FileDescriptor.h"
#include "system/FileIO.h"
#include "system/FileNames.h"
#include "system/SystemError.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

const QString Suffix = QStringLiteral(".recovery");
const QString HalfWritten = QStringLiteral(".tmp");
const QString Unreadable = QStringLiteral(".unreadable");

// The copy's tag in a recovery file's name "<tag>-<serial>.recovery".
QStringView tagOf(QStringView name)
{
    const qsizetype serial = name.lastIndexOf(QLatin1Char('-'));
    return serial < 0 ? QStringView() : name.first(serial);
}

// Reads a file of the directory whole, without following a link or waiting
// on a FIFO; none, with the reason, when it is not a private regular file.
std::optional<QByteArray> readPrivateFile(int directoryFd, const QString &name, QString *problem)
{
    const TFileDescriptor fd(openat(directoryFd, EncodeFileName(name).constData(),
                                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        *problem = errno == ELOOP
                       ? QCoreApplication::translate("Journal", "it is a symbolic link")
                       : QCoreApplication::translate("Journal", "it cannot be opened: %1")
                             .arg(SystemError());
        return std::nullopt;
    }
    struct stat info = {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *problem = QCoreApplication::translate("Journal", "it is not a regular file");
        return std::nullopt;
    }
    if (info.st_uid != getuid()) {
        *problem = QCoreApplication::translate("Journal", "it belongs to another user");
        return std::nullopt;
    }
    if (info.st_size > MaxRecoveryText + 8 * MaxRecoveryName) {
        *problem = QCoreApplication::translate("Journal", "it is too large");
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd.Get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *problem =
                QCoreApplication::translate("Journal", "it cannot be read: %1").arg(SystemError());
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

// The names in a directory, read through its descriptor.
QStringList entryNames(int directoryFd)
{
    QStringList names;
    TFileDescriptor fd(dup(directoryFd));
    DIR *listing = fd ? fdopendir(fd.Get()) : nullptr;
    if (!listing)
        return names;
    fd.Release(); // the listing's now
    rewinddir(listing);
    while (const dirent *entry = readdir(listing)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.append(DecodeFileName(entry->d_name));
    }
    closedir(listing);
    names.sort();
    return names;
}

std::atomic<quint64> serials{0};

} // namespace

TJournal::~TJournal()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // What is queued is still done: the last removals and writes count.
    if (m_thread.joinable())
        m_thread.join();
}

QString TJournal::NewName(quint64 *serial)
{
    *serial = ++serials;
    return TCopyId::Current().Tag() + QStringLiteral("-%1").arg(*serial) + Suffix;
}

void TJournal::enqueue(TJob job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void TJournal::Write(const QString &name, TRecoveryRecord record, QByteArray text,
                     std::function<void(QByteArray)> done)
{
    TJob job;
    job.JobKind = TJob::WriteFile;
    job.Name = name;
    job.Record = std::move(record);
    job.Text = std::move(text);
    job.Done = std::move(done);
    enqueue(std::move(job));
}

void TJournal::Remove(const QString &name)
{
    TJob job;
    job.JobKind = TJob::RemoveFile;
    job.Name = name;
    enqueue(std::move(job));
}

void TJournal::Prepare(qsizetype size, std::function<void(QByteArray)> done)
{
    TJob job;
    job.JobKind = TJob::PrepareBuffer;
    job.Size = size;
    job.Done = std::move(done);
    enqueue(std::move(job));
}

bool TJournal::WaitUntilWritten(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return m_jobs.empty() && !m_busy; });
}

void TJournal::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        TJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        perform(job);
        lock.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

void TJournal::perform(TJob &job)
{
    QString error;
    switch (job.JobKind) {
    case TJob::WriteFile:
        if (!openDirectory(&error) || !writeFile(job, &error))
            QMetaObject::invokeMethod(
                this, [this, error] { emit WriteFailed(error); }, Qt::QueuedConnection);
        break;
    case TJob::RemoveFile:
        if (openDirectory(&error))
            unlinkat(m_directoryFd.Get(), EncodeFileName(job.Name).constData(), 0);
        break;
    case TJob::PrepareBuffer:
        // Filled, so that its pages are in memory before the window copies
        // into it.
        job.Text = QByteArray(job.Size, '\0');
        break;
    }
    if (job.Done)
        QMetaObject::invokeMethod(
            this,
            [done = std::move(job.Done), buffer = std::move(job.Text)]() mutable {
                done(std::move(buffer));
            },
            Qt::QueuedConnection);
}

bool TJournal::openDirectory(QString *error)
{
    if (m_directoryFd)
        return true;
    m_directory = PrivateStateDirectory(QLatin1String(RecoveryDirectoryName), error);
    if (m_directory.isEmpty())
        return false;
    m_directoryFd.Reset(open(EncodeFileName(m_directory).constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_directoryFd) {
        *error = QStringLiteral("%1: %2").arg(DisplayFileName(m_directory), SystemError());
        return false;
    }
    // Nobody else reads what is typed, not even the names of the files.
    fchmod(m_directoryFd.Get(), 0700);
    return true;
}

bool TJournal::writeFile(const TJob &job, QString *error)
{
    const QString path = m_directory + QLatin1Char('/') + job.Name;
    const QByteArray name = EncodeFileName(job.Name);
    const QByteArray temporary = name + EncodeFileName(HalfWritten);
    const QByteArray header = RecoveryHeader(job.Record, job.Text.size());
    const QByteArray trailer = RecoveryTrailer(header, job.Text);
    TFileDescriptor fd(openat(m_directoryFd.Get(), temporary.constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool written = fd && fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), header) &&
                   WriteAll(fd.Get(), job.Text, header.size()) &&
                   WriteAll(fd.Get(), trailer, header.size() + job.Text.size()) &&
                   fsync(fd.Get()) == 0;
    if (!written)
        *error = QCoreApplication::translate("Journal", "cannot write %1: %2")
                     .arg(DisplayFileName(path), SystemError());
    fd.Reset();
    if (written && renameat(m_directoryFd.Get(), temporary.constData(), m_directoryFd.Get(),
                            name.constData()) != 0) {
        *error = QCoreApplication::translate("Journal", "cannot write %1: %2")
                     .arg(DisplayFileName(path), SystemError());
        written = false;
    }
    if (!written) {
        unlinkat(m_directoryFd.Get(), temporary.constData(), 0);
        return false;
    }
    // The rename itself reaches the disk, so that a power cut keeps it.
    fsync(m_directoryFd.Get());
    return true;
}

std::unique_ptr<TLeftBehind> TLeftBehind::Open(QString *problem)
{
    const QString directory =
        PrivateStateDirectory(QLatin1String(RecoveryDirectoryName), problem, false);
    if (directory.isEmpty())
        return nullptr;
    TFileDescriptor fd(open(EncodeFileName(directory).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        *problem = QStringLiteral("%1: %2").arg(DisplayFileName(directory), SystemError());
        return nullptr;
    }
    return std::unique_ptr<TLeftBehind>(new TLeftBehind(directory, std::move(fd)));
}

TLeftBehind::~TLeftBehind() = default;

bool TLeftBehind::Claim()
{
    if (!m_claim)
        m_claim.Reset(open(EncodeFileName(m_directory).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return m_claim && flock(m_claim.Get(), LOCK_EX | LOCK_NB) == 0;
}

QList<TRecoveryFile> TLeftBehind::Files()
{
    QList<TRecoveryFile> files;
    for (const QString &name : entryNames(m_fd.Get())) {
        if (name.endsWith(Suffix + HalfWritten)) {
            if (!TCopyId::TagIsRunning(tagOf(name.chopped(Suffix.size() + HalfWritten.size()))))
                unlinkat(m_fd.Get(), EncodeFileName(name).constData(), 0);
            continue;
        }
        if (!name.endsWith(Suffix))
            continue;
        TRecoveryFile file{name, std::nullopt, {}};
        if (const std::optional<QByteArray> bytes =
                readPrivateFile(m_fd.Get(), name, &file.Problem))
            file.Record = DecodeRecovery(*bytes, &file.Problem);
        if (file.Record && file.Record->Writer.IsRunning())
            continue;
        files.append(file);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const TRecoveryFile &a, const TRecoveryFile &b) {
                         if (!a.Record || !b.Record)
                             return bool(a.Record) > bool(b.Record);
                         const auto key = [](const TRecoveryRecord &r) {
                             return std::tuple(r.Writer.Started, r.Writer.Process, r.Serial);
                         };
                         return key(*a.Record) < key(*b.Record);
                     });
    return files;
}

QString TLeftBehind::SetAside(const QString &name)
{
    const QString aside = name + Unreadable;
    renameat(m_fd.Get(), EncodeFileName(name).constData(), m_fd.Get(),
             EncodeFileName(aside).constData());
    return aside;
}
