#include "editor/longlines/LineSegments.h"

#include "editor/longlines/GlyphNeighbours.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace {

// Runs are words (ASCII letters and digits, Greek and Cyrillic letters),
// marks (other printable ASCII, the space included), ideographs (CJK
// characters, kana, Hangul and their punctuation, each a run of its own) and
// the rest (controls, tabs, line ends, combining marks and every other
// character), which is never cut off its neighbours.
enum Kind
{
    Word,
    Mark,
    Ideograph,
    Rest
};

constexpr char32_t NoCharacter = 0xffffffff;

constexpr std::array<Kind, 128> AsciiKinds = [] {
    std::array<Kind, 128> kinds{};
    for (int c = 0; c < 128; ++c) {
        const bool alphanumeric =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        kinds[c] = alphanumeric ? Word : c >= 32 && c < 127 ? Mark : Rest;
    }
    return kinds;
}();

Kind asciiKind(unsigned char c)
{
    return AsciiKinds[c & 0x7f];
}

Kind kindOf(char32_t c)
{
    if (c < 128)
        return asciiKind(static_cast<unsigned char>(c));
    if (c == NoCharacter || QChar::isMark(c))
        return Rest;
    if ((c >= 0x370 && c < 0x530) || (c >= 0x1f00 && c < 0x2000))
        return QChar::isLetter(c) ? Word : Rest;
    const bool cjk = (c >= 0x2e80 && c < 0x31f0) || (c >= 0x3400 && c < 0x4dc0) ||
                     (c >= 0x4e00 && c < 0xa000) || (c >= 0xac00 && c < 0xd7a4) ||
                     (c >= 0xf900 && c < 0xfb00) || (c >= 0xff01 && c < 0xff61) ||
                     (c >= 0x20000 && c < 0x40000);
    return cjk && QChar::isPrint(c) ? Ideograph : Rest;
}

struct TChar
{
    qsizetype Length = 1;
    char32_t Code = NoCharacter;
    Kind CharKind = Rest;
};

int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    return lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
}

// The character that starts at `text[at]`; a byte that starts no well-formed
// UTF-8 sequence is a character of its own, of the rest.
TChar charAt(QByteArrayView text, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const int length = sequenceLength(lead);
    if (length == 1)
        return {1, lead, asciiKind(lead)};
    if (length == 0 || at + length > text.size())
        return {};
    char32_t code = lead & (0x7f >> length);
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xc0) != 0x80)
            return {};
        code = (code << 6) | (byte & 0x3f);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xd800 && code < 0xe000) || code > 0x10ffff)
        return {};
    return {length, code, kindOf(code)};
}

// Where the character that holds `text[at]` starts.
qsizetype charStart(QByteArrayView text, qsizetype at)
{
    if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80)
        return at;
    for (qsizetype back = 1; back <= 3 && at - back >= 0; ++back) {
        const auto byte = static_cast<unsigned char>(text[at - back]);
        if ((byte & 0xc0) == 0x80)
            continue;
        return charAt(text, at - back).Length > back ? at - back : at;
    }
    return at;
}

bool isLineBreak(char32_t c)
{
    return c == '\n' || c == '\r';
}

// A character that the text layout gives the script of its neighbours
// (spaces, punctuation, digits, symbols, marks), line breaks excepted.
bool takesNeighboursScript(char32_t c)
{
    if (c < 128)
        return !isLineBreak(c) && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    if (c == NoCharacter)
        return false;
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Common || script == QChar::Script_Inherited;
}

// A letter of a script that is never cut (Bengali, Arabic, Thai and all the
// others left to the rest): the text layout gives the characters around it
// that have no script of their own its script, and with it its font, so that
// they are drawn differently on their own.
bool gluesNeighbours(const TChar &c)
{
    return c.CharKind == Rest && c.Code >= 128 && c.Code != NoCharacter &&
           !takesNeighboursScript(c.Code);
}

bool isAsciiLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isRightToLeft(char32_t c)
{
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL;
}

// A character between words that takes the script of the letter before it:
// a space, punctuation, a digit or a symbol, but not a mark or a joiner,
// which belong to the letter.
bool isSeparator(char32_t c)
{
    if (c < 128 || !takesNeighboursScript(c))
        return takesNeighboursScript(c);
    const QChar::Category category = QChar::category(c);
    return category != QChar::Other_Format && category != QChar::Mark_NonSpacing &&
           category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing;
}

