#pragma once

#include <QBitArray>
#include <QRawFont>

// What a font's tables say about two glyphs side by side: whether the
// shaping that text gets by default (kerning, ligatures, contextual forms,
// marks) may change either of them because of the other. A glyph that no
// such rule names is drawn next to any other glyph exactly as on its own.
// The tables are read once. Pairs of glyphs are followed through kerning,
// ligatures and attachments; a font with contextual rules counts as changing
// every pair, though the glyphs those rules name are known, so that a glyph
// that no rule joins to the glyph after it is still found.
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
        return !m_all && !m_contextual && !flagged(m_asFirst, first) &&
               !flagged(m_asSecond, second) && !(firstShared && flagged(m_replaced, first)) &&
               !(secondShared && flagged(m_replaced, second));
    }

    // No rule joins `glyph` to whatever glyph of this font follows it: it
    // starts no kerning pair, ligature or cursive join, carries no mark, and
    // no contextual rule names it (nor passes over it). Text after it is
    // drawn alike shaped after it or on its own, as long as its script is
    // the same.
    bool EndsEveryRule(quint32 glyph) const
    {
        return !m_all && !m_anyGlyphInContext && !flagged(m_asFirst, glyph) &&
               !flagged(m_inRule, glyph);
    }

private:
    enum Role
    {
        First = 1,
        Second = 2,
        Replaced = 4,
        InRule = 8
    };

    static bool flagged(const QBitArray &set, quint32 glyph)
    {
        return glyph >= quint32(set.size()) || set.testBit(qsizetype(glyph));
    }
    void readLayout(const QByteArray &table, bool positioning);
    void readLookup(const QByteArray &table, qsizetype lookup, bool positioning);
    void readSubtable(const QByteArray &table, qsizetype at, int type, bool positioning);
    void readContext(const QByteArray &table, qsizetype at, bool chained);
    void readKern(const QByteArray &table);
    void readMarkClasses(const QByteArray &table);
    // Flags the glyphs of the coverage table at `at`.
    void cover(const QByteArray &table, qsizetype at, int roles);
    // Flags the glyphs of the class definition at `at` whose class is from
    // `lowest` to `highest`.
    void classes(const QByteArray &table, qsizetype at, quint32 lowest, quint32 highest);
    void flag(quint32 glyph, int roles);

    bool m_all = false;
    // Some lookup is contextual.
    bool m_contextual = false;
    // A contextual rule matches glyphs that it does not name (those of no
    // class), or a lookup passes over base glyphs.
    bool m_anyGlyphInContext = false;
    // Glyphs that a rule may change when they come first, or second.
    QBitArray m_asFirst;
    QBitArray m_asSecond;
    // Glyphs that a rule replaces or moves on their own, by script.
    QBitArray m_replaced;
    // Glyphs that a contextual rule names, that carry marks, or that the
    // font's lookups may pass over (marks and ligatures).
    QBitArray m_inRule;
};
