#pragma once

#include <QMargins>
#include <QRect>
#include <QWindow>

#include <optional>

class QWidget;

// The frame extents that an X window's properties give: the window
// manager's frame around the window, and the window's own shadows drawn
// inside it (left, right, top, bottom, as the properties hold them).
class TFrameExtentsSource
{
public:
    virtual ~TFrameExtentsSource() = default;
    // _NET_FRAME_EXTENTS, none when the property is not set.
    virtual std::optional<QMargins> NetFrameExtents(WId window) const = 0;
    // _GTK_FRAME_EXTENTS, none when the property is not set.
    virtual std::optional<QMargins> GtkFrameExtents(WId window) const = 0;
};

// The frame that the user sees around `window`'s client area: the window
// manager's frame less the window's own shadows; none where neither is set.
std::optional<QMargins> VisibleFrame(const TFrameExtentsSource &source, WId window);

// The frame around a shown top-level `window`: on X from its properties
// where they are set (a frame window with shadows is larger than the frame,
// and Qt reads _NET_FRAME_EXTENTS only from a window manager that announces
// it), elsewhere the one Qt knows: the window that a window manager without
// the properties put it in, or none without a window manager (the frame is
// the client area).
QMargins FrameMargins(const QWidget *window);

// The outer bounds of a top-level `window`: its client area with the frame
// (FrameMargins), at the place where Qt puts the frame.
QRect OuterRect(const QWidget *window);

// Whether an X event is a change of a property that FrameMargins reads, on
// `window`. False for any other event, and off X.
bool ChangesFrameExtents(const void *xcbEvent, WId window);