// A letter or digit of a script that glues its neighbours and is written
// left to right, which starts a word: a cut may fall before it where a
// separator precedes it (Arabic and Hebrew are never cut: the control lays
// out each piece as a paragraph of its own).
bool startsGluedWord(const TChar &c)
{
    return gluesNeighbours(c) && QChar::isLetterOrNumber(c.Code) && !isRightToLeft(c.Code);
}

// The script that the separators after `c` take, or none (Script_Unknown)
// where no cut may follow them: after a line break, a byte that is not
// UTF-8 or a letter written right to left.
QChar::Script scriptAfter(char32_t c)
{
    if (c == NoCharacter || isLineBreak(c) || isRightToLeft(c))
        return QChar::Script_Unknown;
    return c < 128 ? QChar::Script_Latin : QChar::script(c);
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
    return upper <= 1 || upper == run.size();
}

constexpr char Join = -1;
// An ideograph: a piece of its own, its style chosen by its character.
constexpr char Alone = -2;

bool isAscii(QByteArrayView run)
{
    return std::all_of(run.begin(), run.end(), [](char c) { return c >= 0; });
}

// The style each byte of the run [begin, end) would have on its own.
void runStyles(QByteArrayView text, qsizetype begin, qsizetype end, Kind kind, char *styles)
{
    const QByteArrayView run = text.sliced(begin, end - begin);
    switch (kind) {
    case Word: {
        // Words of other scripts recur whole; they are never cut inside a
        // character.
        const bool whole = !isAscii(run) || recursWhole(run);
        for (qsizetype i = 0; i < run.size(); ++i)
            styles[i] = whole ? 0 : char((i / 2) % 2 * 2);
        break;
    }
    case Mark:
        for (qsizetype i = 0; i < run.size(); ++i)
            styles[i] = run.size() <= 4 ? 1 : char(1 + (i / 2) % 2 * 2);
        break;
    case Ideograph:
        std::fill(styles, styles + run.size(), Alone);
        break;
    case Rest:
        std::fill(styles, styles + run.size(), Join);
        break;
    }
}

void appendCharacter(QString &text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(char16_t(c));
    }
}

// One line of `text`, never wrapped.
QTextLine layOut(QTextLayout &layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
}

// Marks the bytes of `text` that no cut may fall before: the letters of a
// script that glues its neighbours and the characters that take its script
// on each side, up to the nearest letter or line break. A cut just after
// such characters is made only before an ASCII letter, where the layout
// starts a run of another script, or before a word of such a script, where
// the separators before it keep the script of the letter before them.
// Returns whether any byte is marked.
bool markGlued(QByteArrayView text, QList<bool> &glued)
{
    bool any = false;
    for (qsizetype at = 0; at < text.size();) {
        if (text[at] >= 0) {
            ++at;
            continue;
        }
        const TChar c = charAt(text, at);
        if (!gluesNeighbours(c)) {
            at += c.Length;
            continue;
        }
        if (!any)
            glued = QList<bool>(text.size(), false);
        any = true;
        qsizetype begin = at;
        while (begin > 0) {
            const qsizetype previous = charStart(text, begin - 1);
            if (!takesNeighboursScript(charAt(text, previous).Code))
                break;
            begin = previous;
        }
        qsizetype end = at + c.Length;
        while (end < text.size()) {
            const TChar next = charAt(text, end);
            if (!takesNeighboursScript(next.Code) && !gluesNeighbours(next))
                break;
            end += next.Length;
        }
        std::fill(glued.begin() + begin, glued.begin() + end, true);
        at = end;
    }
    return any;
}

// Fonts are told apart by what they draw: Qt may open one font file more
// than once, for text of different scripts.
bool sameFont(const QRawFont &font, const QRawFont &other)
{
    return other.familyName() == font.familyName() && other.styleName() == font.styleName() &&
           other.pixelSize() == font.pixelSize() && other.weight() == font.weight() &&
           other.style() == font.style();
}

bool glueBlocks(QByteArrayView text, const QList<bool> &glued, qsizetype at)
{
    return glued[at] ||
           (at > 0 && glued[at - 1] && !isAsciiLetter(static_cast<unsigned char>(text[at])));
}

} // namespace

