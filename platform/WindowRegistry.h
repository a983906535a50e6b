#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;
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
    bool operator==(const TWindowState &) const = default;
};

// The messages between copies. Each travels as one frame: a 4-byte length,
// then the payload; a frame over MaxFrame bytes is refused.
struct TChannelMessage
{
    enum Kind : quint8
    {
        QueryState = 1,
        State = 2,
        HandOff = 3
    };
    Kind MessageKind = QueryState;
    TWindowState WindowState;
    THandOff Payload;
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

// Held while a copy decides whether it is the running copy, so that two
// copies started together never both become one.
class TStartLock
{
public:
    explicit TStartLock(const QString &directory);
    ~TStartLock();
    TStartLock(const TStartLock &) = delete;
    TStartLock &operator=(const TStartLock &) = delete;

private:
    int m_fd = -1;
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
    bool Listen(const QString &directory);
    QString Handle() const { return m_handle; }

    struct TEntry
    {
        QString Handle;
        TWindowState State;
    };
    // The other copies' windows, most recently active first. Sockets left
    // by copies that died are removed.
    QList<TEntry> Windows();

    // Posts a hand-off to the window of `handle`; the result is not known.
    static void Post(const QString &handle, const THandOff &handOff);

signals:
    void HandOffReceived(const THandOff &handOff);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void serve(QLocalSocket *connection);
    TWindowState state() const;

    QWidget *m_window;
    QString m_directory;
    QString m_handle;
    QLocalServer *m_server = nullptr;
    qint64 m_lastActive;
    bool m_shown = false;
};
