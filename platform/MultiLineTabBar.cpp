/*
 * Lays captions out as tabs on wrapping rows, draws them, and turns clicks and keys into signals.
 * Painting and hit-testing both work from m_rects, one rectangle per caption, which SetTabs and
 * each resize compute anew through layoutTabs and TabRows. A click or key does not change the
 * current tab here: the signal only reports the choice, and m_current changes when SetTabs is
 * called.
 */
#include "platform/MultiLineTabBar.h"

#include "platform/MenuItem.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

QList<QRect> TabRows(const QList<int> &widths, int rowHeight, int barWidth)
{
    QList<QRect> rects;
    int x = 0;
    int y = 0;
    for (const int width : widths) {
        const int tabWidth = qMin(width, qMax(barWidth, 1));
        // A tab at the start of a row never wraps, or it would leave an empty row behind. On a bar
        // 100 wide, tabs of 40, 50 and 30 go to x 0, x 40 and, since 90 + 30 is over 100, x 0 of
        // the next row.
        if (x > 0 && x + tabWidth > barWidth) {
            x = 0;
            y += rowHeight;
        }
        rects.append(QRect(x, y, tabWidth, rowHeight));
        x += tabWidth;
    }
    return rects;
}

TMultiLineTabBar::TMultiLineTabBar(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Reached with Tab, and taken by a click on it: the keys that follow
    // then work on the tabs and reach no other control.
    setFocusPolicy(Qt::StrongFocus);
}

void TMultiLineTabBar::SetTabs(const QStringList &captions, int current)
{
    const bool currentChanged = current != m_current;
    m_captions = captions;
    m_current = current;
    m_rects = layoutTabs(width());
    updateGeometry();
    update();
    // Only a change of tab is announced, not a new caption or layout. Focus is announced only when
    // the bar has it, else it would seem to have left the control in use.
    if (currentChanged && current >= 0 && QAccessible::isActive()) {
        if (hasFocus()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(current);
            QAccessible::updateAccessibility(&focus);
        }
        QAccessibleEvent selection(this, QAccessible::Selection);
        selection.setChild(current);
        QAccessible::updateAccessibility(&selection);
    }
}

int TMultiLineTabBar::TabAt(const QPoint &pos) const
{
    for (int i = 0; i < m_rects.size(); ++i) {
        if (m_rects[i].contains(pos))
            return i;
    }
    return -1;
}

int TMultiLineTabBar::heightForWidth(int width) const
{
    const QList<QRect> rects = layoutTabs(width);
    // bottom() is the last pixel line inside the rectangle: two rows of 20 end at 39 and need 40.
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize TMultiLineTabBar::sizeHint() const
{
    return {width(), heightForWidth(width())};
}

QSize TMultiLineTabBar::tabSize(const QString &caption) const
{
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.text = LiteralCaption(caption);
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    const QSize contents(text.width() + hframe,
                         qMax(text.height(), fontMetrics().height()) + vframe);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

QList<QRect> TMultiLineTabBar::layoutTabs(int width) const
{
    QList<int> widths;
    for (const QString &caption : m_captions)
        widths.append(tabSize(caption).width());
    // One sample caption sets the height of every row, whatever the captions hold.
    return TabRows(widths, tabSize(QStringLiteral("X")).height(), width);
}

void TMultiLineTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < m_rects.size(); ++i) {
        QStyleOptionTab option;
        option.initFrom(this);
        option.shape = QTabBar::RoundedNorth;
        option.rect = m_rects[i];
        option.text = LiteralCaption(m_captions[i]);
        // Rows are not stored: a tab at x 0 begins one, so the tab before it ends one.
        const bool rowStart = m_rects[i].x() == 0;
        const bool rowEnd = i + 1 == m_rects.size() || m_rects[i + 1].x() == 0;
        option.position = rowStart && rowEnd ? QStyleOptionTab::OnlyOneTab
                          : rowStart         ? QStyleOptionTab::Beginning
                          : rowEnd           ? QStyleOptionTab::End
                                             : QStyleOptionTab::Middle;
        // When the bar has the focus, initFrom sets this state for every tab; only the current one
        // gets it back.
        option.state &= ~QStyle::State_HasFocus;
        if (i == m_current) {
            option.state |= QStyle::State_Selected;
            if (hasFocus())
                option.state |= QStyle::State_HasFocus;
        }
        painter.drawControl(QStyle::CE_TabBarTab, option);
    }
}

void TMultiLineTabBar::mousePressEvent(QMouseEvent *event)
{
    const int index = TabAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        emit TabClicked(index);
}

void TMultiLineTabBar::keyPressEvent(QKeyEvent *event)
{
    const int last = Count() - 1;
    int index = -1;
    // The keypad modifier does not count; with Shift, Ctrl or Alt held the key is not taken.
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        switch (event->key()) {
        case Qt::Key_Left:
            index = qMax(0, m_current - 1);
            break;
        case Qt::Key_Right:
            index = qMin(last, m_current + 1);
            break;
        case Qt::Key_Home:
            index = 0;
            break;
        case Qt::Key_End:
            index = last;
            break;
        default:
            break;
        }
    }
    // Without tabs `last` is -1 while Left and Home still give index 0, so both are tested. An
    // ignored key goes on to the parent widget.
    if (index < 0 || last < 0) {
        event->ignore();
        return;
    }
    if (index != m_current)
        emit TabChosen(index);
}

void TMultiLineTabBar::resizeEvent(QResizeEvent *)
{
    m_rects = layoutTabs(width());
}