TLineSegments::TLineSegments() = default;
TLineSegments::~TLineSegments() = default;

void TLineSegments::SetFont(const QFont &font)
{
    m_font = font;
    m_measured = false;
    m_metrics.reset();
    m_pairs.clear();
    m_separators.clear();
    m_widths.clear();
    m_alone.clear();
    m_fonts.clear();
    m_neighbours.clear();
}

void TLineSegments::measure() const
{
    m_measured = true;
    const QFontMetricsF metrics(m_font);
    qreal width[128] = {};
    for (int c = 32; c < 127; ++c)
        width[c] = metrics.horizontalAdvance(QString(QChar(c)));
    m_cuttable.reset();
    QString pair(2, QChar());
    for (int a = 32; a < 127; ++a) {
        pair[0] = QChar(a);
        for (int b = 32; b < 127; ++b) {
            pair[1] = QChar(b);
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
    return first < 128 && second < 128 && m_cuttable[first * 128 + second];
}

int TLineSegments::fontIndex(const QRawFont &font) const
{
    const auto known =
        std::find_if(m_fonts.cbegin(), m_fonts.cend(),
                     [&font](const QRawFont &other) { return sameFont(font, other); });
    if (known != m_fonts.cend())
        return int(known - m_fonts.cbegin());
    m_fonts.append(font);
    m_neighbours.append(std::make_shared<TGlyphNeighbours>(font));
    return int(m_fonts.size() - 1);
}

TLineSegments::TAlone TLineSegments::alone(char32_t c) const
{
    const auto known = m_alone.constFind(c);
    if (known != m_alone.constEnd())
        return *known;
    QString text;
    appendCharacter(text, c);
    QTextLayout layout(text, m_font);
    const QTextLine line = layOut(layout);
    TAlone drawn;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (line.isValid() && runs.size() == 1 && runs[0].glyphIndexes().size() == 1) {
        drawn.Font = fontIndex(runs[0].rawFont());
        drawn.Glyph = runs[0].glyphIndexes()[0];
        drawn.Advance = line.naturalTextWidth();
    }
    return *m_alone.insert(c, drawn);
}

bool TLineSegments::ideographsApart(char32_t a, char32_t b) const
{
    const TAlone first = alone(a);
    const TAlone second = alone(b);
    if (first.Font < 0 || second.Font < 0)
        return false;
    // Glyphs of two fonts are shaped apart in any case.
    if (first.Font != second.Font)
        return true;
    const auto shared = [](char32_t c) {
        const QChar::Script script = QChar::script(c);
        return script == QChar::Script_Common || script == QChar::Script_Inherited;
    };
    return m_neighbours[first.Font]->Independent(first.Glyph, shared(a), second.Glyph, shared(b));
}

bool TLineSegments::separatorCutsWord(QChar::Script script, char32_t separator,
                                      char32_t letter) const
{
    if (script == QChar::Script_Unknown)
        return false;
    // Text of two scripts is shaped apart in any case.
    return script != QChar::script(letter) || separatorCuttable(separator, letter);
}

bool TLineSegments::separatorCuttable(char32_t separator, char32_t letter) const
{
    const quint64 key = (quint64(separator) << 32) | letter;
    const auto known = m_separators.constFind(key);
    if (known != m_separators.constEnd())
        return *known;
    // The separator first takes the script of the letter, as it does after
    // a letter of that script.
    QString text;
    appendCharacter(text, separator);
    const auto length = int(text.size());
    appendCharacter(text, letter);
    QTextLayout layout(text, m_font);
    layOut(layout);
    const QList<QGlyphRun> before = layout.glyphRuns(0, length);
    const QList<QGlyphRun> after = layout.glyphRuns(length, int(text.size()) - length);
    bool cuttable = false;
    if (before.size() == 1 && before[0].glyphIndexes().size() == 1 && !after.isEmpty()) {
        const QRawFont font = before[0].rawFont();
        // Glyphs of two fonts are shaped apart in any case.
        cuttable =
            std::none_of(after.cbegin(), after.cend(),
                         [&font](const QGlyphRun &run) { return sameFont(font, run.rawFont()); }) ||
            m_neighbours[fontIndex(font)]->EndsEveryRule(before[0].glyphIndexes()[0]);
    }
    m_separators.insert(key, cuttable);
    return cuttable;
}

bool TLineSegments::pairCuttable(char32_t a, char32_t b) const
{
    const quint64 key = (quint64(a) << 32) | b;
    const auto known = m_pairs.constFind(key);
    if (known != m_pairs.constEnd())
        return *known;
    if (!m_metrics)
        m_metrics = std::make_unique<QFontMetricsF>(m_font);
    const auto width = [this](char32_t c) {
        const auto found = m_widths.constFind(c);
        if (found != m_widths.constEnd())
            return *found;
        QString text;
        appendCharacter(text, c);
        return *m_widths.insert(c, m_metrics->horizontalAdvance(text));
    };
    QString pair;
    appendCharacter(pair, a);
    appendCharacter(pair, b);
    const bool cuttable = m_metrics->horizontalAdvance(pair) == width(a) + width(b);
    m_pairs.insert(key, cuttable);
    return cuttable;
}

bool TLineSegments::CanCutAt(QByteArrayView text, qsizetype at) const
{
    if (at <= 0 || at >= text.size() || charStart(text, at) != at)
        return false;
    const qsizetype previousAt = charStart(text, at - 1);
    const TChar previous = charAt(text, previousAt);
    const TChar next = charAt(text, at);
    if (startsGluedWord(next) && isSeparator(previous.Code)) {
        // Back to the letter whose script the separators take.
        for (qsizetype i = previousAt; i > 0;) {
            i = charStart(text, i - 1);
            const char32_t c = charAt(text, i).Code;
            if (!takesNeighboursScript(c))
                return separatorCutsWord(scriptAfter(c), previous.Code, next.Code);
        }
        return false;
    }
    if (previous.CharKind == Rest || next.CharKind == Rest)
        return false;
    // Characters that take their script from a neighbour, on each side up
    // to a letter: the text's edge leaves it unknown.
    const auto gluedFrom = [&text](qsizetype from, int step) {
        for (qsizetype i = from; i >= 0 && i < text.size();) {
            const TChar c = charAt(text, i);
            if (gluesNeighbours(c))
                return 1;
            if (!takesNeighboursScript(c.Code))
                return 0;
            i = step > 0 ? i + c.Length : (i == 0 ? -1 : charStart(text, i - 1));
        }
        return -1;
    };
    const int before = gluedFrom(previousAt, -1);
    const int after = gluedFrom(at, 1);
    if (after != 0 || (before != 0 && !isAsciiLetter(next.Code)))
        return false;
    if (previous.Code < 128 && next.Code < 128)
        return CanCut(char(previous.Code), char(next.Code));
    if (previous.CharKind == Ideograph && next.CharKind == Ideograph)
        return ideographsApart(previous.Code, next.Code);
    return pairCuttable(previous.Code, next.Code);
}

qsizetype TLineSegments::RunStart(QByteArrayView text, qsizetype at)
{
    at = charStart(text, at);
    const Kind kind = charAt(text, at).CharKind;
    if (kind == Ideograph)
        return at;
    while (at > 0) {
        if (kind != Rest && text[at - 1] >= 0) {
            // ASCII before: the common case, byte by byte.
            if (asciiKind(static_cast<unsigned char>(text[at - 1])) != kind)
                break;
            --at;
            continue;
        }
        const qsizetype previous = charStart(text, at - 1);
        if (charAt(text, previous).CharKind != kind)
            break;
        at = previous;
    }
    return at;
}

qsizetype TLineSegments::RunEnd(QByteArrayView text, qsizetype at)
{
    at = charStart(text, at);
    const TChar first = charAt(text, at);
    at += first.Length;
    if (first.CharKind == Ideograph)
        return at;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 128) {
            if (asciiKind(byte) != first.CharKind)
                break;
            ++at;
            continue;
        }
        const TChar c = charAt(text, at);
        if (c.CharKind != first.CharKind)
            break;
        at += c.Length;
    }
    return at;
}

