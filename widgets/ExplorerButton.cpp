/*
 * Ties a tool button's look to its enabled state, which the enter and leave events switch. Both
 * halves of the picture go into one icon, so Qt picks the half that fits the state. paintEvent
 * then draws its own edges on top.
 */
#include "widgets/ExplorerButton.h"

#include <QEvent>
#include <QPainter>

TExplorerButton::TExplorerButton(QWidget *parent) : QToolButton(parent)
{
    setGeometry(0, 0, 33, 33);
    setEnabled(false);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] { emit OnClick(this); });
}

void TExplorerButton::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    if (!m_iconMade)
        makeIcon();
}

void TExplorerButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // Before the first icon exists nothing needs redoing, as showEvent builds it from the palette
    // then current.
    if (event->type() == QEvent::PaletteChange && m_iconMade)
        makeIcon();
}

void TExplorerButton::makeIcon()
{
    // m_iconMade stays false here, so a later show tries again.
    if (!m_picture)
        return;
    m_iconMade = true;
    const QPixmap glyph = m_picture(palette());
    // A 40x20 picture gives two 20x20 images.
    const int half = glyph.width() / 2;
    QIcon icon;
    icon.addPixmap(glyph.copy(0, 0, half, glyph.height()), QIcon::Normal);
    icon.addPixmap(glyph.copy(half, 0, half, glyph.height()), QIcon::Disabled);
    setIcon(icon);
    setIconSize(QSize(half, glyph.height()));
}

void TExplorerButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    if (!m_disable)
        setEnabled(true);
}

void TExplorerButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    setEnabled(false);
}

void TExplorerButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    // Each line runs up to, not including, its end point.
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Button), 3));
    // Paints over the left, bottom and right edges; at 33x33 the corners lie at 0 and 31.
    painter.drawPolyline(QPolygon({{0, 0}, {0, h - 2}, {w - 2, h - 2}, {w - 2, 0}}));
    if (!isEnabled())
        return;
    painter.setPen(QPen(Qt::white, 1));
    painter.drawLine(2, 1, 2, h - 3);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.drawLine(2, h - 2, w - 3, h - 2);
    painter.drawLine(w - 2, h - 2, w - 2, 1);
}
