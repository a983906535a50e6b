/*
 * Turns channel messages into bytes and back, and splits a device's byte stream into frames.
 * EncodeMessage produces a payload that Frame prefixes with its length; on the other side
 * ReadFrame takes the payload off the device and DecodeMessage checks it. The encoder and decoder
 * must list the same fields in the same order, since the payload carries no field names.
 */
#include "services/ChannelMessage.h"

#include "system/FileNames.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr quint32 Magic = 0x544F564B; // "TOVK"
// Decoding demands exactly this number, so raising it makes copies with different numbers reject
// each other's messages.
constexpr quint8 Version = 3;
constexpr int DefaultReplyTimeoutMs = 5000;

} // namespace

QByteArray Frame(const QByteArray &payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    // Big-endian to match the default byte order of QDataStream in ReadFrame: a 5-byte payload
    // starts 00 00 00 05.
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

TFrame ReadFrame(QIODevice &device, QByteArray &payload)
{
    QDataStream in(&device);
    // The transaction lets a partial frame be rolled back, length included, so the next call
    // starts at the length again.
    in.startTransaction();
    quint32 length = 0;
    in >> length;
    // Tested before the resize, so a huge announced length allocates nothing.
    if (in.status() == QDataStream::Ok && length > MaxFrame) {
        in.abortTransaction();
        return TFrame::Invalid;
    }
    // `payload` is resized even when the frame is still incomplete; its content counts only with
    // Complete.
    payload.resize(qsizetype(length));
    in.readRawData(payload.data(), int(length));
    return in.commitTransaction() ? TFrame::Complete : TFrame::Incomplete;
}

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
        // Left out when empty, so the payload then ends after ReplyBy and the decoder sees no
        // token.
        if (!message.Payload.Activation.isEmpty())
            out << message.Payload.Activation;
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
        // Bytes left after ReplyBy can only be a token. An empty one is refused, as the encoder
        // never writes it.
        if (in.status() == QDataStream::Ok && !in.atEnd()) {
            in >> message.Payload.Activation;
            if (message.Payload.Activation.isEmpty() ||
                !IsActivationToken(message.Payload.Activation))
                return std::nullopt;
        }
        message.Payload.Path = DecodeFileName(path);
        if (!message.Payload.HasPath && !message.Payload.Path.isEmpty())
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // Catches both a payload cut short and one with bytes left over.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    // The switch has let only known kinds through, so the cast yields a real enumerator.
    message.MessageKind = TChannelMessage::Kind(kind);
    return message;
}

bool IsActivationToken(const QByteArray &token)
{
    // The cast matters where char is signed: byte 0xC3 would be negative and count as below 0x20.
    // An empty token passes.
    return token.size() <= MaxActivationToken &&
           std::none_of(token.begin(), token.end(),
                        [](char byte) { return uchar(byte) < 0x20 || uchar(byte) == 0x7f; });
}

int ReplyTimeoutMs()
{
    static const int timeout = [] {
        bool set = false;
        const int ms = qEnvironmentVariableIntValue("TOVIK_REPLY_TIMEOUT_MS", &set);
        // Unset, non-numeric, zero and negative values all give the default. The variable is read
        // once, at the first call.
        return set && ms > 0 ? ms : DefaultReplyTimeoutMs;
    }();
    return timeout;
}
