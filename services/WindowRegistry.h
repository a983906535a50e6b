#pragma once

#include "services/ChannelMessage.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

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
    // `window` is the main window, and `look` tells how it stands: its
    // title, whether it is visible, whether minimised.
    TWindowRegistry(QObject *window, std::function<TWindowState()> look);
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

    QObject *m_window;
    std::function<TWindowState()> m_look;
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
