/*
 * Makes one window reachable through a local socket and talks to the sockets of other running
 * copies. On the serving side, Listen opens the socket, accept turns away surplus or foreign
 * connections, serve reads one framed request and answer replies to it. On the asking side,
 * Windows and Post connect, send one request through exchange and block until a reply or a
 * deadline. After Withdraw, hand-offs are refused and their connections are parked in m_refused
 * until Rejoin or Close ends them.
 */
#include "platform/WindowRegistry.h"

#include "platform/FileNames.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 Magic = 0x544F564B; // "TOVK"
// DecodeMessage refuses a payload with any other version, so a change to the layout of the fields
// needs a new number here.
constexpr quint8 Version = 2;
constexpr int ReplyTimeoutMs = 5000;
constexpr int IdleConnectionMs = 3000;
constexpr int ListenCheckMs = 1000;
constexpr int MaxConnections = 64;

// Puts the length in front as four big-endian bytes, the order in which QDataStream reads them
// back by default: a payload of 10 bytes becomes 14, starting 00 00 00 0A.
QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

enum class TFrame
{
    Incomplete,
    Complete,
    Invalid // too large: the stream is unusable
};

// Takes one whole frame off `device`. A frame that has not all come yet is
// left there for the next read.
TFrame readFrame(QIODevice &device, QByteArray &payload)
{
    QDataStream in(&device);
    in.startTransaction();
    quint32 length = 0;
    in >> length;
    // The length is checked before the buffer is resized, so a peer cannot make this side allocate
    // more than MaxFrame. With fewer than four bytes here, the status is not Ok, and the commit
    // below reports Incomplete.
    if (in.status() == QDataStream::Ok && length > MaxFrame) {
        in.abortTransaction();
        return TFrame::Invalid;
    }
    payload.resize(qsizetype(length));
    in.readRawData(payload.data(), int(length));
    // When bytes are short, the commit rolls the device back to before the length. With a length
    // of 10 and only 6 bytes come, the next call reads the length again.
    return in.commitTransaction() ? TFrame::Complete : TFrame::Incomplete;
}

// A deadline that never expires gives -1, which passes through unchanged and means no timeout to
// the socket's wait functions. Longer times are capped to what an int holds.
int msLeft(const QDeadlineTimer &deadline)
{
    return int(qMin<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max()));
}

// Asks the kernel who is at the other end, rather than the peer itself. If the question fails, the
// peer counts as another user.
bool sameUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                      &size) == 0 &&
           credentials.uid == getuid();
}

// Connects to the window of `handle`: false when nobody answers (then the
// socket's error tells whether it is left by a copy that has ended) or when
// another user listens there.
bool connectTo(QLocalSocket &socket, const QString &handle, const QDeadlineTimer &deadline)
{
    socket.connectToServer(handle);
    return socket.waitForConnected(msLeft(deadline)) && sameUser(socket);
}

// Sends `request` and waits for the answer; none when the time runs out or
// the other side closes first.
std::optional<TChannelMessage> exchange(QLocalSocket &socket, const TChannelMessage &request,
                                        const QDeadlineTimer &deadline)
{
    // One deadline covers all the waits below, so a reply that trickles in does not extend the
    // time. The first pass usually finds nothing and goes on to wait.
    socket.write(frame(EncodeMessage(request)));
    socket.flush();
    QByteArray payload;
    for (;;) {
        switch (readFrame(socket, payload)) {
        case TFrame::Complete:
            return DecodeMessage(payload);
        case TFrame::Invalid:
            return std::nullopt;
        case TFrame::Incomplete:
            break;
        }
        if (!socket.waitForReadyRead(msLeft(deadline)))
            return std::nullopt;
    }
}

// A directory of ours that nobody else can write to.
bool privateDirectory(const QString &path)
{
    // lstat does not follow a symbolic link, so a link to a directory is refused even when its
    // target would pass.
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Reading by others is allowed, writing is not: mode 0755 passes, 0775 fails.
    return info.st_uid == getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Connections served at once: a quarter of the descriptors the process may
// open, and never more than MaxConnections.
int connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MaxConnections;
    // With 1024 descriptors the quarter is 256, cut to 64; with 100 it is 25; with 2 it is 0,
    // raised to 1 so that the window can still be reached.
    return int(qBound<rlim_t>(1, limit.rlim_cur / 4, MaxConnections));
}

} // namespace

