// The server side of the window registry: this copy's socket, and the
// answers to what other copies ask of its window.
#include "services/WindowRegistry.h"

#include "system/Log.h"
#include "system/ThisUser.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int IdleConnectionMs = 3000;
constexpr int ListenCheckMs = 1000;
constexpr int MaxConnections = 64;

// A receiver answers a hand-off only while its sender has at least this long
// left to wait, so that the answer reaches the sender before it gives up.
constexpr qint64 ReplyMarginNs = 200'000'000;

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

TWindowRegistry::TWindowRegistry(QObject *window, std::function<TWindowState()> look)
    : QObject(window), m_window(window), m_look(std::move(look)),
      m_lastActive(QDateTime::currentMSecsSinceEpoch())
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
        if (m_connections >= m_maxConnections ||
            !PeerOfThisUser(int(connection->socketDescriptor()))) {
            if (m_connections >= m_maxConnections)
                qCWarning(TovikLog, "connection refused: %d are served already", m_connections);
            else
                qCWarning(TovikLog, "connection from another user refused");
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
                switch (ReadFrame(*connection, payload)) {
                case TFrame::Incomplete:
                    return;
                case TFrame::Invalid:
                    qCWarning(TovikLog, "connection dropped: its frame is too large");
                    connection->abort();
                    return;
                case TFrame::Complete:
                    break;
                }
                answered = true;
                const std::optional<TChannelMessage> request = DecodeMessage(payload);
                if (!request) {
                    qCWarning(TovikLog, "connection dropped: its request is malformed");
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
            qCWarning(TovikLog, "hand-off dropped: it came too late for its sender");
            connection->abort();
            return;
        }
        if (m_withdrawn) {
            // Held open until this copy ends, so that the sender can wait
            // for that.
            reply.MessageKind = TChannelMessage::Refused;
            connection->write(Frame(EncodeMessage(reply)));
            connection->flush();
            m_refused.append(connection);
            return;
        }
        // The answer is on its way before anything is done with the path:
        // opening a large file takes longer than the sender waits.
        reply.MessageKind = TChannelMessage::Taken;
        connection->write(Frame(EncodeMessage(reply)));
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
    connection->write(Frame(EncodeMessage(reply)));
    connection->disconnectFromServer();
}

TWindowState TWindowRegistry::state() const
{
    // A copy that has not shown its window yet is starting and will show it.
    TWindowState state = m_look();
    state.Visible = state.Visible || !m_shown;
    state.LastActive = m_lastActive;
    state.Closing = m_withdrawn;
    return state;
}

bool TWindowRegistry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        m_lastActive = QDateTime::currentMSecsSinceEpoch();
    if (watched == m_window && event->type() == QEvent::Show)
        m_shown = true;
    return false;
}
