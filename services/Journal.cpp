/*
 * Queues writes, removals and buffer preparations, and carries them out in order on one writer
 * thread, which starts with the first job. Callers only hold the mutex long enough to add a job,
 * never during disk work. Results return as queued calls on the journal's own thread, so that
 * thread needs a running event loop to receive them. The mutex guards the queue and the busy and
 * stopping flags, while the directory's path and descriptor are touched by the writer thread
 * alone.
 */
#include "services/Journal.h"

#include "system/FileDescriptor.h"
#include "system/FileIO.h"
#include "system/FileNames.h"
#include "system/Log.h"
#include "system/StateDirectory.h"
#include "system/SystemError.h"
#include "system/TemporaryFile.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by all journals of the process, so two of them cannot hand out the same number; the first
// is 1.
std::atomic<quint64> serials{0};

} // namespace

TJournal::~TJournal()
{
    {
        // Set under the lock, or the writer could test the flag, miss the change and then sleep
        // through the notification.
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
    return TCopyId::Current().Tag() + QStringLiteral("-%1").arg(*serial) + RecoverySuffix;
}

void TJournal::enqueue(TJob job)
{
    {
        std::lock_guard lock(m_mutex);
        // The new thread blocks on the mutex held here, so it finds the job already queued.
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
    // The queue alone is not enough: a job being performed has already left it, and m_busy stands
    // for that one. True means the work was attempted, not that it succeeded, and `done` calls may
    // still be pending.
    return m_idle.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return m_jobs.empty() && !m_busy; });
}

void TJournal::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // An empty queue after the wait means stopping. Since this is the only way out, jobs
        // queued before the destructor are still performed.
        if (m_jobs.empty())
            return;
        TJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set before unlocking, so WaitUntilWritten never sees an empty queue and no busy writer
        // while this job is under way.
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
        if (!openDirectory(&error) || !writeFile(job, &error)) {
            // The window tells the user of the first failure only.
            qCWarning(TovikLog, "recovery file not written: %s", qUtf8Printable(error));
            // Emitting through the event queue puts the signal on the journal's thread, ahead of
            // this job's `done`.
            QMetaObject::invokeMethod(
                this, [this, name = job.Name, error] { emit WriteFailed(name, error); },
                Qt::QueuedConnection);
        }
        break;
    case TJob::RemoveFile:
        if (!openDirectory(&error))
            qCWarning(TovikLog, "recovery file not removed: %s", qUtf8Printable(error));
        else if (unlinkat(m_directoryFd.Get(), EncodeFileName(job.Name).constData(), 0) != 0 &&
                 errno != ENOENT)
            qCWarning(TovikLog, "recovery file %s not removed: %s", qUtf8Printable(job.Name),
                      qUtf8Printable(SystemError()));
        break;
    case TJob::PrepareBuffer:
        // Filled, so that its pages are in memory before the window copies
        // into it.
        job.Text = QByteArray(job.Size, '\0');
        break;
    }
    // This runs after a failed write too, so the caller gets its buffer back either way. The
    // buffer is moved, not copied.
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
    // The descriptor is kept for later jobs. After a failure it stays empty, so the next job tries
    // again.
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
    // Nobody else reads what is typed, not even the names of the files. The
    // directory was found private; this only takes group and others' read
    // and search away should they have been given.
    if (fchmod(m_directoryFd.Get(), 0700) != 0)
        qCWarning(TovikLog, "recovery directory's mode not set: %s", qUtf8Printable(SystemError()));
    return true;
}

bool TJournal::writeFile(const TJob &job, QString *error)
{
    const auto fail = [&](const QString &why) {
        return Failed(error,
                      QCoreApplication::translate("Journal", "cannot write %1: %2")
                          .arg(DisplayFileName(m_directory + QLatin1Char('/') + job.Name), why));
    };
    const QByteArray header = RecoveryHeader(job.Record, job.Text.size());
    // Computed over header and text together, so both must be final by now.
    const QByteArray trailer = RecoveryTrailer(header, job.Text);
    // Half-written files of copies that ended are found by their suffix and
    // removed at the next start.
    TTemporaryFile temp;
    QString why;
    // Created in the same directory as the target, since a rename is atomic only within one file
    // system.
    if (!temp.Create(m_directoryFd.Get(), EncodeFileName(job.Name), 0600, &why,
                     EncodeFileName(HalfWrittenSuffix)))
        return fail(why);
    const int fd = temp.Fd();
    // Mode 0600 whatever the umask took away.
    if (fchmod(fd, 0600) != 0)
        return fail(SystemError());
    // The number passed is the offset of each part: with a 100-byte header and 5000 bytes of text,
    // the text goes to 100 and the trailer to 5100.
    if (!WriteAll(fd, header, 0, &why) || !WriteAll(fd, job.Text, header.size(), &why) ||
        !WriteAll(fd, trailer, header.size() + job.Text.size(), &why))
        return fail(why);
    // Must come before the rename; otherwise a crash could leave the final name on a file whose
    // data never reached the disk.
    if (fsync(fd) != 0)
        return fail(SystemError());
    return temp.RenameOver(&why) || fail(why);
}
