#include "platform/printing/PrintLayout.h"

#include "system/Utf8.h"

QStringList DisplayCharacters(const QByteArray &bytes)
{
    QStringList characters;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = Utf8SequenceAt(bytes, i);
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            characters.append(QLatin1Char('x') + QString::number(byte, 16).toUpper().rightJustified(
                                                     2, QLatin1Char('0')));
            ++i;
        } else {
            characters.append(QString::fromUtf8(bytes.constData() + i, length));
            i += length;
        }
    }
    return characters;
}

void TPrintLayout::Write(const QByteArray &bytes)
{
    for (const char byte : bytes) {
        switch (byte) {
        case '\t':
            drawPending();
            tab();
            break;
        case '\n':
            drawPending();
            lineBreak();
            break;
        case '\f':
            drawPending();
            newPage();
            break;
        case '\r':
            drawPending();
            break;
        default:
            m_pending.append(byte);
        }
    }
}

void TPrintLayout::Flush()
{
    drawPending();
}

// The number of leading characters of `characters` that fit between `x`
// and the right edge. Text widths grow with the text, so the search gallops
// up to the first piece that does not fit and halves back from there; a
// long line costs as many measurements as its logarithm, not its length.
int TPrintLayout::fittingCount(const QStringList &characters) const
{
    const auto fits = [&](qsizetype count) {
        return m_x + m_surface.TextWidth(characters.mid(0, count).join(QString())) <=
               m_surface.PageWidth();
    };
    const qsizetype total = characters.size();
    if (fits(total))
        return int(total);
    qsizetype low = 0; // fits
    qsizetype high = 1;
    while (high < total && fits(high)) {
        low = high;
        high *= 2;
    }
    high = qMin(high, total); // does not fit
    while (high - low > 1) {
        const qsizetype middle = (low + high) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return int(low);
}

void TPrintLayout::drawPending()
{
    QStringList rest = DisplayCharacters(m_pending);
    m_pending.clear();
    while (!rest.isEmpty()) {
        int count = fittingCount(rest);
        if (count == 0) {
            // Not even one character fits: on a fresh line it is drawn all
            // the same, so that a character wider than the page moves on.
            if (m_x > 0) {
                lineBreak();
                continue;
            }
            count = 1;
        }
        const QString text = rest.mid(0, count).join(QString());
        m_surface.DrawText(m_x, m_y, text);
        const int height = m_surface.TextHeight(text);
        if (height > m_h)
            m_h = height + 2;
        rest.remove(0, count);
        if (rest.isEmpty())
            m_x += m_surface.TextWidth(text);
        else
            lineBreak();
    }
}

void TPrintLayout::lineBreak()
{
    m_x = 0;
    m_y += m_h != 0 ? m_h : m_surface.CharHeight();
    if (m_y > m_surface.PageHeight() - 2 * m_h)
        newPage();
    m_h = 0;
}

void TPrintLayout::newPage()
{
    m_surface.NewPage();
    m_x = 0;
    m_y = 0;
}

void TPrintLayout::tab()
{
    const int t = qMax(1, 8 * m_surface.AverageCharWidth());
    m_x = m_x + t - ((m_x + t + 1) % t) + 1;
    if (m_x > m_surface.PageWidth())
        lineBreak();
}
