#pragma once

#include "platform/RecoveryRecord.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TRichEdit;
class TJournalEntry;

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
    int m_directoryFd = -1;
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
    TLeftBehind(QString directory, int fd) : m_directory(std::move(directory)), m_fd(fd) {}
    QString m_directory;
    int m_fd;
    int m_claim = -1;
};

// The recovery file of one document: while the document has unsaved
// changes, the file follows its text, written within a second of the last
// edit and at least every eight seconds while editing goes on; once the
// changes are saved or the document is closed, the file goes. Taking the
// text costs the window one copy into a buffer kept for the purpose.
class TJournalEntry : public QObject
{
    Q_OBJECT
public:
    // All of a record but its text, as the document stands now.
    using Describe = std::function<TRecoveryRecord()>;
    TJournalEntry(std::shared_ptr<TJournal> journal, TRichEdit *editor, Describe describe);
    // The file goes with the document, unless the journal keeps files.
    ~TJournalEntry() override;

    QString Name() const { return m_name; }
    // Whether the document has unsaved changes.
    void SetChanged(bool changed);
    // Takes the text and queues it for writing, as the timer does.
    void Snapshot();
    // Queues the text now when it changed since it was last queued, from a
    // copy of its own: for the last write before the program ends, and for
    // a recovered document.
    void Flush();

    static constexpr int QuietMs = 1000;
    static constexpr int LongestMs = 8000;

signals:
    // A write of this document's file is done.
    void Written();

private:
    void noteEdit();
    void onTimer();
    void takeBuffer(QByteArray buffer, bool written);

    std::shared_ptr<TJournal> m_journal;
    TRichEdit *m_editor;
    Describe m_describe;
    QString m_name;
    quint64 m_serial = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_firstEdit = 0;
    qint64 m_lastEdit = 0;
    bool m_changed = false;
    bool m_dirty = false;
    bool m_inFlight = false;
    bool m_waitingForBuffer = false;
    bool m_queued = false; // a write was queued, so there may be a file
    QByteArray m_buffer;
};
