#include "services/WindowRegistry.h"

#include "system/FileNames.h"
#include "system/ProcessState.h"
#include "system/Termination.h"

#include <QBuffer>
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

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr quint32 Magic = 0x544F564B; // "TOVK"
constexpr quint8 Version = 3;
constexpr int DefaultReplyTimeoutMs = 5000;
constexpr int IdleConnectionMs = 3000;
constexpr int ListenCheckMs = 1000;
constexpr int MaxConnections = 64;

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
    if (in.status() == QDataStream::Ok && length > MaxFrame) {
        in.abortTransaction();
        return TFrame::Invalid;
    }
    payload.resize(qsizetype(length));
    in.readRawData(payload.data(), int(length));
    return in.commitTransaction() ? TFrame::Complete : TFrame::Incomplete;
}

int msLeft(const QDeadlineTimer &deadline)
{
    return int(qMin<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max()));
}

bool sameUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                      &size) == 0 &&
           credentials.uid == getuid();
}

// A receiver answers a hand-off only while its sender has at least this long
// left to wait, so that the answer reaches the sender before it gives up.
constexpr qint64 ReplyMarginNs = 200'000'000;

// One request to another copy's window, on a connection of its own. Nothing
// blocks, so that many go out at once and are waited for together.
class TCall
{
public:
    enum TOutcome
    {
        Waiting,
        Answered,    // the reply has come (the connection may stay open)
        Closed,      // the other side closed the connection without a reply
        Unreachable, // nothing listens there: a copy that has ended left it
        Silent       // there, but no reply in time: stopped or too slow
    };

    TCall(const QString &handle, const TChannelMessage &request)
        : m_handle(handle), m_out(frame(EncodeMessage(request)))
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const QByteArray path = EncodeFileName(handle);
        if (m_fd < 0 || path.size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
            m_outcome = Closed;
            return;
        }
        connectToWindow();
    }
    ~TCall()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    TCall(const TCall &) = delete;
    TCall &operator=(const TCall &) = delete;

    QString Handle() const { return m_handle; }
    TOutcome Outcome() const { return m_outcome; }
    const std::optional<TChannelMessage> &Reply() const { return m_reply; }
    // After the reply, waits for the other side to close the connection.
    void AwaitClose()
    {
        if (m_outcome == Answered && !m_ended)
            m_outcome = Waiting;
    }
    bool Ended() const { return m_ended; }

    // Still connecting: the other side's queue of connections is full.
    bool Connecting() const { return m_outcome == Waiting && !m_connected; }
    void RetryConnect() { connectToWindow(); }
    short Events() const { return short(POLLIN | (m_out.isEmpty() ? 0 : POLLOUT)); }
    int Descriptor() const { return m_fd; }

    // Sends what is left to send and takes what has come.
    void Serve()
    {
        while (m_outcome == Waiting && !m_out.isEmpty()) {
            const ssize_t sent = send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && errno != EAGAIN) {
                m_outcome = Closed;
                break;
            }
            if (sent < 0)
                break;
            m_out.remove(0, sent);
        }
        char bytes[4096];
        while (m_outcome == Waiting) {
            const ssize_t got = recv(m_fd, bytes, sizeof bytes, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                return;
            if (got <= 0) {
                m_ended = true;
                m_outcome = m_reply ? Answered : Closed;
                return;
            }
            if (m_reply)
                continue; // nothing more is expected; only the end is awaited
            m_in.append(bytes, got);
            takeReply();
        }
    }
    // The wait is over: what has come by now still counts.
    void GiveUp()
    {
        if (m_connected)
            Serve();
        if (m_outcome == Waiting)
            m_outcome = m_reply ? Answered : Silent;
    }

private:
    void connectToWindow()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = EncodeFileName(m_handle);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;
            m_outcome = errno == ECONNREFUSED || errno == ENOENT ? Unreachable : Closed;
            return;
        }
        m_connected = true;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
            m_outcome = Closed;
            return;
        }
        // A stopped copy answers nothing until it is continued.
        const std::optional<TProcessState> state = ProcessState(peer.pid);
        if (state && state->Stopped()) {
            m_outcome = Silent;
            return;
        }
        Serve();
    }
    void takeReply()
    {
        QBuffer buffer(&m_in);
        buffer.open(QIODevice::ReadOnly);
        QByteArray payload;
        switch (readFrame(buffer, payload)) {
        case TFrame::Incomplete:
            return;
        case TFrame::Invalid:
            m_outcome = Closed;
            return;
        case TFrame::Complete:
            break;
        }
        m_reply = DecodeMessage(payload);
        m_outcome = m_reply ? Answered : Closed;
    }

    QString m_handle;
    QByteArray m_out;
    QByteArray m_in;
    int m_fd = -1;
    bool m_connected = false;
    bool m_ended = false;
    TOutcome m_outcome = Waiting;
    std::optional<TChannelMessage> m_reply;
};