qsizetype TLineSegments::ScriptlessStart(QByteArrayView text, qsizetype at)
{
    while (at > 0) {
        const qsizetype previous = charStart(text, at - 1);
        if (!takesNeighboursScript(charAt(text, previous).Code))
            break;
        at = previous;
    }
    return at;
}

qsizetype TLineSegments::ScriptlessEnd(QByteArrayView text, qsizetype at)
{
    while (at < text.size()) {
        const TChar c = charAt(text, at);
        if (!takesNeighboursScript(c.Code))
            break;
        at += c.Length;
    }
    return at;
}

qsizetype TLineSegments::Settled(QByteArrayView text, qsizetype at)
{
    for (int i = 0;
         i < 3 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80; ++i)
        ++at;
    for (int i = 0; i < 2 && at < text.size(); ++i)
        at += charAt(text, at).Length;
    return at;
}

void TLineSegments::Style(QByteArrayView text, int previousByte, int previousStyle,
                          char *styles) const
{
    for (qsizetype begin = 0; begin < text.size();) {
        const qsizetype end = RunEnd(text, begin);
        runStyles(text, begin, end, charAt(text, begin).CharKind, styles + begin);
        begin = end;
    }
    if (!m_measured)
        measure();
    QList<bool> glued;
    const bool anyGlued = markGlued(text, glued);
    // A style changes only where a cut may fall; elsewhere the byte keeps
    // the style of the one before it.
    int before = previousByte;
    char32_t beforeCode =
        previousByte >= 0 && previousByte < 128 ? char32_t(previousByte) : NoCharacter;
    Kind beforeKind = beforeCode == NoCharacter ? Rest : asciiKind(uchar(beforeCode));
    // The script that the separators since the last letter take.
    QChar::Script letterScript = QChar::Script_Unknown;
    int style = previousStyle;
    for (qsizetype i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Where a run of another script starts after glued characters, the
        // word that starts it is made a piece of its own.
        if (anyGlued && i > 0 && glued[i - 1] && !glued[i] && isAsciiLetter(byte) &&
            styles[i] == style) {
            const qsizetype end = RunEnd(text, i);
            for (qsizetype j = i; j < end; ++j)
                styles[j] = char(styles[j] ^ 2);
        }
        const char wanted = styles[i];
        if (byte < 128 && beforeCode < 128) {
            // Two ASCII characters: the common case, as fast as it can be.
            if (before == '\n' || (before == '\r' && byte != '\n'))
                style = wanted == Join ? 0 : wanted;
            else if (wanted != Join && wanted != style && m_cuttable[beforeCode * 128 + byte] &&
                     !(anyGlued && glueBlocks(text, glued, i)))
                style = wanted;
            styles[i++] = char(style);
            before = byte;
            beforeCode = byte;
            beforeKind = asciiKind(byte);
            if (anyGlued && (isAsciiLetter(byte) || isLineBreak(byte)))
                letterScript = scriptAfter(byte);
            continue;
        }
        const TChar c = byte < 128 ? TChar{1, byte, asciiKind(byte)} : charAt(text, i);
        // A line starts a new piece in any case.
        const bool lineStart = before < 0 || before == '\n' || (before == '\r' && byte != '\n');
        const int own = int(c.Code % StyleCount);
        if (lineStart) {
            style = wanted == Join ? 0 : wanted == Alone ? own : wanted;
        } else if (wanted != Join) {
            const int desired = wanted != Alone ? wanted : own != style ? own : own ^ 2;
            if (desired != style) {
                bool cut = false;
                if (beforeKind == Rest)
                    cut = false;
                else if (beforeCode < 128 && c.Code < 128)
                    cut = m_cuttable[beforeCode * 128 + c.Code];
                else if (beforeKind == Ideograph && c.CharKind == Ideograph)
                    cut = ideographsApart(beforeCode, c.Code);
                else
                    cut = pairCuttable(beforeCode, c.Code);
                if (cut && !(anyGlued && glueBlocks(text, glued, i)))
                    style = desired;
            }
        } else if (startsGluedWord(c) && isSeparator(beforeCode) &&
                   separatorCutsWord(letterScript, beforeCode, c.Code)) {
            // A word of a script that glues its neighbours starts a piece
            // after the separators that follow a letter.
            style ^= 2;
        }
        if (!takesNeighboursScript(c.Code))
            letterScript = scriptAfter(c.Code);
        std::fill(styles + i, styles + i + c.Length, char(style));
        before = static_cast<unsigned char>(text[i + c.Length - 1]);
        beforeCode = c.Code;
        beforeKind = c.CharKind;
        i += c.Length;
    }
}
