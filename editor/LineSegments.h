#pragma once

#include <QByteArrayView>
#include <QFont>

#include <bitset>

// Styles that cut a long line into short pieces for the editor control. The
// control measures a line piece by piece, one piece per run of one style, and
// keeps the widths of short pieces in a cache: words, punctuation and pairs of
// characters recur, so most pieces of a long line are measured only once.
// Every style looks the same; a cut is placed only between two characters
// that the font does not kern, so the text is drawn exactly as it would be in
// one piece.
class TLineSegments
{
public:
    // Lines shorter than this are left in one style.
    static constexpr qsizetype LongLine = 4096;
    // The styles used, 0 up to but not including this.
    static constexpr int StyleCount = 4;

    // The font the text is shown in: cuts avoid the pairs of characters
    // that it kerns.
    void SetFont(const QFont &font);
    // A cut may fall between bytes `a` and `b`: two printable ASCII
    // characters that the font does not kern.
    bool CanCut(char a, char b) const;

    // Where the run of characters of one kind that holds `text[at]` begins.
    static qsizetype RunStart(QByteArrayView text, qsizetype at);
    // Where the run that begins at `text[at]` ends.
    static qsizetype RunEnd(QByteArrayView text, qsizetype at);

    // Writes a style for each byte of `text` into `styles`. The text begins
    // at a run start; `previousStyle` is the style of the byte before it,
    // `previousByte` that byte, or -1 at a line start.
    void Style(QByteArrayView text, int previousByte, int previousStyle, char *styles) const;

private:
    // Finds the pairs of printable ASCII characters that the font does not
    // kern, once it is first needed.
    void measure() const;

    QFont m_font;
    mutable bool m_measured = false;
    mutable std::bitset<128 * 128> m_cuttable;
};
