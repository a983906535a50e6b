/*
 * Breaks a plain text into lines, for measuring and painting alike. The size hints pick a width
 * and get its height from heightForWidth, which runs the same layOut that paintEvent draws from,
 * so the measured lines are those drawn. No layout is kept between calls.
 */
#include "platform/dialogs/WrappedText.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>

namespace {
// The widest a line asks for, in average characters, as a word-wrapped
// label does; and the narrowest it can be made.
constexpr int PreferredChars = 80;
constexpr int FewestChars = 12;
} // namespace

TWrappedText::TWrappedText(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TWrappedText::SetText(const QString &text)
{
    m_text = text;
    // Read out as a label's text is.
    setAccessibleName(text);
    // The size hints depend on the text, so the parent layout has to ask for them again.
    updateGeometry();
    update();
}

qreal TWrappedText::layOut(QTextLayout &layout, int width) const
{
    // Left becomes right in a right-to-left layout.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    const int leading = fontMetrics().leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (height > 0)
            height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int TWrappedText::heightForWidth(int width) const
{
    QTextLayout layout(m_text);
    // Rounded up, so that the last line keeps its fraction of a pixel.
    return qCeil(layOut(layout, qMax(width, 1)));
}

QSize TWrappedText::sizeHint() const
{
    // At 7 pixels per average character the cap is 560: a text 200 wide asks for 200, one 900 wide
    // for 560.
    const int width = qMin(fontMetrics().horizontalAdvance(m_text),
                           fontMetrics().averageCharWidth() * PreferredChars);
    return {width, heightForWidth(width)};
}

QSize TWrappedText::minimumSizeHint() const
{
    const int width = qMin(fontMetrics().horizontalAdvance(m_text),
                           fontMetrics().averageCharWidth() * FewestChars);
    return {width, heightForWidth(width)};
}

void TWrappedText::changeEvent(QEvent *event)
{
    // Both hints are measured in the current font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void TWrappedText::paintEvent(QPaintEvent *)
{
    QTextLayout layout(m_text);
    const qreal height = layOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Centred in its height, as a label is.
    layout.draw(&painter, QPointF(0, qMax<qreal>(0, (this->height() - height) / 2)));
}
