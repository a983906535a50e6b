#include "platform/controls/MultiLineTabBar.h"

#include "platform/controls/LiteralCaption.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolTip>

QList<QRect> TabRows(const QList<int> &widths, int rowHeight, int barWidth, int current)
{
    QList<QRect> rects;
    QList<int> rowOf;
    int x = 0;
    int row = 0;
    for (const int width : widths) {
        const int tabWidth = qMin(width, qMax(barWidth, 1));
        if (x > 0 && x + tabWidth > barWidth) {
            x = 0;
            ++row;
        }
        rects.append(QRect(x, 0, tabWidth, rowHeight));
        rowOf.append(row);
        x += tabWidth;
    }
    const int lastRow = row;
    const int selectedRow = current >= 0 && current < rowOf.size() ? rowOf[current] : lastRow;
    for (int i = 0; i < rects.size(); ++i) {
        const int r = rowOf[i];
        const int shown = r == selectedRow ? lastRow : r > selectedRow ? r - 1 : r;
        rects[i].moveTop(shown * rowHeight);
    }
    return rects;
}

namespace {

// Qt shows a tooltip as rich text when it looks like markup ("<b>", "&lt;"):
// a file name is shown as the characters it has.
QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

TMultiLineTabBar::TMultiLineTabBar(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Reached with Tab: the keys that follow then work on the tabs and reach
    // no other control. A click leaves the focus to the page it selects.
    setFocusPolicy(Qt::TabFocus);
}

void TMultiLineTabBar::SetTabs(const QList<TTab> &tabs, int current)
{
    const bool currentChanged = current != m_current;
    const QList<TTab> before = std::exchange(m_tabs, tabs);
    m_current = current;
    m_rects = layoutTabs(width());
    updateGeometry();
    update();
    if (!QAccessible::isActive())
        return;
    for (int i = 0; i < qMin(before.size(), m_tabs.size()); ++i) {
        if (before[i].Caption != m_tabs[i].Caption) {
            QAccessibleEvent name(this, QAccessible::NameChanged);
            name.setChild(i);
            QAccessible::updateAccessibility(&name);
        }
        if (before[i].ToolTip != m_tabs[i].ToolTip || before[i].Changed != m_tabs[i].Changed) {
            QAccessibleEvent description(this, QAccessible::DescriptionChanged);
            description.setChild(i);
            QAccessible::updateAccessibility(&description);
        }
    }
    if (currentChanged && current >= 0) {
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
    int height = 0;
    for (const QRect &rect : layoutTabs(width))
        height = qMax(height, rect.bottom() + 1);
    return height;
}

QSize TMultiLineTabBar::sizeHint() const
{
    return {width(), heightForWidth(width())};
}

// A dot a little under half the text's height.
QSize TMultiLineTabBar::markSize() const
{
    const int diameter = qMax(5, (fontMetrics().height() * 9 + 10) / 20);
    return {diameter, diameter};
}

// Room for the caption and, right of it, the mark, as Qt's own tab bar
// makes room for a button beside the text.
QSize TMultiLineTabBar::tabSize(const QString &caption) const
{
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.text = LiteralCaption(caption);
    option.rightButtonSize = markSize();
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    const int markSpace = 4 + option.rightButtonSize.width();
    const QSize contents(
        text.width() + hframe + markSpace,
        qMax(qMax(text.height(), fontMetrics().height()), option.rightButtonSize.height()) +
            vframe);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

QList<QRect> TMultiLineTabBar::layoutTabs(int width) const
{
    QList<int> widths;
    for (const TTab &tab : m_tabs)
        widths.append(tabSize(tab.Caption).width());
    return TabRows(widths, tabSize(QStringLiteral("X")).height(), width, m_current);
}

// The tab as the style draws it. A caption wider than the room the tab has
// (a tab is never wider than the bar) loses its middle, so that the start
// of the name and its extension stay in view.
void TMultiLineTabBar::initTabOption(QStyleOptionTab &option, int index) const
{
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.rect = m_rects[index];
    option.rightButtonSize = markSize();
    const bool rowStart = m_rects[index].x() == 0;
    const bool rowEnd = index + 1 == m_rects.size() || m_rects[index + 1].x() == 0;
    option.position = rowStart && rowEnd ? QStyleOptionTab::OnlyOneTab
                      : rowStart         ? QStyleOptionTab::Beginning
                      : rowEnd           ? QStyleOptionTab::End
                                         : QStyleOptionTab::Middle;
    option.state &= ~QStyle::State_HasFocus;
    if (index == m_current) {
        option.state |= QStyle::State_Selected;
        if (hasFocus())
            option.state |= QStyle::State_HasFocus;
    }
    const QString caption = m_tabs[index].Caption;
    option.text = LiteralCaption(caption);
    const int room = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this).width();
    if (fontMetrics().size(Qt::TextShowMnemonic, option.text).width() > room)
        option.text = LiteralCaption(fontMetrics().elidedText(caption, Qt::ElideMiddle, room));
}

QRect TMultiLineTabBar::MarkRect(int index) const
{
    if (index < 0 || index >= m_rects.size())
        return {};
    QStyleOptionTab option;
    initTabOption(option, index);
    // The style places the button across from the text, but gives its top
    // as if the tab stood in the first row: level it with the caption.
    QRect mark = style()->subElementRect(QStyle::SE_TabBarTabRightButton, &option, this);
    const QRect text = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
    mark.moveTop(text.top() + (text.height() - mark.height()) / 2);
    return mark;
}

bool TMultiLineTabBar::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const int index = TabAt(help->pos());
    if (index < 0 || m_tabs[index].ToolTip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), plainToolTip(m_tabs[index].ToolTip), this,
                           m_rects[index]);
    }
    return true;
}

void TMultiLineTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < m_rects.size(); ++i) {
        QStyleOptionTab option;
        initTabOption(option, i);
        painter.drawControl(QStyle::CE_TabBarTab, option);
        if (m_tabs[i].Changed) {
            // In the caption's own colour, so it reads wherever the caption does.
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(option.palette.color(QPalette::WindowText));
            painter.drawEllipse(MarkRect(i));
            painter.restore();
        }
    }
}

// Only a left click on a tab selects it: a right click, or one beside the
// tabs, leaves the keyboard with the control that had it.
void TMultiLineTabBar::mousePressEvent(QMouseEvent *event)
{
    const int index = TabAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || index < 0)
        return;
    emit TabClicked(index);
}

void TMultiLineTabBar::keyPressEvent(QKeyEvent *event)
{
    const int last = Count() - 1;
    int index = -1;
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
