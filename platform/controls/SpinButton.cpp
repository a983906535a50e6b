/*
 * Builds a two-arrow control out of two auto-repeating tool buttons stacked to fill it. Clicks on
 * the buttons and plain Up and Down keys end in the same two signals, with the control itself as
 * sender. The control, not its buttons, holds the focus, so it filters their paint events to draw
 * the focus frame on top of them.
 */
#include "platform/controls/SpinButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionFocusRect>
#include <QToolButton>

namespace {

// A 9x6 picture of a filled arrow pointing up or down.
QPixmap arrowPicture(bool up, const QColor &color)
{
    QPixmap picture(9, 6);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QPolygon arrow =
        up ? QPolygon({{4, 1}, {8, 5}, {0, 5}}) : QPolygon({{0, 1}, {8, 1}, {4, 5}});
    painter.drawPolygon(arrow);
    return picture;
}

QToolButton *arrowButton(bool up, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    QIcon icon;
    icon.addPixmap(arrowPicture(up, parent->palette().color(QPalette::ButtonText)));
    icon.addPixmap(
        arrowPicture(up, parent->palette().color(QPalette::Disabled, QPalette::ButtonText)),
        QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(9, 6));
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(400);
    button->setAutoRepeatInterval(100);
    // A press on an arrow leaves the focus where it is; the frame and the keys depend on the
    // control's own focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TSpinButton::TSpinButton(QWidget *parent)
    : QWidget(parent), m_up(arrowButton(true, this)), m_down(arrowButton(false, this))
{
    setFocusPolicy(Qt::TabFocus);
    connect(m_up, &QToolButton::clicked, this, [this] { emit OnUpClick(this); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit OnDownClick(this); });
    // The arrows cover the whole control: the focus frame is drawn over them.
    m_up->installEventFilter(this);
    m_down->installEventFilter(this);
}

void TSpinButton::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys of the numeric keypad carry KeypadModifier, so it is masked out; with Ctrl, Shift
    // or Alt held the key goes to the base class.
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        if (event->key() == Qt::Key_Up) {
            emit OnUpClick(this);
            return;
        }
        if (event->key() == Qt::Key_Down) {
            emit OnDownClick(this);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TSpinButton::focusInEvent(QFocusEvent *)
{
    m_up->update();
    m_down->update();
}

void TSpinButton::focusOutEvent(QFocusEvent *)
{
    m_up->update();
    m_down->update();
}

// Each arrow paints itself, then its part of one focus frame around the
// whole control.
bool TSpinButton::eventFilter(QObject *watched, QEvent *event)
{
    auto *arrow = qobject_cast<QToolButton *>(watched);
    if (event->type() != QEvent::Paint || !arrow || !hasFocus())
        return false;
    // QToolButton's event() is protected, hence the cast. The direct call bypasses event filters,
    // so this does not recurse; returning true below stops a second painting.
    static_cast<QObject *>(arrow)->event(event);
    QPainter painter(arrow);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    // The control's rectangle in the arrow's coordinates: in a 20x31 control the lower arrow sits
    // at y 15, so the frame starts at y -14 and its top is clipped.
    frame.rect = rect().translated(-arrow->pos()).adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    return true;
}

void TSpinButton::resizeEvent(QResizeEvent *)
{
    // With an odd height the lower arrow gets the spare pixel: 31 gives 15 and 16.
    const int upHeight = height() / 2;
    m_up->setGeometry(0, 0, width(), upHeight);
    m_down->setGeometry(0, upHeight, width(), height() - upHeight);
}
