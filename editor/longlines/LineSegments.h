#pragma once

#include <QByteArrayView>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRawFont>

#include <bitset>
#include <memory>

class QFontMetricsF;
class TGlyphNeighbours;

// Styles that cut a long line into short pieces for the editor control. The
// control measures a line piece by piece, one piece per run of one style, and
// keeps the widths of short pieces in a cache: words, punctuation, pairs of
// characters and single ideographs recur, so most pieces of a long line are
// measured only once. Every style looks the same; a cut is placed only
// between two characters that the font draws alike whether they are shaped
// together or apart, so the text is drawn exactly as it would be in one
// piece.
class TLineSegments
{
public:
    TLineSegments();
    ~TLineSegments();
    TLineSegments(const TLineSegments &) = delete;
    TLineSegments &operator=(const TLineSegments &) = delete;

    // Lines shorter than this are left in one style.
    static constexpr qsizetype LongLine = 4096;
    // The styles used, 0 up to but not including this.
    static constexpr int StyleCount = 4;

    // The font the text is shown in: cuts avoid the pairs of characters
    // that it kerns or shapes together.
    void SetFont(const QFont &font);
    // A cut may fall between bytes `a` and `b`: two printable ASCII
    // characters that the font does not kern.
    bool CanCut(char a, char b) const;
    // A cut may fall just before `text[at]`, which starts a character: the
    // characters on each side are drawn alike whether shaped together or
    // apart (judged from the text around them).
    bool CanCutAt(QByteArrayView text, qsizetype at) const;

    // Where the run of characters of one kind that holds `text[at]` begins
    // (an ideograph is a run of its own).
    static qsizetype RunStart(QByteArrayView text, qsizetype at);
    // Where the run that holds `text[at]` ends.
    static qsizetype RunEnd(QByteArrayView text, qsizetype at);

    // The start of the characters just before `at` that take their script
    // from their neighbours (spaces, punctuation, digits, marks), back to a
    // letter or a line break; `at` when there are none.
    static qsizetype ScriptlessStart(QByteArrayView text, qsizetype at);
    // The end of those that start at `at`.
    static qsizetype ScriptlessEnd(QByteArrayView text, qsizetype at);

    // The first position after `at` from which the styles of the text no
    // longer depend on the bytes before `at`: past any bytes that continue a
    // character begun before it, and past the character after them and its
    // neighbour, whose cut depends on both.
    static qsizetype Settled(QByteArrayView text, qsizetype at);

    // Writes a style for each byte of `text` into `styles`. The text begins
    // at a run start; `previousStyle` is the style of the byte before it,
    // `previousByte` that byte, or -1 at a line start.
    void Style(QByteArrayView text, int previousByte, int previousStyle, char *styles) const;

private:
    // What the font draws for one character shaped on its own.
    struct TAlone
    {
        int Font = -1; // index in m_fonts
        quint32 Glyph = 0;
        qreal Advance = 0;
    };

    // Finds the pairs of printable ASCII characters that the font does not
    // kern, once it is first needed.
    void measure() const;
    // A copy: a later insertion into the cache moves what it holds.
    TAlone alone(char32_t c) const;
    int fontIndex(const QRawFont &font) const;
    // Two characters of which at least one is not ASCII, apart and together.
    bool pairCuttable(char32_t a, char32_t b) const;
    // Two ideographs: the font draws them side by side as each alone.
    bool ideographsApart(char32_t a, char32_t b) const;
    // A cut between `separator`, which takes `script` from the letter
    // before it, and `letter`, which starts a word: the text on each side is
    // shaped alike together and apart.
    bool separatorCutsWord(QChar::Script script, char32_t separator, char32_t letter) const;
    // The same where the script is the letter's: no rule of the font that
    // draws the separator joins it to what follows.
    bool separatorCuttable(char32_t separator, char32_t letter) const;

    QFont m_font;
    mutable bool m_measured = false;
    mutable std::bitset<128 * 128> m_cuttable;
    mutable std::unique_ptr<QFontMetricsF> m_metrics;
    mutable QHash<quint64, bool> m_pairs;
    mutable QHash<quint64, bool> m_separators;
    mutable QHash<char32_t, qreal> m_widths;
    mutable QHash<char32_t, TAlone> m_alone;
    mutable QList<QRawFont> m_fonts;
    mutable QList<std::shared_ptr<const TGlyphNeighbours>> m_neighbours;
};
