#include "platform/window/OuterBounds.h"

#include <QEvent>
#include <QWidget>

namespace {

QMargins frameOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

} // namespace

TOuterBounds::TOuterBounds(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

TOuterBounds &TOuterBounds::Of(QWidget *window)
{
    auto *bounds = window->findChild<TOuterBounds *>(QString(), Qt::FindDirectChildrenOnly);
    return bounds ? *bounds : *new TOuterBounds(window);
}

QRect TOuterBounds::Bounds() const
{
    return m_keeping ? m_bounds : m_window->frameGeometry();
}

void TOuterBounds::SetBounds(const QRect &bounds)
{
    m_bounds = bounds;
    m_keeping = true;
    apply();
}

void TOuterBounds::apply()
{
    m_frame = frameOf(m_window);
    m_inner = m_bounds.size().shrunkBy(m_frame).expandedTo(QSize(0, 0));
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
    else if (frameOf(m_window) != m_frame)
        apply();
    return false;
}
