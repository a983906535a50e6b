#pragma once

#include "services/RecoveryFiles.h"
#include "services/RecoveryRecord.h"
#include "system/FileDescriptor.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
    // The write of the file `name` failed; `message` says which file or
    // directory, and why.
    void WriteFailed(const QString &name, const QString &message);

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
