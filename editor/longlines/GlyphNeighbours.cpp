/*
 * Reads a font's layout tables and records which glyphs may affect, or be affected by, the glyphs
 * beside them, as one bit array for each role. The constructor takes the glyph count from maxp and
 * sizes the arrays, then goes through GPOS, GSUB, kern and GDEF, adding to the same bits. GPOS and
 * GSUB are followed from features to lookups to subtables, which end in cover, classes or flag.
 * What concerns no single glyph goes into m_contextual and m_anyGlyphInContext. A table format not
 * handled here sets m_all, and the table readers that come after it return at once.
 */
#include "editor/longlines/GlyphNeighbours.h"

#include <QSet>

#include <array>

namespace {

// The features that text gets without asking, in horizontal text (the
// shaper's defaults); the optional ones (stylistic sets, vertical forms,
// proportional widths) are not applied to the editor's text.
constexpr std::array<const char *, 7> PositioningFeatures = {"kern", "mark", "mkmk", "curs",
                                                             "dist", "abvm", "blwm"};
// Each tag must be exactly four characters long, because listed compares four bytes.
constexpr std::array<const char *, 32> SubstitutionFeatures = {
    "abvs", "akhn", "blwf", "blws", "calt", "ccmp", "cfar", "cjct", "clig", "fina", "half",
    "haln", "init", "isol", "liga", "ljmo", "locl", "ltra", "ltrm", "medi", "nukt", "pref",
    "pres", "pstf", "psts", "rclt", "rkrf", "rlig", "rphf", "tjmo", "vjmo", "rvrn"};

// Big-endian numbers of a table; reading past its end fails the whole font.
struct TReader
{
    // Held by reference, so the table must outlive the reader.
    const QByteArray &Table;
    // The caller's own flag: once set it stays set, so a method can read many numbers, let its
    // loops stop on the flag and look at it once at the end.
    bool &Failed;

    // A read outside the table gives 0 and sets Failed. In a table of 6 bytes, 4 is the last
    // position that can be read.
    quint32 u16(qsizetype at) const
    {
        if (at < 0 || at + 2 > Table.size()) {
            Failed = true;
            return 0;
        }
        return quint32(quint8(Table[at])) << 8 | quint8(Table[at + 1]);
    }
    quint32 u32(qsizetype at) const { return u16(at) << 16 | u16(at + 2); }
};

// The list's type is left open because the two feature lists differ in length.
bool listed(QByteArrayView tag, const auto &tags)
{
    for (const char *known : tags) {
        if (tag == QByteArrayView(known, 4))
            return true;
    }
    return false;
}

} // namespace

// Without a usable glyph count the arrays cannot be sized, so a missing or short maxp table, or a
// count of 0, sets m_all and nothing else is read.
TGlyphNeighbours::TGlyphNeighbours(const QRawFont &font)
{
    const QByteArray maxp = font.fontTable("maxp");
    bool failed = false;
    const qsizetype glyphs = qsizetype(TReader{maxp, failed}.u16(4));
    if (failed || glyphs == 0) {
        m_all = true;
        return;
    }
    // The arrays need their full size before any table is read, since flag drops glyphs beyond it.
    m_asFirst.resize(glyphs);
    m_asSecond.resize(glyphs);
    m_replaced.resize(glyphs);
    m_inRule.resize(glyphs);
    readLayout(font.fontTable("GPOS"), true);
    readLayout(font.fontTable("GSUB"), false);
    readKern(font.fontTable("kern"));
    readMarkClasses(font.fontTable("GDEF"));
}

// Sets the bit of the glyph in the array of each role in the mask. Bits are never cleared, so
// roles from several tables add up. A glyph number at or past the font's count is ignored, which
// lets callers pass on numbers just as the table gives them.
void TGlyphNeighbours::flag(quint32 glyph, int roles)
{
    if (glyph >= quint32(m_asFirst.size()))
        return;
    const auto i = qsizetype(glyph);
    if (roles & First)
        m_asFirst.setBit(i);
    if (roles & Second)
        m_asSecond.setBit(i);
    if (roles & Replaced)
        m_replaced.setBit(i);
    if (roles & InRule)
        m_inRule.setBit(i);
}