// Runs the calls until each has its outcome, but not past `deadline` nor past
// a request to end; a call still waiting then is Silent.
void runCalls(const std::vector<TCall *> &calls, const QDeadlineTimer &deadline)
{
    // The other side's queue of connections being full, a connection is
    // tried again after this long.
    constexpr int ConnectRetryMs = 10;
    std::vector<pollfd> polled;
    std::vector<TCall *> served;
    for (;;) {
        polled.clear();
        served.clear();
        bool retrying = false;
        for (TCall *call : calls) {
            if (call->Connecting())
                call->RetryConnect();
            if (call->Outcome() != TCall::Waiting)
                continue;
            if (call->Connecting()) {
                retrying = true;
                continue;
            }
            polled.push_back({call->Descriptor(), call->Events(), 0});
            served.push_back(call);
        }
        if (polled.empty() && !retrying)
            return;
        const bool endRequested = EndRequested();
        if (deadline.hasExpired() || endRequested) {
            for (TCall *call : calls)
                call->GiveUp();
            return;
        }
        if (EndRequestDescriptor() >= 0)
            polled.push_back({EndRequestDescriptor(), POLLIN, 0});
        const int wait = retrying ? qMin(msLeft(deadline), ConnectRetryMs) : msLeft(deadline);
        if (poll(polled.data(), nfds_t(polled.size()), wait) <= 0)
            continue;
        for (std::size_t i = 0; i < served.size(); ++i) {
            if (polled[i].revents != 0)
                served[i]->Serve();
        }
    }
}

// A directory of ours that nobody else can write to.
bool privateDirectory(const QString &path)
{
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Connections served at once: a quarter of the descriptors the process may
// open, and never more than MaxConnections.
int connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MaxConnections;
    return int(qBound<rlim_t>(1, limit.rlim_cur / 4, MaxConnections));
}

} // namespace

QByteArray EncodeMessage(const TChannelMessage &message)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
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
        out << message.Payload.HasPath << EncodeFileName(message.Payload.Path) << message.ReplyBy;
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
        in >> message.Payload.HasPath >> path >> message.ReplyBy;
        message.Payload.Path = DecodeFileName(path);
        if (!message.Payload.HasPath && !message.Payload.Path.isEmpty())
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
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
    mkdir(QFile::encodeName(path).constData(), 0700);
    return privateDirectory(path) ? path : QString();
}

namespace {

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
    if (!nextHandler && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") &&
        !RegistryDirectory().isEmpty())
        nextHandler = qInstallMessageHandler(withoutRuntimeDirectoryWarning);
}

int ReplyTimeoutMs()
{
    static const int timeout = [] {
        bool set = false;
        const int ms = qEnvironmentVariableIntValue("TOVIK_REPLY_TIMEOUT_MS", &set);
        return set && ms > 0 ? ms : DefaultReplyTimeoutMs;
    }();
    return timeout;
}

TStartLock::TStartLock(const QString &directory)
{
    if (directory.isEmpty())
        return;
    m_fd = open(QFile::encodeName(directory + QStringLiteral("/start.lock")).constData(),
                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    // A lock cannot be polled for: it is tried again every few milliseconds.
    constexpr int RetryMs = 10;
    const QDeadlineTimer deadline(ReplyTimeoutMs());
    pollfd endRequest{EndRequestDescriptor(), POLLIN, 0};
    while (!(m_held = flock(m_fd, LOCK_EX | LOCK_NB) == 0) && errno == EWOULDBLOCK &&
           !deadline.hasExpired() && !EndRequested())
        poll(&endRequest, endRequest.fd >= 0 ? 1 : 0, qMin(RetryMs, msLeft(deadline)));
}

TStartLock::~TStartLock()
{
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
        if (!m_server->isListening())
            listen();
    });
    m_watch->start();
    return true;
}

bool TWindowRegistry::listen()
{
    QFile::remove(m_handle); // left by a copy that had our process id
    return m_server->listen(m_handle);
}

void TWindowRegistry::Withdraw()
{
    m_withdrawn = true;
}

void TWindowRegistry::Rejoin()
{
    m_withdrawn = false;
    releaseRefused();
}

void TWindowRegistry::Close()
{
    m_withdrawn = true;
    releaseRefused();
    if (m_watch)
        m_watch->stop();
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
    for (QLocalSocket *connection : std::exchange(m_refused, {}))
        connection->disconnectFromServer();
}