// Gives the payload without its length, which frame() adds. The order of the fields must stay the
// same as in DecodeMessage.
QByteArray EncodeMessage(const TChannelMessage &message)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // A fixed stream format lets copies running with different Qt releases read each other's
    // messages.
    out.setVersion(QDataStream::Qt_6_0);
    out << Magic << Version << quint8(message.MessageKind);
    switch (message.MessageKind) {
    case TChannelMessage::QueryState:
    case TChannelMessage::Taken:
    case TChannelMessage::Refused:
        break;
    case TChannelMessage::State:
        out << message.WindowState.Title << message.WindowState.Visible
            << message.WindowState.Minimised << message.WindowState.LastActive
            << message.WindowState.Closing;
        break;
    case TChannelMessage::HandOff:
        // The path travels as its bytes, whatever they are.
        out << message.Payload.HasPath << EncodeFileName(message.Payload.Path);
        break;
    }
    return payload;
}

std::optional<TChannelMessage> DecodeMessage(const QByteArray &payload)
{
    if (payload.size() > MaxFrame)
        return std::nullopt;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint8 version = 0;
    quint8 kind = 0;
    in >> magic >> version >> kind;
    if (in.status() != QDataStream::Ok || magic != Magic || version != Version)
        return std::nullopt;
    TChannelMessage message;
    // Each case reads its fields without checking them: a failed read leaves the stream's status
    // set, and the single test after the switch catches it.
    switch (kind) {
    case TChannelMessage::QueryState:
    case TChannelMessage::Taken:
    case TChannelMessage::Refused:
        break;
    case TChannelMessage::State:
        in >> message.WindowState.Title >> message.WindowState.Visible >>
            message.WindowState.Minimised >> message.WindowState.LastActive >>
            message.WindowState.Closing;
        break;
    case TChannelMessage::HandOff: {
        QByteArray path;
        in >> message.Payload.HasPath >> path;
        message.Payload.Path = DecodeFileName(path);
        // A path that comes with HasPath false contradicts itself, so the message is refused.
        if (!message.Payload.HasPath && !message.Payload.Path.isEmpty())
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // Bytes left over after the last field make the message malformed, just as missing ones do.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    message.MessageKind = TChannelMessage::Kind(kind);
    return message;
}

QString RegistryDirectory()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString path;
    if (!base.isEmpty() && privateDirectory(base))
        path = base + QStringLiteral("/tovik");
    else
        path = QDir::tempPath() + QStringLiteral("/tovik-%1").arg(getuid());
    // The result is ignored because the directory often exists already. The check below decides,
    // and it also covers a path that somebody else made first.
    mkdir(QFile::encodeName(path).constData(), 0700);
    return privateDirectory(path) ? path : QString();
}

namespace {

// The handler that was installed before, which gets every message not filtered out. Non-null also
// marks the filter as installed, so that it is never chained to itself.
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
    // The warning is hidden only when the fallback directory can be used; otherwise it still
    // reaches the user. This check may create the directory.
    if (!nextHandler && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") &&
        !RegistryDirectory().isEmpty())
        nextHandler = qInstallMessageHandler(withoutRuntimeDirectoryWarning);
}

TStartLock::TStartLock(const QString &directory)
{
    if (directory.isEmpty())
        return;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile; one that inherited it
    // would keep the lock held after this object is gone.
    m_fd = open(QFile::encodeName(directory + QStringLiteral("/start.lock")).constData(),
                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Blocks until the copy that holds the lock closes its descriptor or ends.
    if (m_fd >= 0)
        flock(m_fd, LOCK_EX);
}

TStartLock::~TStartLock()
{
    // Closing the descriptor releases the lock. The file stays for the next copy to lock.
    if (m_fd >= 0)
        close(m_fd);
}

TWindowRegistry::TWindowRegistry(QWidget *window)
    : QObject(window), m_window(window), m_lastActive(QDateTime::currentMSecsSinceEpoch())
{
    m_window->installEventFilter(this);
}

TWindowRegistry::~TWindowRegistry()
{
    Close();
}

bool TWindowRegistry::Listen(const QString &directory)
{
    m_directory = directory;
    if (m_directory.isEmpty())
        return false;
    // Counts the windows of this process, so that several can listen side by side: the first one
    // of process 4321 gets 4321-1.sock.
    static int windows = 0;
    m_handle = m_directory + QStringLiteral("/%1-%2.sock").arg(getpid()).arg(++windows);
    m_maxConnections = connectionLimit();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!listen()) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TWindowRegistry::accept);
    // The server closes itself, and removes its socket, when accepting fails
    // (the process is out of descriptors): it listens again once it can.
    m_watch = new QTimer(this);
    m_watch->setInterval(ListenCheckMs);
    connect(m_watch, &QTimer::timeout, this, [this] {
        // Listening again uses the same path, so handles that other copies already have stay
        // valid.
        if (!m_server->isListening())
            listen();
    });
    m_watch->start();
    return true;
}