// Gives the roles to every glyph of a coverage table, which is either a list of glyphs (format 1)
// or a list of ranges (format 2). The order of the glyphs, which the format uses to index other
// data, does not matter here.
void TGlyphNeighbours::cover(const QByteArray &table, qsizetype at, int roles)
{
    bool failed = false;
    const TReader in{table, failed};
    const quint32 format = in.u16(at);
    const quint32 count = in.u16(at + 2);
    if (format == 1) {
        for (quint32 i = 0; i < count && !failed; ++i)
            flag(in.u16(at + 4 + 2 * i), roles);
    } else if (format == 2) {
        for (quint32 i = 0; i < count && !failed; ++i) {
            // Each range takes 6 bytes: first glyph, last glyph and an index that is not needed.
            // Capping the end at the glyph count bounds the work: in a font of 300 glyphs, a range
            // of 0 to 65535 stops at 300, which flag then ignores.
            const quint32 last = qMin<quint32>(in.u16(at + 6 + 6 * i), quint32(m_asFirst.size()));
            for (quint32 glyph = in.u16(at + 4 + 6 * i); glyph <= last && !failed; ++glyph)
                flag(glyph, roles);
        }
    } else {
        failed = true;
    }
    m_all = m_all || failed;
}

// Flags as InRule the glyphs whose class lies between lowest and highest, both included. Glyphs
// that the definition leaves out belong to class 0 and cannot be found from here; readContext
// deals with them through m_anyGlyphInContext.
void TGlyphNeighbours::classes(const QByteArray &table, qsizetype at, quint32 lowest,
                               quint32 highest)
{
    bool failed = false;
    const TReader in{table, failed};
    const auto named = [&](quint32 glyphClass) {
        return glyphClass >= lowest && glyphClass <= highest;
    };
    const quint32 format = in.u16(at);
    if (format == 1) {
        const quint32 start = in.u16(at + 2);
        const quint32 count = in.u16(at + 4);
        // Format 1 has one class for each glyph in a row from start: with start 40, the third
        // entry belongs to glyph 42.
        for (quint32 i = 0; i < count && !failed; ++i) {
            if (named(in.u16(at + 6 + 2 * i)))
                flag(start + i, InRule);
        }
    } else if (format == 2) {
        const quint32 count = in.u16(at + 2);
        for (quint32 i = 0; i < count && !failed; ++i) {
            const qsizetype range = at + 4 + 6 * i;
            if (!named(in.u16(range + 4)))
                continue;
            const quint32 last = qMin<quint32>(in.u16(range + 2), quint32(m_asFirst.size()));
            for (quint32 glyph = in.u16(range); glyph <= last && !failed; ++glyph)
                flag(glyph, InRule);
        }
    } else {
        failed = true;
    }
    m_all = m_all || failed;
}

// Collects the lookups of the features listed above, then reads them. Scripts and languages are
// not consulted: a feature counts whichever of them it serves.
void TGlyphNeighbours::readLayout(const QByteArray &table, bool positioning)
{
    if (table.isEmpty() || m_all)
        return;
    bool failed = false;
    const TReader in{table, failed};
    const qsizetype features = in.u16(6);
    const quint32 featureCount = in.u16(features);
    // Several features often share a lookup; the set has each one read once.
    QSet<quint32> lookups;
    for (quint32 i = 0; i < featureCount && !failed; ++i) {
        const qsizetype record = features + 2 + 6 * i;
        // The tag is viewed in place rather than through the reader, so its four bytes need a
        // bounds check of their own.
        if (record + 4 > table.size())
            break;
        const QByteArrayView tag(table.constData() + record, 4);
        if (!(positioning ? listed(tag, PositioningFeatures) : listed(tag, SubstitutionFeatures)))
            continue;
        const qsizetype feature = features + in.u16(record + 4);
        const quint32 count = in.u16(feature + 2);
        for (quint32 k = 0; k < count && !failed; ++k)
            lookups.insert(in.u16(feature + 4 + 2 * k));
    }
    const qsizetype list = in.u16(8);
    const quint32 lookupCount = in.u16(list);
    for (const quint32 lookup : std::as_const(lookups)) {
        if (lookup < lookupCount && !failed && !m_all)
            readLookup(table, list + in.u16(list + 2 + 2 * lookup), positioning);
    }
    m_all = m_all || failed;
}

// Reads the lookup's flags, then each of its subtables, whose offsets count from the start of the
// lookup.
void TGlyphNeighbours::readLookup(const QByteArray &table, qsizetype lookup, bool positioning)
{
    bool failed = false;
    const TReader in{table, failed};
    const int type = int(in.u16(lookup));
    // A lookup that passes over base glyphs may join glyphs on both sides of
    // any of them.
    constexpr quint32 IgnoreBaseGlyphs = 2;
    if (in.u16(lookup + 2) & IgnoreBaseGlyphs)
        m_anyGlyphInContext = true;
    const quint32 count = in.u16(lookup + 4);
    for (quint32 i = 0; i < count && !failed && !m_all; ++i) {
        qsizetype subtable = lookup + in.u16(lookup + 6 + 2 * i);
        int subtableType = type;
        // An extension holds the subtable further away, with its own type.
        if ((positioning && type == 9) || (!positioning && type == 7)) {
            // The type must be read before subtable moves on, as both fields are in the extension.
            // Its 32-bit offset counts from the extension itself: one at 100 with the halves 1 and
            // 0 leads to 100 + 65536 = 65636.
            subtableType = int(in.u16(subtable + 2));
            subtable += qsizetype(in.u32(subtable + 4));
        }
        readSubtable(table, subtable, subtableType, positioning);
    }
    m_all = m_all || failed;
}

