#pragma once

#include <QBitArray>
#include <QRawFont>

// What a font's tables say about two glyphs side by side: whether the
// shaping that text gets by default (kerning, ligatures, contextual forms,
// marks) may change either of them because of the other. A glyph that no
// such rule names is drawn next to any other glyph exactly as on its own.
// The tables are read once; a font whose rules are too involved to follow
// (contextual lookups) counts as changing every pair.
class TGlyphNeighbours
{
public:
    explicit TGlyphNeighbours(const QRawFont &font);

    // `first` then `second`, both of this font, are drawn as each alone.
    // A glyph of a character of no script of its own (punctuation, digits,
    // marks: `shared`) takes its neighbours' script, and with it their
    // substitutions, so it counts only when no substitution names it.
    bool Independent(quint32 first, bool firstShared, quint32 second, bool secondShared) const
    {
        return !m_all && !flagged(m_asFirst, first) && !flagged(m_asSecond, second) &&
               !(firstShared && flagged(m_replaced, first)) &&
               !(secondShared && flagged(m_replaced, second));
    }

private:
    static bool flagged(const QBitArray &set, quint32 glyph)
    {
        return glyph >= quint32(set.size()) || set.testBit(qsizetype(glyph));
    }
    void readLayout(const QByteArray &table, bool positioning);
    void readLookup(const QByteArray &table, qsizetype lookup, bool positioning);
    void readSubtable(const QByteArray &table, qsizetype at, int type, bool positioning);
    void readKern(const QByteArray &table);
    // Flags the glyphs of the coverage table at `at`.
    void cover(const QByteArray &table, qsizetype at, bool first, bool second,
               bool replaced = false);
    void flag(quint32 glyph, bool first, bool second, bool replaced = false);

    bool m_all = false;
    // Glyphs that a rule may change when they come first, or second.
    QBitArray m_asFirst;
    QBitArray m_asSecond;
    // Glyphs that a rule replaces or moves on their own, by script.
    QBitArray m_replaced;
};
