#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// The activation token that the program was started with, as the desktop's
// launcher gives it: XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on
// X11. KeepStartupActivation reads both before the application object is
// made (Qt's X11 platform takes DESKTOP_STARTUP_ID out of the environment as
// it starts); StartupActivation gives the one of the platform in use.
void KeepStartupActivation();
QByteArray StartupActivation();

// Of the two tokens, the one that `platform` (a Qt platform name) uses;
// another platform takes whichever is set, XDG_ACTIVATION_TOKEN first.
QByteArray ActivationFor(const QString &platform, const QByteArray &xdgToken,
                         const QByteArray &startupId);

// The time in a startup id ("…_TIME<X server time>"), or 0 when it has none.
quint32 StartupIdTime(const QByteArray &startupId);

// Brings `window` forward, restored when it was minimised, for a request
// that came with `token` (another copy's activation token). Without a token
// the desktop is asked for the window to be activated, which it may show
// as a request for attention instead (the window marked urgent); on
// Wayland with a token that the program asks for itself.
void BringForward(QWidget *window, const QByteArray &token);
