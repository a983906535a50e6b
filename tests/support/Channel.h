#pragma once

#include "services/WindowRegistry.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>
#include <future>
#include <optional>

class QLocalSocket;
class QWidget;

// The copies' channel as the tests drive it by hand.

// A message as one frame on the channel: its length, then its payload.
QByteArray Framed(const QByteArray &payload);
QByteArray Framed(const TChannelMessage &message);
// The length of the whole frame at the front of `bytes`; 0 while it has not
// all come.
qsizetype WholeFrame(const QByteArray &bytes);

// Runs `work` on another thread and waits for it with this thread's event
// loop running, so that the windows living here can answer.
template <typename Work> auto OnAnotherThread(Work work)
{
    std::future<decltype(work())> pending = std::async(std::launch::async, work);
    while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pending.get();
}

// Posts a hand-off to the window of `handle` as a second copy does.
TDelivery PostHandOff(const QString &handle, const THandOff &handOff);
// The sockets of the windows listed in `directory`, as a new copy sees them.
QStringList Listed(const QString &directory);

// How `window` stands, for its registry: title, visible, minimised.
std::function<TWindowState()> LookOf(const QWidget &window);
// Sends a hand-off of `path` over `sender`, connected to the window of
// `handle`, and returns the answer (none when the window closes the
// connection without one). The connection stays as the window leaves it.
std::optional<TChannelMessage> SendHandOff(QLocalSocket &sender, const QString &handle,
                                           const QString &path);
