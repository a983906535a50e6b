#include "editor/LineSegments.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <array>

namespace {

// Runs are words (ASCII letters and digits), marks (other printable ASCII,
// the space included) and the rest (controls, tabs, line ends and every byte
// of a multibyte character), which is never cut off its neighbours.
enum Kind
{
    Word,
    Mark,
    Rest
};

Kind kindOf(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return Word;
    return c >= 32 && c < 127 ? Mark : Rest;
}

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// A run that reads as a word (letters, lower case, capitalised or all in
// capitals) recurs as a whole; anything else (numbers, hashes, encoded data)
// is cut into pairs, which recur.
bool recursWhole(QByteArrayView run)
{
    if (run.size() <= 2)
        return true;
    if (run.size() > 20)
        return false;
    int upper = 0;
    for (char c : run) {
        if (c >= '0' && c <= '9')
            return false;
        upper += isUpper(c);
    }
    // "Print" and "HTML" stay whole, while "FooBar", with two capitals among six letters, is cut.
    return upper <= 1 || upper == run.size();
}

constexpr char Join = -1;

// The style each byte of the run [begin, end) would have on its own.
void runStyles(QByteArrayView text, qsizetype begin, qsizetype end, char *styles)
{
    const QByteArrayView run = text.sliced(begin, end - begin);
    switch (kindOf(run.front())) {
    case Word: {
        const bool whole = recursWhole(run);
        for (qsizetype i = 0; i < run.size(); ++i)
            styles[i] = whole ? 0 : char((i / 2) % 2 * 2);
        break;
    }
    case Mark:
        for (qsizetype i = 0; i < run.size(); ++i)
            styles[i] = run.size() <= 4 ? 1 : char(1 + (i / 2) % 2 * 2);
        break;
    case Rest:
        std::fill(styles, styles + run.size(), Join);
        break;
    }
}

} // namespace

void TLineSegments::SetFont(const QFont &font)
{
    m_font = font;
    m_measured = false;
}

// Runs at the first question after SetFont and fills the table for all pairs of printable ASCII,
// 95 times 95.
void TLineSegments::measure() const
{
    m_measured = true;
    const QFontMetricsF metrics(m_font);
    qreal width[128] = {};
    for (int c = 32; c < 127; ++c)
        width[c] = metrics.horizontalAdvance(QString(QChar(c)));
    // Pairs with a control character are not measured and stay false, so no cut falls beside a tab
    // or line end.
    m_cuttable.reset();
    QString pair(2, QChar());
    for (int a = 32; a < 127; ++a) {
        pair[0] = QChar(a);
        for (int b = 32; b < 127; ++b) {
            pair[1] = QChar(b);
            // A pair as wide as its two characters apart may be cut; kerning that alters the width
            // keeps it together. The index is a * 128 + b: for "AV" 65 * 128 + 86 = 8406.
            m_cuttable[a * 128 + b] = metrics.horizontalAdvance(pair) == width[a] + width[b];
        }
    }
}

bool TLineSegments::CanCut(char a, char b) const
{
    if (!m_measured)
        measure();
    const auto first = static_cast<unsigned char>(a);
    const auto second = static_cast<unsigned char>(b);
    // A byte of a longer character answers false here; CanCutAt handles whole characters.
    return first < 128 && second < 128 && m_cuttable[first * 128 + second];
}

qsizetype TLineSegments::RunStart(QByteArrayView text, qsizetype at)
{
    const Kind kind = kindOf(text[at]);
    while (at > 0 && kindOf(text[at - 1]) == kind)
        --at;
    return at;
}

qsizetype TLineSegments::RunEnd(QByteArrayView text, qsizetype at)
{
    const Kind kind = kindOf(text[at]);
    const char *p = text.data() + at;
    const char *end = text.data() + text.size();
    while (p < end && kindOf(*p) == kind)
        ++p;
    at = p - text.data();
    return at;
}

void TLineSegments::Style(QByteArrayView text, int previousByte, int previousStyle,
                          char *styles) const
{
    for (qsizetype begin = 0; begin < text.size();) {
        const qsizetype end = RunEnd(text, begin);
        runStyles(text, begin, end, styles + begin);
        begin = end;
    }
    // A style changes only where a cut may fall; elsewhere the byte keeps
    // the style of the one before it.
    if (!m_measured)
        measure();
    int before = previousByte;
    int style = previousStyle;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char wanted = styles[i];
        // A line starts a new piece in any case.
        const bool lineStart = before < 0 || before == '\n' || (before == '\r' && byte != '\n');
        if (lineStart)
            style = wanted == Join ? 0 : wanted;
        else if (wanted != Join && wanted != style && before < 128 && byte < 128 &&
                 m_cuttable[before * 128 + byte])
            style = wanted;
        styles[i] = char(style);
        before = byte;
    }
}
