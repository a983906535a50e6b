/*
 * Speaks the windows' channel by hand for the tests. Framed and WholeFrame are two sides of one
 * format, a four-byte big-endian length before the payload. PostHandOff and Listed go through
 * TWindowRegistry on another thread, while SendHandOff writes its own frame to a socket and polls
 * for the reply.
 */
#include "support/Channel.h"

#include <QLocalSocket>
#include <QTest>
#include <QWidget>
#include <QtEndian>

QByteArray Framed(const QByteArray &payload)
{
    QByteArray length(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), length.data());
    return length + payload;
}

QByteArray Framed(const TChannelMessage &message)
{
    return Framed(EncodeMessage(message));
}

qsizetype WholeFrame(const QByteArray &bytes)
{
    if (bytes.size() < 4)
        return 0;
    // The length leaves out its own four bytes: a payload of 3 makes a frame of 7, so 6 bytes give
    // 0 and 9 give 7.
    const qsizetype size = 4 + qsizetype(qFromBigEndian<quint32>(bytes.constData()));
    return bytes.size() >= size ? size : 0;
}

TDelivery PostHandOff(const QString &handle, const THandOff &handOff)
{
    return OnAnotherThread([=] { return TWindowRegistry::Post(handle, handOff, {}); });
}

std::function<TWindowState()> LookOf(const QWidget &window)
{
    return [&window] {
        return TWindowState{window.windowTitle(), window.isVisible(), window.isMinimized()};
    };
}

QStringList Listed(const QString &directory)
{
    QWidget window;
    TWindowRegistry lister(&window, LookOf(window));
    if (!lister.Listen(directory))
        return {QStringLiteral("<cannot list>")};
    QStringList handles;
    for (const TWindowRegistry::TEntry &entry : OnAnotherThread([&] { return lister.Windows(); }))
        handles.append(entry.Handle);
    return handles;
}

std::optional<TChannelMessage> SendHandOff(QLocalSocket &sender, const QString &handle,
                                           const QString &path)
{
    sender.connectToServer(handle);
    if (!sender.waitForConnected(5000))
        return std::nullopt;
    TChannelMessage message;
    message.MessageKind = TChannelMessage::HandOff;
    message.Payload = {true, path};
    // One deadline serves both as the message's ReplyBy and as the limit of the loop; connecting
    // is not counted.
    const QDeadlineTimer deadline(10000);
    message.ReplyBy = deadline.deadlineNSecs();
    sender.write(Framed(message));
    QByteArray bytes;
    while (!deadline.hasExpired()) {
        bytes += sender.readAll();
        if (const qsizetype size = WholeFrame(bytes))
            return DecodeMessage(bytes.mid(4, size - 4));
        // Looked at after reading, so an answer sent just before the window disconnected still
        // counts.
        if (sender.state() == QLocalSocket::UnconnectedState)
            break;
        QTest::qWait(5);
    }
    return std::nullopt;
}
