#pragma once

#include <QByteArray>

// An activation token for the program's own request to be activated, asked
// of the Wayland compositor (xdg-activation-v1) over a connection of its
// own: Qt 6.4 gives no public access to its own connection, its seat or its
// last input serial (QNativeInterface::QWaylandApplication comes with Qt
// 6.5). The token names no input event, so a compositor takes it as a
// request for attention (sway marks the window urgent, or focuses it, as
// its focus_on_window_activation says). `appId` names the program. Empty
// where there is no compositor, it has no xdg-activation, or it gives no
// token within a second.
QByteArray RequestActivationToken(const QByteArray &appId);
