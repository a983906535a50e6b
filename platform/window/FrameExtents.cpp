/*
 * Works out the frame around a window and, from it, the outer rectangle. FrameMargins asks the X
 * server through TXcbFrameExtents and VisibleFrame, and falls back to Qt's geometry without a
 * connection, a native window or either property. ChangesFrameExtents recognises changes to the
 * same two atoms, so a caller can tell when to measure again.
 */
#include "platform/window/FrameExtents.h"

#include "platform/dialogs/XConnection.h"

#include <QWidget>

#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The false has the server create a name it lacks. The results are kept for good, so an atom
    // recorded as none would never match a property set later.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// The two properties' atoms on `connection`, made once.
struct TAtoms
{
    xcb_atom_t Net;
    xcb_atom_t Gtk;
};

const TAtoms &atoms(xcb_connection_t *connection)
{
    static const TAtoms made = {atom(connection, "_NET_FRAME_EXTENTS"),
                                atom(connection, "_GTK_FRAME_EXTENTS")};
    return made;
}

// The properties as the X server holds them.
class TXcbFrameExtents : public TFrameExtentsSource
{
public:
    explicit TXcbFrameExtents(xcb_connection_t *connection) : m_connection(connection) {}

    std::optional<QMargins> NetFrameExtents(WId window) const override
    {
        return read(window, atoms(m_connection).Net);
    }
    std::optional<QMargins> GtkFrameExtents(WId window) const override
    {
        return read(window, atoms(m_connection).Gtk);
    }

private:
    std::optional<QMargins> read(WId window, xcb_atom_t property) const
    {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, false, xcb_window_t(window),
                                                    property, XCB_ATOM_CARDINAL, 0, 4),
                                   nullptr);
        std::optional<QMargins> extents;
        // Four 32-bit items make 16 bytes; an unset property has format 0 and gives no extents.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            const auto *value = static_cast<const quint32 *>(xcb_get_property_value(reply));
            // The property's second and third values change places, as QMargins takes left, top,
            // right, bottom: 1, 2, 30, 4 becomes QMargins(1, 30, 2, 4).
            extents = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
        }
        free(reply);
        return extents;
    }

    xcb_connection_t *m_connection;
};

} // namespace

std::optional<QMargins> VisibleFrame(const TFrameExtentsSource &source, WId window)
{
    const std::optional<QMargins> net = source.NetFrameExtents(window);
    const std::optional<QMargins> gtk = source.GtkFrameExtents(window);
    if (!net && !gtk)
        return std::nullopt;
    // Can be negative: with no manager's frame and shadows of 20 on each side, the margins are -20
    // and OuterRect makes a window 640 wide 600.
    return net.value_or(QMargins()) - gtk.value_or(QMargins());
}

QMargins FrameMargins(const QWidget *window)
{
    xcb_connection_t *connection = XConnection();
    // winId() would create the native window if there were none yet, so that is tested first.
    if (connection && window->testAttribute(Qt::WA_WState_Created)) {
        if (const auto frame = VisibleFrame(TXcbFrameExtents(connection), window->winId()))
            return *frame;
    }
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QRect OuterRect(const QWidget *window)
{
    return {window->frameGeometry().topLeft(), window->size().grownBy(FrameMargins(window))};
}

bool ChangesFrameExtents(const void *xcbEvent, WId window)
{
    xcb_connection_t *connection = XConnection();
    const auto *event = static_cast<const xcb_generic_event_t *>(xcbEvent);
    // The top bit only marks an event sent by a client's SendEvent request, so it is masked off.
    if (!connection || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *change = static_cast<const xcb_property_notify_event_t *>(xcbEvent);
    const TAtoms &names = atoms(connection);
    return change->window == xcb_window_t(window) &&
           (change->atom == names.Net || change->atom == names.Gtk);
}
