#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// What a copy of the program hands over to the running copy: a path, or
// only the request to come to the front, with the activation token the
// copy was started with (XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID
// on X11; empty without one), which lets the running copy's window come
// forward.
struct THandOff
{
    bool HasPath = false;
    QString Path;
    QByteArray Activation = {};
    bool operator==(const THandOff &) const = default;
};

// Whether `token` can be an activation token: at most MaxActivationToken
// bytes, none of them a control character (it goes into the environment
// and into X messages).
inline constexpr qsizetype MaxActivationToken = 1024;
bool IsActivationToken(const QByteArray &token);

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
// answer; one that comes too late for that is dropped unanswered. A
// hand-off from a copy that sends no activation token (an older one)
// reads as one without a token.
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

// `payload` as a frame: its length, then itself.
QByteArray Frame(const QByteArray &payload);

enum class TFrame
{
    Incomplete,
    Complete,
    Invalid // too large: the stream is unusable
};

// Takes one whole frame off `device`. A frame that has not all come yet is
// left there for the next read.
TFrame ReadFrame(QIODevice &device, QByteArray &payload);

// How long a copy waits for another copy's answer, and for the start lock:
// 5 s, or the milliseconds that TOVIK_REPLY_TIMEOUT_MS gives (for tests,
// which set it short).
int ReplyTimeoutMs();
