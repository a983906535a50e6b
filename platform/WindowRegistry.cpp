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

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 Magic = 0x544F564B; // "TOVK"
constexpr quint8 Version = 2;
constexpr int ReplyTimeoutMs = 5000;
constexpr int IdleConnectionMs = 3000;

QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

// Takes one whole frame off the front of `buffer`. Returns false when the
// stream is unusable (a frame too large).
bool takeFrame(QByteArray &buffer, std::optional<QByteArray> &payload)
{
    payload.reset();
    if (buffer.size() < 4)
        return true;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > MaxFrame)
        return false;
    if (buffer.size() < 4 + qsizetype(length))
        return true;
    payload = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return true;
}

bool sameUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                      &size) == 0 &&
           credentials.uid == getuid();
}

// A directory of ours that nobody else can write to.
bool privateDirectory(const QString &path)
{
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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
        break;
    case TChannelMessage::State:
        out << message.WindowState.Title << message.WindowState.Visible
            << message.WindowState.Minimised << message.WindowState.LastActive;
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
    switch (kind) {
    case TChannelMessage::QueryState:
        break;
    case TChannelMessage::State:
        in >> message.WindowState.Title >> message.WindowState.Visible >>
            message.WindowState.Minimised >> message.WindowState.LastActive;
        break;
    case TChannelMessage::HandOff: {
        QByteArray path;
        in >> message.Payload.HasPath >> path;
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

TStartLock::TStartLock(const QString &directory)
{
    if (directory.isEmpty())
        return;
    m_fd = open(QFile::encodeName(directory + QStringLiteral("/start.lock")).constData(),
                O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        flock(m_fd, LOCK_EX);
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
    if (m_server) {
        m_server->close();
        QFile::remove(m_handle);
    }
}

bool TWindowRegistry::Listen(const QString &directory)
{
    m_directory = directory;
    if (m_directory.isEmpty())
        return false;
    static int windows = 0;
    m_handle = m_directory + QStringLiteral("/%1-%2.sock").arg(getpid()).arg(++windows);
    QFile::remove(m_handle); // left by a copy that had our process id
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_handle)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *connection = m_server->nextPendingConnection())
            serve(connection);
    });
    return true;
}

// Each connection carries one message. One that is malformed, too large,
// from another user or silent for too long is dropped.
void TWindowRegistry::serve(QLocalSocket *connection)
{
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    if (!sameUser(*connection)) {
        connection->abort();
        connection->deleteLater();
        return;
    }
    auto *idle = new QTimer(connection);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, connection, &QLocalSocket::abort);
    idle->start(IdleConnectionMs);
    auto buffer = std::make_shared<QByteArray>();
    connect(connection, &QLocalSocket::readyRead, this, [this, connection, buffer] {
        *buffer += connection->readAll();
        std::optional<QByteArray> payload;
        if (!takeFrame(*buffer, payload)) {
            connection->abort();
            return;
        }
        if (!payload)
            return;
        const std::optional<TChannelMessage> message = DecodeMessage(*payload);
        if (message && message->MessageKind == TChannelMessage::QueryState) {
            TChannelMessage reply;
            reply.MessageKind = TChannelMessage::State;
            reply.WindowState = state();
            connection->write(frame(EncodeMessage(reply)));
            connection->flush();
        } else if (message && message->MessageKind == TChannelMessage::HandOff) {
            connection->disconnectFromServer();
            // Opening may show a modal box: not from inside this handler.
            QMetaObject::invokeMethod(
                this, [this, handOff = message->Payload] { emit HandOffReceived(handOff); },
                Qt::QueuedConnection);
            return;
        }
        connection->disconnectFromServer();
    });
}

TWindowState TWindowRegistry::state() const
{
    // A copy that has not shown its window yet is starting and will show it.
    return {m_window->windowTitle(), m_window->isVisible() || !m_shown, m_window->isMinimized(),
            m_lastActive};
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
    for (const QFileInfo &socketFile : sockets) {
        const QString handle = socketFile.filePath();
        if (handle == m_handle)
            continue;
        QLocalSocket socket;
        socket.connectToServer(handle);
        if (!socket.waitForConnected(ReplyTimeoutMs)) {
            if (socket.error() == QLocalSocket::ConnectionRefusedError ||
                socket.error() == QLocalSocket::ServerNotFoundError)
                QFile::remove(handle);
            continue;
        }
        if (!sameUser(socket))
            continue;
        socket.write(frame(EncodeMessage({})));
        socket.waitForBytesWritten(ReplyTimeoutMs);
        QByteArray buffer;
        std::optional<QByteArray> payload;
        while (!payload && socket.waitForReadyRead(ReplyTimeoutMs)) {
            buffer += socket.readAll();
            if (!takeFrame(buffer, payload))
                break;
        }
        const std::optional<TChannelMessage> reply =
            payload ? DecodeMessage(*payload) : std::nullopt;
        if (reply && reply->MessageKind == TChannelMessage::State)
            entries.append({handle, reply->WindowState});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry &a, const TEntry &b) {
        return a.State.LastActive > b.State.LastActive;
    });
    return entries;
}

void TWindowRegistry::Post(const QString &handle, const THandOff &handOff)
{
    QLocalSocket socket;
    socket.connectToServer(handle);
    if (!socket.waitForConnected(ReplyTimeoutMs))
        return;
    TChannelMessage message;
    message.MessageKind = TChannelMessage::HandOff;
    message.Payload = handOff;
    socket.write(frame(EncodeMessage(message)));
    socket.waitForBytesWritten(ReplyTimeoutMs);
    socket.disconnectFromServer();
}