// Type numbers mean different things in GPOS and GSUB, hence the two switches. A type that neither
// handles sets m_all, which also ends an extension that points to another extension.
void TGlyphNeighbours::readSubtable(const QByteArray &table, qsizetype at, int type,
                                    bool positioning)
{
    bool failed = false;
    const TReader in{table, failed};
    if (positioning) {
        switch (type) {
        case 1: // one glyph moved alike wherever its script is the same
            cover(table, at + in.u16(at + 2), Replaced);
            break;
        case 2: // pairs: keyed by the first glyph
            // Second glyphs are not flagged here, unlike in readKern: a pair is noted by its first
            // glyph alone.
            cover(table, at + in.u16(at + 2), First);
            break;
        case 3: // cursive attachment joins a glyph to both neighbours
            cover(table, at + in.u16(at + 2), First | Second);
            break;
        case 4:
        case 5:
        case 6: // a mark placed on the glyph before it
            // The first coverage holds the marks, the second the glyphs they attach to.
            cover(table, at + in.u16(at + 2), Second);
            cover(table, at + in.u16(at + 4), InRule);
            break;
        case 7:
        case 8:
            readContext(table, at, type == 8);
            break;
        default:
            m_all = true;
            break;
        }
    } else {
        switch (type) {
        case 1:
        case 2:
        case 3: // one glyph replaced alike wherever its script is the same
            cover(table, at + in.u16(at + 2), Replaced);
            break;
        case 4: { // ligatures: their first glyphs and all their parts
            cover(table, at + in.u16(at + 2), First | Second);
            const quint32 sets = in.u16(at + 4);
            for (quint32 s = 0; s < sets && !failed; ++s) {
                const qsizetype set = at + in.u16(at + 6 + 2 * s);
                const quint32 ligatures = in.u16(set);
                for (quint32 l = 0; l < ligatures && !failed; ++l) {
                    const qsizetype ligature = set + in.u16(set + 2 + 2 * l);
                    const quint32 parts = in.u16(ligature + 2);
                    // The count of parts includes the first glyph, which only the coverage names,
                    // so the stored list is one shorter. For f, f, i the count is 3, and p = 1 and
                    // 2 read the second f and the i at 4 and 6.
                    for (quint32 p = 1; p < parts && !failed; ++p)
                        flag(in.u16(ligature + 4 + 2 * (p - 1)), First | Second);
                }
            }
            break;
        }
        case 5:
        case 6:
            readContext(table, at, type == 6);
            break;
        case 8: { // one glyph replaced by the glyphs around it, read backwards
            cover(table, at + in.u16(at + 2), InRule);
            m_contextual = true;
            const quint32 backtrack = in.u16(at + 4);
            // The list of glyphs ahead starts where the backtrack list ends: with 2 backtrack
            // entries its count is at 10.
            const qsizetype ahead = at + 6 + 2 * qsizetype(backtrack);
            for (quint32 i = 0; i < backtrack && !failed; ++i)
                cover(table, at + in.u16(at + 6 + 2 * i), InRule);
            for (quint32 i = 0, n = in.u16(ahead); i < n && !failed; ++i)
                cover(table, at + in.u16(ahead + 2 + 2 * i), InRule);
            break;
        }
        default:
            m_all = true;
            break;
        }
    }
    m_all = m_all || failed;
}

