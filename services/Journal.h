#pragma once

#include "system/FileDescriptor.h"
#include "system/RecoveryRecord.h"

#include <QList>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A recovery file found in the directory: its record, or why it cannot be
// read.
struct TRecoveryFile
{
    QString Name;
    std::optional<TRecoveryRecord> Record;
    QString Problem;
};

inline constexpr char RecoveryDirectoryName[] = "recovery";

// The recovery files of this copy, in the private per-user directory
// $XDG_STATE_HOME/tovik/recovery (by default ~/.local/state/tovik/recovery),
// made when the first file is written. They are written on a thread of
// their own, one after the other, atomically (a file is either the old one
// or the new one, never a part) and privately (mode 0600 in a 0700
// directory, which is refused when another user owns it or can write to it).
class TJournal : public QObject
{
    Q_OBJECT
public:
    TJournal() = default;
    // Waits for what is queued to be done.
    ~TJournal() override;

    // The next name for a document's file, and its serial number.
    static QString NewName(quint64 *serial);

    // Queued for the writer thread, in order. `done`, when given, is
    // called on this object's thread with the text's buffer once written.
    void Write(const QString &name, TRecoveryRecord record, QByteArray text,
               std::function<void(QByteArray)> done = {});
    void Remove(const QString &name);
    // Makes a buffer of `size` bytes whose memory is in place, on the
    // writer thread, and hands it to `done` on this object's thread.
    void Prepare(qsizetype size, std::function<void(QByteArray)> done);
    // Waits until everything queued is done; false after `ms`.
    bool WaitUntilWritten(int ms);

    // From now on a document that goes keeps its file: the window is being
    // destroyed without its documents being closed.
    void KeepFiles() { m_keepFiles = true; }
    bool KeepingFiles() const { return m_keepFiles; }

signals:
    // A write failed; `message` says which file or directory, and why.
    void WriteFailed(const QString &message);

private:
    struct TJob
    {
        enum Kind
        {
            WriteFile,
            RemoveFile,
            PrepareBuffer
        };
        Kind JobKind = RemoveFile;
        QString Name;
        TRecoveryRecord Record;
        QByteArray Text;
        qsizetype Size = 0;
        std::function<void(QByteArray)> Done;
    };
    void enqueue(TJob job);
    void run();
    void perform(TJob &job);
    bool openDirectory(QString *error);
    bool writeFile(const TJob &job, QString *error);

    bool m_keepFiles = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<TJob> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
    // The writer thread's own.
    QString m_directory;
    TFileDescriptor m_directoryFd;
};

// The recovery files in the directory when a copy starts: those of copies
// that no longer run are offered back.
class TLeftBehind
{
public:
    // The recovery directory when there is one. Null, with the reason in
    // `problem`, when it cannot be used; null with `problem` empty when
    // there is none.
    static std::unique_ptr<TLeftBehind> Open(QString *problem);
    ~TLeftBehind();
    TLeftBehind(const TLeftBehind &) = delete;
    TLeftBehind &operator=(const TLeftBehind &) = delete;

    QString PathOf(const QString &name) const { return m_directory + QLatin1Char('/') + name; }
    // Held while the files are offered, so that two copies never offer the
    // same files; false when another copy holds it.
    bool Claim();
    // The recovery files of copies that no longer run, oldest copy first
    // and each copy's in opening order, with the files that cannot be read.
    // Half-written files of such copies are removed.
    QList<TRecoveryFile> Files();
    // Renames a file that cannot be read, so that it is not offered again;
    // returns its new name.
    QString SetAside(const QString &name);

private:
    TLeftBehind(QString directory, TFileDescriptor fd)
        : m_directory(std::move(directory)), m_fd(std::move(fd))
    {
    }
    QString m_directory;
    TFileDescriptor m_fd;
    TFileDescriptor m_claim;
};
