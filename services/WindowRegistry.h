#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;
class QWidget;

// What a copy of the program hands over to the running copy: a path, or
// only the request to come to the front.
struct THandOff
{
    bool HasPath = false;
    QString Path;
    bool operator==(const THandOff &) const = default;
};

// What a running copy tells about its main window.
struct TWindowState
{
    QString Title;
    bool Visible = false;
    bool Minimised = false;
    qint64 LastActive = 0; // ms since the epoch; higher is more recent
    bool Closing = false;  // the window has started to close
    bool operator==(const TWindowState &) const = default;
};

// The messages between copies. Each travels as one frame: a 4-byte length,
// then the payload; a frame over MaxFrame bytes is refused. A connection
// carries one request (QueryState or HandOff) and its answer (State, or
// Taken or Refused). A hand-off says until when its sender waits for the
// answer; one that comes too late for that is dropped unanswered.
struct TChannelMessage
{
    enum Kind : quint8
    {
        QueryState = 1,
        State = 2,
        HandOff = 3,
        Taken = 4,
        Refused = 5
    };
    Kind MessageKind = QueryState;
    TWindowState WindowState;
    THandOff Payload;
    // For a HandOff: when the sender stops waiting, in nanoseconds of the
    // system's monotonic clock (QDeadlineTimer::deadlineNSecs).
    qint64 ReplyBy = 0;
};

inline constexpr qsizetype MaxFrame = 64 * 1024;
QByteArray EncodeMessage(const TChannelMessage &message);
// The message of a frame's payload; none when it is malformed.
std::optional<TChannelMessage> DecodeMessage(const QByteArray &payload);

// The private per-user directory of the copies' sockets:
// $XDG_RUNTIME_DIR/tovik, else a directory of the user's own in the temp
// directory. Empty when it cannot be made, or another user owns it or can
// write to it.
QString RegistryDirectory();

// Without XDG_RUNTIME_DIR the copies meet in the directory above, so Qt's
// warning that the variable is not set tells the user nothing: once that
// directory is in place, the warning is no longer printed. Call before the
// application object is made (Qt warns while making it).
void QuietMissingRuntimeDirectoryWarning();

// How long a copy waits for another copy's answer, and for the start lock:
// 5 s, or the milliseconds that TOVIK_REPLY_TIMEOUT_MS gives (for tests,
// which set it short).
int ReplyTimeoutMs();

// Held while a copy decides whether it is the running copy, so that two
// copies started together never both become one. It is waited for as long
// as for an answer, and not past a request to end (see EndRequested): a
// copy that holds it and does not go on (one stopped with Ctrl+Z) holds up
// no other for long.
class TStartLock
{
public:
    explicit TStartLock(const QString &directory);
    ~TStartLock();
    TStartLock(const TStartLock &) = delete;
    TStartLock &operator=(const TStartLock &) = delete;
    // False when the wait ran out, or there is no directory to lock in.
    bool Held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// How long a new copy keeps trying to hand its file over to a running copy
// that is closing (or that dropped the connection) before it runs itself.
inline constexpr int HandOffWaitMs = 10000;

// How a hand-off posted to another copy's window went.
enum class TDelivery
{
    Taken,   // the copy has the path: it is open or queued to open
    Refused, // the copy is closing; it has ended by now, or the wait ran out
    Gone,    // nothing answered: the copy has ended, or it dropped the connection
    NoReply  // the copy is there but did not answer in time
};

// Makes a main window reachable by the other copies of the program, and
// lists theirs. A window's handle is the path of its socket.
class TWindowRegistry : public QObject
{
    Q_OBJECT
public:
    explicit TWindowRegistry(QWidget *window);
    ~TWindowRegistry() override;

    // Starts serving this window from `directory`; false when it cannot.
    // Should the server stop (the process ran out of descriptors), it
    // listens again.
    bool Listen(const QString &directory);
    QString Handle() const { return m_handle; }

    // For a window that has started to close: hand-offs are refused and the
    // window is no longer listed. The refused senders wait until Close (the
    // copy is ending) or Rejoin (it goes on after all).
    void Withdraw();
    void Rejoin();
    // Stops serving: the socket goes and the waiting senders are let go.
    void Close();

    struct TEntry
    {
        QString Handle;
        TWindowState State;
    };
    // The other copies' windows, most recently active first. The copies are
    // asked all at once and answer within one reply deadline; a copy that
    // the system shows as stopped is not asked. Sockets left by copies that
    // died are removed. The wait ends early at a request to end.
    QList<TEntry> Windows();

    // Posts a hand-off to the window of `handle` and waits for its answer
    // (NoReply at once from a copy shown as stopped). When the copy refuses
    // because it is closing, waits for it to end, but not past
    // `waitForEnd`. The wait ends early at a request to end.
    static TDelivery Post(const QString &handle, const THandOff &handOff,
                          const QDeadlineTimer &waitForEnd);

signals:
    // Raised once the sender has been told that the path was taken: the
    // receiver takes it at once (it may queue it).
    void HandOffReceived(const THandOff &handOff);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool listen();
    void accept();
    void serve(QLocalSocket *connection);
    void answer(QLocalSocket *connection, const TChannelMessage &request);
    void releaseRefused();
    TWindowState state() const;

    QWidget *m_window;
    QString m_directory;
    QString m_handle;
    QLocalServer *m_server = nullptr;
    QTimer *m_watch = nullptr;
    int m_connections = 0;
    int m_maxConnections = 0;
    QList<QLocalSocket *> m_refused;
    qint64 m_lastActive;
    bool m_shown = false;
    bool m_withdrawn = false;
};