// Contextual rules, plain or chained: the glyphs that any of them names, by
// glyph, by class or by coverage.
void TGlyphNeighbours::readContext(const QByteArray &table, qsizetype at, bool chained)
{
    m_contextual = true;
    bool failed = false;
    const TReader in{table, failed};
    const quint32 format = in.u16(at);
    // A sequence of `count` glyphs or classes at `from`; class 0 stands for
    // every glyph that its class definition leaves out.
    const auto sequence = [&](qsizetype from, quint32 count, bool byClass) {
        // Classes other than 0 need nothing here, since format 2 has already flagged their glyphs
        // through classes.
        for (quint32 i = 0; i < count && !failed; ++i) {
            const quint32 value = in.u16(from + 2 * i);
            if (!byClass)
                flag(value, InRule);
            else if (value == 0)
                m_anyGlyphInContext = true;
        }
    };
    // The rules of the sets at `sets`, their sequences by glyph or class.
    const auto rules = [&](qsizetype setCountAt, bool byClass) {
        const quint32 setCount = in.u16(setCountAt);
        for (quint32 s = 0; s < setCount && !failed; ++s) {
            const quint32 offset = in.u16(setCountAt + 2 + 2 * s);
            // An offset of 0 means that the set has no rules; following it would read the
            // subtable's own header as a set.
            if (offset == 0)
                continue;
            const qsizetype set = at + offset;
            for (quint32 r = 0, n = in.u16(set); r < n && !failed; ++r) {
                qsizetype rule = set + in.u16(set + 2 + 2 * r);
                if (!chained) {
                    // The count includes the first glyph, which the coverage or the set stands
                    // for. Raising it to at least 1 keeps a count of 0 from wrapping round to a
                    // huge unsigned number.
                    sequence(rule + 4, qMax(1U, in.u16(rule)) - 1, byClass);
                    continue;
                }
                // A chained rule is three counted sequences in a row, each found only from the
                // length of the one before. With 1 backtrack glyph and an input count of 3, the
                // input count is at 4, its two stored glyphs at 6 and the count ahead at 10.
                const quint32 backtrack = in.u16(rule);
                sequence(rule + 2, backtrack, byClass);
                rule += 2 + 2 * qsizetype(backtrack);
                const quint32 input = qMax(1U, in.u16(rule)) - 1;
                sequence(rule + 2, input, byClass);
                rule += 2 + 2 * qsizetype(input);
                sequence(rule + 2, in.u16(rule), byClass);
            }
        }
    };
    // Returns the position just past the list, where the next list's count stands.
    const auto coverages = [&](qsizetype countAt) {
        const quint32 count = in.u16(countAt);
        for (quint32 i = 0; i < count && !failed; ++i)
            cover(table, at + in.u16(countAt + 2 + 2 * i), InRule);
        return countAt + 2 + 2 * qsizetype(count);
    };
    if (format == 1) {
        cover(table, at + in.u16(at + 2), InRule);
        rules(at + 4, false);
    } else if (format == 2) {
        cover(table, at + in.u16(at + 2), InRule);
        // A chained rule has separate classes for the glyphs before, within and after the input.
        // The set count follows their offsets, at 6 for a plain rule and at 10 for a chained one.
        const int classDefs = chained ? 3 : 1;
        for (int i = 0; i < classDefs; ++i) {
            if (const quint32 offset = in.u16(at + 4 + 2 * i); offset != 0)
                classes(table, at + offset, 1, 0xffff);
        }
        rules(at + 4 + 2 * classDefs, true);
    } else if (format == 3 && chained) {
        // The innermost call runs first, so the lists are read in table order: backtrack, input,
        // ahead.
        coverages(coverages(coverages(at + 2)));
    } else if (format == 3) {
        const quint32 count = in.u16(at + 2);
        for (quint32 i = 0; i < count && !failed; ++i)
            cover(table, at + in.u16(at + 6 + 2 * i), InRule);
    } else {
        failed = true;
    }
    m_all = m_all || failed;
}

// Glyphs that the font's classes call ligatures (2) or marks (3) may be
// passed over by a lookup, which then joins the glyphs on either side.
void TGlyphNeighbours::readMarkClasses(const QByteArray &table)
{
    if (table.isEmpty() || m_all)
        return;
    bool failed = false;
    const quint32 offset = TReader{table, failed}.u16(4);
    // An offset of 0 means that the font defines no glyph classes.
    if (offset != 0 && !failed)
        classes(table, offset, 2, 3);
}

// Flags the left glyph of each kerning pair as First and the right one as Second, whatever the
// size of the adjustment.
void TGlyphNeighbours::readKern(const QByteArray &table)
{
    if (table.isEmpty() || m_all)
        return;
    bool failed = false;
    const TReader in{table, failed};
    // Only the common version 0 with pair lists (format 0) is followed.
    if (in.u16(0) != 0) {
        m_all = true;
        return;
    }
    const quint32 count = in.u16(2);
    qsizetype at = 4;
    for (quint32 i = 0; i < count && !failed; ++i) {
        const quint32 length = in.u16(at + 2);
        // The high byte of this field is the subtable's format.
        if ((in.u16(at + 4) >> 8) != 0) {
            m_all = true;
            return;
        }
        const quint32 pairs = in.u16(at + 6);
        for (quint32 p = 0; p < pairs && !failed; ++p) {
            // Pairs start 14 bytes into the subtable and take 6 bytes each: left glyph, right
            // glyph and value. Pair 2 thus has its glyphs at 26 and 28.
            flag(in.u16(at + 14 + 6 * p), First);
            flag(in.u16(at + 16 + 6 * p), Second);
        }
        at += length;
    }
    m_all = m_all || failed;
}