bool TWindowRegistry::listen()
{
    // Without this, an existing socket file would make listen() fail because the address is in
    // use.
    QFile::remove(m_handle); // left by a copy that had our process id
    return m_server->listen(m_handle);
}

void TWindowRegistry::Withdraw()
{
    // The server goes on listening: other copies still get an answer, with Closing set in the
    // state and Refused for a hand-off.
    m_withdrawn = true;
}

void TWindowRegistry::Rejoin()
{
    // Only later hand-offs are taken again. Senders already refused keep that answer and are
    // merely let go.
    m_withdrawn = false;
    releaseRefused();
}

void TWindowRegistry::Close()
{
    m_withdrawn = true;
    releaseRefused();
    // The timer must stop before m_server becomes null, since its handler uses the pointer
    // unchecked.
    if (m_watch)
        m_watch->stop();
    // The null check makes a second call harmless, such as the destructor's after an explicit
    // Close.
    if (m_server) {
        m_server->close();
        QFile::remove(m_handle);
        m_server->deleteLater();
        m_server = nullptr;
    }
}

// The senders that were refused learn, by the end of the connection, that
// they need not wait any longer.
void TWindowRegistry::releaseRefused()
{
    // The list is emptied before the loop, so nothing that happens during a disconnect can change
    // the list being walked.
    for (QLocalSocket *connection : std::exchange(m_refused, {}))
        connection->disconnectFromServer();
}

// Connections over the limit, and those from another user, are closed at
// once: a flood of them never uses up the process's descriptors.
void TWindowRegistry::accept()
{
    while (QLocalSocket *connection = m_server->nextPendingConnection()) {
        if (m_connections >= m_maxConnections || !sameUser(*connection)) {
            // This connection never reached serve(), so it is not counted and has to be deleted
            // here.
            connection->abort();
            connection->deleteLater();
            continue;
        }
        serve(connection);
    }
}

// Each connection carries one request. One that is malformed, too large or
// silent for too long is dropped.
void TWindowRegistry::serve(QLocalSocket *connection)
{
    ++m_connections;
    // The count drops when the object is destroyed, not when the peer disconnects, so it covers
    // sockets still waiting for deletion. The pointer is only compared here, never followed.
    connect(connection, &QObject::destroyed, this, [this, connection] {
        --m_connections;
        m_refused.removeOne(connection);
    });
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    // As a child of the connection, the timer goes with it. Arriving bytes do not restart it, so a
    // request sent piece by piece must still be complete within IdleConnectionMs.
    auto *idle = new QTimer(connection);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, connection, &QLocalSocket::abort);
    idle->start(IdleConnectionMs);
    connect(connection, &QLocalSocket::readyRead, this,
            [this, connection, idle, answered = false]() mutable {
                if (answered) {
                    // Anything sent after the first request is read and thrown away, so it neither
                    // piles up nor gets a second answer.
                    connection->readAll();
                    return;
                }
                QByteArray payload;
                switch (readFrame(*connection, payload)) {
                case TFrame::Incomplete:
                    return;
                case TFrame::Invalid:
                    connection->abort();
                    return;
                case TFrame::Complete:
                    break;
                }
                // Set before answer() runs, because a slot of HandOffReceived may run an event
                // loop in which readyRead comes again.
                answered = true;
                const std::optional<TChannelMessage> request = DecodeMessage(payload);
                if (!request) {
                    connection->disconnectFromServer();
                    return;
                }
                answer(connection, *request);
                // A refused sender waits for this copy to end, which may take longer than the idle
                // time allows.
                if (m_refused.contains(connection))
                    idle->stop();
            });
}

