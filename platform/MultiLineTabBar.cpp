#include "platform/MultiLineTabBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

TMultiLineTabBar::TMultiLineTabBar(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TMultiLineTabBar::SetTabs(const QStringList &captions, int current)
{
    m_captions = captions;
    m_current = current;
    m_rects = layoutTabs(width());
    updateGeometry();
    update();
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
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize TMultiLineTabBar::sizeHint() const
{
    return {width(), heightForWidth(width())};
}

int TMultiLineTabBar::tabHeight() const
{
    return tabSize(QStringLiteral("X")).height();
}

QSize TMultiLineTabBar::tabSize(const QString &caption) const
{
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.text = caption;
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, caption);
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    const QSize contents(text.width() + hframe,
                         qMax(text.height(), fontMetrics().height()) + vframe);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

QList<QRect> TMultiLineTabBar::layoutTabs(int width) const
{
    QList<QRect> rects;
    const int height = tabHeight();
    int x = 0;
    int y = 0;
    for (const QString &caption : m_captions) {
        const int tabWidth = qMin(tabSize(caption).width(), qMax(width, 1));
        if (x > 0 && x + tabWidth > width) {
            x = 0;
            y += height;
        }
        rects.append(QRect(x, y, tabWidth, height));
        x += tabWidth;
    }
    return rects;
}

void TMultiLineTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < m_rects.size(); ++i) {
        QStyleOptionTab option;
        option.initFrom(this);
        option.shape = QTabBar::RoundedNorth;
        option.rect = m_rects[i];
        option.text = m_captions[i];
        const bool rowStart = m_rects[i].x() == 0;
        const bool rowEnd = i + 1 == m_rects.size() || m_rects[i + 1].x() == 0;
        option.position = rowStart && rowEnd ? QStyleOptionTab::OnlyOneTab
                          : rowStart         ? QStyleOptionTab::Beginning
                          : rowEnd           ? QStyleOptionTab::End
                                             : QStyleOptionTab::Middle;
        if (i == m_current)
            option.state |= QStyle::State_Selected;
        painter.drawControl(QStyle::CE_TabBarTab, option);
    }
}

void TMultiLineTabBar::mousePressEvent(QMouseEvent *event)
{
    const int index = TabAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        emit TabClicked(index);
}

void TMultiLineTabBar::resizeEvent(QResizeEvent *)
{
    m_rects = layoutTabs(width());
}
