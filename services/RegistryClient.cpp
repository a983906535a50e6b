// The client side of the window registry: the requests to other copies'
// windows, all of them sent at once and waited for together.
#include "services/WindowRegistry.h"

#include "system/FileDescriptor.h"
#include "system/FileNames.h"
#include "system/ProcessState.h"
#include "system/Termination.h"
#include "system/ThisUser.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int msLeft(const QDeadlineTimer &deadline)
{
    return int(qMin<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max()));
}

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
        : m_handle(handle), m_out(Frame(EncodeMessage(request)))
    {
        m_fd.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const QByteArray path = EncodeFileName(handle);
        if (!m_fd || path.size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
            m_outcome = Closed;
            return;
        }
        connectToWindow();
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
    int Descriptor() const { return m_fd.Get(); }

    // Sends what is left to send and takes what has come.
    void Serve()
    {
        while (m_outcome == Waiting && !m_out.isEmpty()) {
            const ssize_t sent =
                send(m_fd.Get(), m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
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
            const ssize_t got = recv(m_fd.Get(), bytes, sizeof bytes, 0);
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
        if (::connect(m_fd.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
            0) {
            if (errno == EAGAIN && ownerStopped())
                m_outcome = Silent;
            if (errno == EAGAIN || errno == EINTR)
                return;
            m_outcome = errno == ECONNREFUSED || errno == ENOENT ? Unreachable : Closed;
            return;
        }
        m_connected = true;
        const std::optional<pid_t> peer = PeerOfThisUser(m_fd.Get());
        if (!peer) {
            m_outcome = Closed;
            return;
        }
        // A stopped copy answers nothing until it is continued.
        const std::optional<TProcessState> state = ProcessState(*peer);
        if (state && state->Stopped()) {
            m_outcome = Silent;
            return;
        }
        Serve();
    }
    // A queue of connections that stays full is most often a stopped copy's:
    // the copies started behind it each left one there. Without a connection
    // there is no peer to ask, so the process id comes from the socket's name
    // (PID-N.sock, in the user's private directory); a wrong guess only makes
    // this copy run with its own file.
    bool ownerStopped() const
    {
        bool number = false;
        const qint64 pid =
            QFileInfo(m_handle).fileName().section(QLatin1Char('-'), 0, 0).toLongLong(&number);
        if (!number || pid <= 0)
            return false;
        const std::optional<TProcessState> state = ProcessState(pid);
        return state && state->Stopped();
    }
    void takeReply()
    {
        QBuffer buffer(&m_in);
        buffer.open(QIODevice::ReadOnly);
        QByteArray payload;
        switch (ReadFrame(buffer, payload)) {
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
    TFileDescriptor m_fd;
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

} // namespace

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