void TWindowRegistry::answer(QLocalSocket *connection, const TChannelMessage &request)
{
    TChannelMessage reply;
    switch (request.MessageKind) {
    case TChannelMessage::QueryState:
        reply.MessageKind = TChannelMessage::State;
        reply.WindowState = state();
        break;
    case TChannelMessage::HandOff:
        if (m_withdrawn) {
            // Held open until this copy ends, so that the sender can wait
            // for that.
            reply.MessageKind = TChannelMessage::Refused;
            connection->write(frame(EncodeMessage(reply)));
            m_refused.append(connection);
            return;
        }
        // Slots connected directly have finished before Taken is written, so a slow one delays the
        // sender's reply.
        emit HandOffReceived(request.Payload);
        reply.MessageKind = TChannelMessage::Taken;
        break;
    // State, Taken and Refused are replies; as requests they get no answer.
    default:
        connection->disconnectFromServer();
        return;
    }
    connection->write(frame(EncodeMessage(reply)));
    // The socket closes only after the reply still in its buffer has been written.
    connection->disconnectFromServer();
}

TWindowState TWindowRegistry::state() const
{
    // A copy that has not shown its window yet is starting and will show it.
    return {m_window->windowTitle(), m_window->isVisible() || !m_shown, m_window->isMinimized(),
            m_lastActive, m_withdrawn};
}

bool TWindowRegistry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        m_lastActive = QDateTime::currentMSecsSinceEpoch();
    // Never reset here: once the window has been shown, state() reports its real visibility, also
    // when it is hidden again.
    if (watched == m_window && event->type() == QEvent::Show)
        m_shown = true;
    return false;
}

QList<TWindowRegistry::TEntry> TWindowRegistry::Windows()
{
    QList<TEntry> entries;
    if (m_directory.isEmpty())
        return entries;
    // QDir::System is needed because Qt lists sockets as system files.
    const QFileInfoList sockets =
        QDir(m_directory).entryInfoList({QStringLiteral("*.sock")}, QDir::System | QDir::Files);
    for (const QFileInfo &socketFile : sockets) {
        const QString handle = socketFile.filePath();
        // Asking our own socket would block the very thread that has to answer it, until the
        // deadline.
        if (handle == m_handle)
            continue;
        QLocalSocket socket;
        // Each socket gets its own deadline, so two silent copies can hold this call up for about
        // ten seconds.
        const QDeadlineTimer deadline(ReplyTimeoutMs);
        if (!connectTo(socket, handle, deadline)) {
            // These errors mean that nobody listens, so the file is a leftover. After a timeout it
            // stays, as its copy may only be busy.
            if (socket.error() == QLocalSocket::ConnectionRefusedError ||
                socket.error() == QLocalSocket::ServerNotFoundError)
                QFile::remove(handle);
            continue;
        }
        // The empty braces make a default message, which is a QueryState.
        const std::optional<TChannelMessage> reply = exchange(socket, {}, deadline);
        // A window that has started to close is no longer listed.
        if (reply && reply->MessageKind == TChannelMessage::State && !reply->WindowState.Closing)
            entries.append({handle, reply->WindowState});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry &a, const TEntry &b) {
        return a.State.LastActive > b.State.LastActive;
    });
    return entries;
}

TDelivery TWindowRegistry::Post(const QString &handle, const THandOff &handOff,
                                const QDeadlineTimer &waitForEnd)
{
    QLocalSocket socket;
    const QDeadlineTimer deadline(ReplyTimeoutMs);
    // A timeout while connecting suggests a copy that is there but busy; every other failure, a
    // foreign user included, counts as Gone.
    if (!connectTo(socket, handle, deadline))
        return socket.error() == QLocalSocket::SocketTimeoutError ? TDelivery::NoReply
                                                                  : TDelivery::Gone;
    TChannelMessage message;
    message.MessageKind = TChannelMessage::HandOff;
    message.Payload = handOff;
    const std::optional<TChannelMessage> reply = exchange(socket, message, deadline);
    if (reply && reply->MessageKind == TChannelMessage::Taken)
        return TDelivery::Taken;
    if (reply && reply->MessageKind == TChannelMessage::Refused) {
        // The copy closes the connection when it ends.
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(msLeft(waitForEnd));
        return TDelivery::Refused;
    }
    // Still connected without a usable reply means NoReply. A connection that closed first, or a
    // reply of an unexpected kind, gives Gone.
    return socket.state() == QLocalSocket::ConnectedState && !reply ? TDelivery::NoReply
                                                                    : TDelivery::Gone;
}
