#include "platform/window/Activation.h"

#include "platform/dialogs/XConnection.h"
#include "platform/window/WaylandToken.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

QByteArray keptXdgToken;
QByteArray keptStartupId;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, false, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// Whether a window manager runs that takes _NET_ACTIVE_WINDOW requests.
bool managerActivates(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, false, root, atom(connection, "_NET_SUPPORTING_WM_CHECK"),
                         XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    const bool managed = reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4;
    free(reply);
    return managed;
}

// Tells the launcher that the start `startupId` names is over (the copy it
// started ended without a window of its own), as the startup-notification
// protocol's "remove" message, in pieces of 20 bytes to the root window.
void endStartup(xcb_connection_t *connection, xcb_window_t root, const QByteArray &startupId)
{
    QByteArray id = startupId;
    id.replace('\\', "\\\\").replace('"', "\\\"");
    QByteArray message = "remove: ID=\"" + id + '"';
    message.append('\0');
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    for (qsizetype sent = 0; sent < message.size(); sent += 20) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = root;
        event.type = sent == 0 ? begin : more;
        const QByteArray piece = message.mid(sent, 20);
        memcpy(event.data.data8, piece.constData(), size_t(piece.size()));
        xcb_send_event(connection, false, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
}

// Asks the window manager to activate `window` for the user's action at
// `time` (the launch that the startup id stands for).
void requestActivation(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
                       quint32 time)
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1; // from an application
    event.data.data32[1] = time;
    xcb_send_event(connection, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
}

// On X11, with a startup id: the window manager is asked to activate the
// window for the time of the launch, so that its focus-stealing rules see
// the user's own request. False where that does not apply.
bool activateOnX11(QWidget *window, const QByteArray &startupId)
{
    xcb_connection_t *connection = XConnection();
    if (!connection)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    endStartup(connection, screen->root, startupId);
    const quint32 time = StartupIdTime(startupId);
    const bool managed = time != 0 && managerActivates(connection, screen->root);
    if (managed)
        requestActivation(connection, screen->root, xcb_window_t(window->winId()), time);
    xcb_flush(connection);
    return managed;
}

} // namespace

void KeepStartupActivation()
{
    keptXdgToken = qgetenv("XDG_ACTIVATION_TOKEN");
    keptStartupId = qgetenv("DESKTOP_STARTUP_ID");
}

QByteArray StartupActivation()
{
    return ActivationFor(QGuiApplication::platformName(), keptXdgToken, keptStartupId);
}

QByteArray ActivationFor(const QString &platform, const QByteArray &xdgToken,
                         const QByteArray &startupId)
{
    if (platform.startsWith(QLatin1String("wayland")))
        return xdgToken;
    if (platform == QLatin1String("xcb"))
        return startupId;
    return xdgToken.isEmpty() ? startupId : xdgToken;
}

quint32 StartupIdTime(const QByteArray &startupId)
{
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool number = false;
    const quint32 time = startupId.mid(at + 5).toUInt(&number);
    return number ? time : 0;
}

void BringForward(QWidget *window, const QByteArray &token)
{
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (wayland) {
        // Qt's Wayland platform activates with the token that it finds in
        // the environment, and takes it out again; without one it does not
        // ask at all, and alert() does nothing there. A token of our own
        // asks for attention.
        const QByteArray activation =
            token.isEmpty() ? RequestActivationToken(QGuiApplication::desktopFileName().toUtf8())
                            : token;
        qputenv("XDG_ACTIVATION_TOKEN", activation);
        window->activateWindow();
        qunsetenv("XDG_ACTIVATION_TOKEN");
        return;
    }
    if (!token.isEmpty() && activateOnX11(window, token))
        return;
    window->activateWindow();
    if (token.isEmpty())
        QApplication::alert(window);
}