// Connections over the limit, and those from another user, are closed at
// once: a flood of them never uses up the process's descriptors.
void TWindowRegistry::accept()
{
    while (QLocalSocket *connection = m_server->nextPendingConnection()) {
        if (m_connections >= m_maxConnections || !sameUser(*connection)) {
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
    connect(connection, &QObject::destroyed, this, [this, connection] {
        --m_connections;
        m_refused.removeOne(connection);
    });
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    auto *idle = new QTimer(connection);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, connection, &QLocalSocket::abort);
    idle->start(IdleConnectionMs);
    connect(connection, &QLocalSocket::readyRead, this,
            [this, connection, idle, answered = false]() mutable {
                if (answered) {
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
                answered = true;
                const std::optional<TChannelMessage> request = DecodeMessage(payload);
                if (!request) {
                    connection->disconnectFromServer();
                    return;
                }
                answer(connection, *request);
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
        // A sender that has given up, or is about to, runs with its file
        // itself: the request is dropped, so that the file never opens twice.
        if (request.ReplyBy - QDeadlineTimer::current().deadlineNSecs() < ReplyMarginNs) {
            connection->abort();
            return;
        }
        if (m_withdrawn) {
            // Held open until this copy ends, so that the sender can wait
            // for that.
            reply.MessageKind = TChannelMessage::Refused;
            connection->write(frame(EncodeMessage(reply)));
            connection->flush();
            m_refused.append(connection);
            return;
        }
        // The answer is on its way before anything is done with the path:
        // opening a large file takes longer than the sender waits.
        reply.MessageKind = TChannelMessage::Taken;
        connection->write(frame(EncodeMessage(reply)));
        connection->flush();
        if (connection->bytesToWrite() > 0 || connection->state() != QLocalSocket::ConnectedState) {
            connection->abort();
            return;
        }
        connection->disconnectFromServer();
        emit HandOffReceived(request.Payload);
        return;
    default:
        connection->disconnectFromServer();
        return;
    }
    connection->write(frame(EncodeMessage(reply)));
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
    if (watched == m_window && event->type() == QEvent::Show)
        m_shown = true;
    return false;
}

QList<TWindowRegistry::TEntry> TWindowRegistry::Windows()
{
    QList<TEntry> entries;
    if (m_directory.isEmpty())
        return entries;
    const QFileInfoList sockets =
        QDir(m_directory).entryInfoList({QStringLiteral("*.sock")}, QDir::System | QDir::Files);
    std::vector<std::unique_ptr<TCall>> calls;
    for (const QFileInfo &socketFile : sockets) {
        if (socketFile.filePath() != m_handle)
            calls.push_back(std::make_unique<TCall>(socketFile.filePath(), TChannelMessage{}));
    }
    std::vector<TCall *> all;
    for (const auto &call : calls)
        all.push_back(call.get());
    runCalls(all, QDeadlineTimer(ReplyTimeoutMs()));
    for (const TCall *call : all) {
        if (call->Outcome() == TCall::Unreachable)
            QFile::remove(call->Handle());
        const std::optional<TChannelMessage> &reply = call->Reply();
        // A window that has started to close is no longer listed.
        if (reply && reply->MessageKind == TChannelMessage::State && !reply->WindowState.Closing)
            entries.append({call->Handle(), reply->WindowState});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry &a, const TEntry &b) {
        return a.State.LastActive > b.State.LastActive;
    });
    return entries;
}

TDelivery TWindowRegistry::Post(const QString &handle, const THandOff &handOff,
                                const QDeadlineTimer &waitForEnd)
{
    const QDeadlineTimer deadline(ReplyTimeoutMs());
    TChannelMessage message;
    message.MessageKind = TChannelMessage::HandOff;
    message.Payload = handOff;
    message.ReplyBy = deadline.deadlineNSecs();
    TCall call(handle, message);
    runCalls({&call}, deadline);
    switch (call.Outcome()) {
    case TCall::Waiting:
    case TCall::Silent:
        return TDelivery::NoReply;
    case TCall::Closed:
    case TCall::Unreachable:
        return TDelivery::Gone;
    case TCall::Answered:
        break;
    }
    switch (call.Reply()->MessageKind) {
    case TChannelMessage::Taken:
        return TDelivery::Taken;
    case TChannelMessage::Refused:
        // The copy closes the connection when it ends.
        call.AwaitClose();
        runCalls({&call}, waitForEnd);
        return TDelivery::Refused;
    default:
        return TDelivery::NoReply;
    }
}
