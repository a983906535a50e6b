/*
 * Holds a window to given outer bounds by turning them into an inner size and a position, and
 * redoing that when the frame changes. SetBounds starts the keeping; Qt events and native X events
 * then lead back to apply, until a size other than m_inner ends it.
 */
#include "platform/window/OuterBounds.h"

#include "platform/window/FrameExtents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

TOuterBounds::TOuterBounds(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TOuterBounds &TOuterBounds::Of(QWidget *window)
{
    auto *bounds = window->findChild<TOuterBounds *>(QString(), Qt::FindDirectChildrenOnly);
    return bounds ? *bounds : *new TOuterBounds(window);
}

QRect TOuterBounds::Bounds() const
{
    return m_keeping ? m_bounds : OuterRect(m_window);
}

void TOuterBounds::SetBounds(const QRect &bounds)
{
    m_bounds = bounds;
    m_keeping = true;
    apply();
}

void TOuterBounds::apply()
{
    m_frame = FrameMargins(m_window);
    // Bounds of 800 by 600 with a frame of 30 on top and 4 elsewhere give 792 by 566; a frame
    // larger than the bounds gives 0.
    m_inner = m_bounds.size().shrunkBy(m_frame).expandedTo(QSize(0, 0));
    // resize and move can reach eventFilter before they return; the flag keeps it from calling
    // apply again halfway.
    m_applying = true;
    m_window->resize(m_inner);
    if (m_window->frameGeometry().topLeft() != m_bounds.topLeft())
        m_window->move(m_bounds.topLeft());
    m_applying = false;
}

bool TOuterBounds::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!m_keeping || m_applying ||
        (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show))
        return false;
    if (m_window->size() != m_inner)
        m_keeping = false;
    else if (FrameMargins(m_window) != m_frame)
        apply();
    return false;
}

bool TOuterBounds::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // A window manager may give the window its frame, or change it, without
    // moving or resizing the window.
    if (m_keeping && eventType == "xcb_generic_event_t" && m_window->windowHandle() &&
        ChangesFrameExtents(message, m_window->winId()))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again because this runs later, when the window may have been resized or
                // the new frame already applied.
                if (m_keeping && m_window->size() == m_inner && FrameMargins(m_window) != m_frame)
                    apply();
            },
            Qt::QueuedConnection);
    return false;
}
