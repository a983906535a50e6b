#include "editor/longlines/GlyphNeighbours.h"

#include <QSet>

#include <array>

namespace {

// The features that text gets without asking, in horizontal text (the
// shaper's defaults); the optional ones (stylistic sets, vertical forms,
// proportional widths) are not applied to the editor's text.
constexpr std::array<const char *, 7> PositioningFeatures = {"kern", "mark", "mkmk", "curs",
                                                             "dist", "abvm", "blwm"};
constexpr std::array<const char *, 32> SubstitutionFeatures = {
    "abvs", "akhn", "blwf", "blws", "calt", "ccmp", "cfar", "cjct", "clig", "fina", "half",
    "haln", "init", "isol", "liga", "ljmo", "locl", "ltra", "ltrm", "medi", "nukt", "pref",
    "pres", "pstf", "psts", "rclt", "rkrf", "rlig", "rphf", "tjmo", "vjmo", "rvrn"};

// Big-endian numbers of a table; reading past its end fails the whole font.
struct TReader
{
    const QByteArray &Table;
    bool &Failed;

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

bool listed(QByteArrayView tag, const auto &tags)
{
    for (const char *known : tags) {
        if (tag == QByteArrayView(known, 4))
            return true;
    }
    return false;
}

} // namespace

TGlyphNeighbours::TGlyphNeighbours(const QRawFont &font)
{
    const QByteArray maxp = font.fontTable("maxp");
    bool failed = false;
    const qsizetype glyphs = qsizetype(TReader{maxp, failed}.u16(4));
    if (failed || glyphs == 0) {
        m_all = true;
        return;
    }
    m_asFirst.resize(glyphs);
    m_asSecond.resize(glyphs);
    m_replaced.resize(glyphs);
    readLayout(font.fontTable("GPOS"), true);
    readLayout(font.fontTable("GSUB"), false);
    readKern(font.fontTable("kern"));
}

void TGlyphNeighbours::flag(quint32 glyph, bool first, bool second, bool replaced)
{
    if (glyph >= quint32(m_asFirst.size()))
        return;
    if (first)
        m_asFirst.setBit(qsizetype(glyph));
    if (second)
        m_asSecond.setBit(qsizetype(glyph));
    if (replaced)
        m_replaced.setBit(qsizetype(glyph));
}

void TGlyphNeighbours::cover(const QByteArray &table, qsizetype at, bool first, bool second,
                             bool replaced)
{
    bool failed = false;
    const TReader in{table, failed};
    const quint32 format = in.u16(at);
    const quint32 count = in.u16(at + 2);
    if (format == 1) {
        for (quint32 i = 0; i < count && !failed; ++i)
            flag(in.u16(at + 4 + 2 * i), first, second, replaced);
    } else if (format == 2) {
        for (quint32 i = 0; i < count && !failed; ++i) {
            const quint32 last = qMin<quint32>(in.u16(at + 6 + 6 * i), quint32(m_asFirst.size()));
            for (quint32 glyph = in.u16(at + 4 + 6 * i); glyph <= last && !failed; ++glyph)
                flag(glyph, first, second, replaced);
        }
    } else {
        failed = true;
    }
    m_all = m_all || failed;
}

void TGlyphNeighbours::readLayout(const QByteArray &table, bool positioning)
{
    if (table.isEmpty() || m_all)
        return;
    bool failed = false;
    const TReader in{table, failed};
    const qsizetype features = in.u16(6);
    const quint32 featureCount = in.u16(features);
    QSet<quint32> lookups;
    for (quint32 i = 0; i < featureCount && !failed; ++i) {
        const qsizetype record = features + 2 + 6 * i;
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

void TGlyphNeighbours::readLookup(const QByteArray &table, qsizetype lookup, bool positioning)
{
    bool failed = false;
    const TReader in{table, failed};
    const int type = int(in.u16(lookup));
    const quint32 count = in.u16(lookup + 4);
    for (quint32 i = 0; i < count && !failed && !m_all; ++i) {
        qsizetype subtable = lookup + in.u16(lookup + 6 + 2 * i);
        int subtableType = type;
        // An extension holds the subtable further away, with its own type.
        if ((positioning && type == 9) || (!positioning && type == 7)) {
            subtableType = int(in.u16(subtable + 2));
            subtable += qsizetype(in.u32(subtable + 4));
        }
        readSubtable(table, subtable, subtableType, positioning);
    }
    m_all = m_all || failed;
}

void TGlyphNeighbours::readSubtable(const QByteArray &table, qsizetype at, int type,
                                    bool positioning)
{
    bool failed = false;
    const TReader in{table, failed};
    if (positioning) {
        switch (type) {
        case 1: // one glyph moved alike wherever its script is the same
            cover(table, at + in.u16(at + 2), false, false, true);
            break;
        case 2: // pairs: keyed by the first glyph
            cover(table, at + in.u16(at + 2), true, false);
            break;
        case 3: // cursive attachment joins a glyph to both neighbours
            cover(table, at + in.u16(at + 2), true, true);
            break;
        case 4:
        case 5:
        case 6: // a mark placed on the glyph before it
            cover(table, at + in.u16(at + 2), false, true);
            break;
        default: // contextual: too involved to follow
            m_all = true;
            break;
        }
    } else {
        switch (type) {
        case 1:
        case 2:
        case 3: // one glyph replaced alike wherever its script is the same
            cover(table, at + in.u16(at + 2), false, false, true);
            break;
        case 4: { // ligatures: their first glyphs and all their parts
            cover(table, at + in.u16(at + 2), true, true);
            const quint32 sets = in.u16(at + 4);
            for (quint32 s = 0; s < sets && !failed; ++s) {
                const qsizetype set = at + in.u16(at + 6 + 2 * s);
                const quint32 ligatures = in.u16(set);
                for (quint32 l = 0; l < ligatures && !failed; ++l) {
                    const qsizetype ligature = set + in.u16(set + 2 + 2 * l);
                    const quint32 parts = in.u16(ligature + 2);
                    for (quint32 p = 1; p < parts && !failed; ++p)
                        flag(in.u16(ligature + 4 + 2 * (p - 1)), true, true);
                }
            }
            break;
        }
        default:
            m_all = true;
            break;
        }
    }
    m_all = m_all || failed;
}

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
        if ((in.u16(at + 4) >> 8) != 0) {
            m_all = true;
            return;
        }
        const quint32 pairs = in.u16(at + 6);
        for (quint32 p = 0; p < pairs && !failed; ++p) {
            flag(in.u16(at + 14 + 6 * p), true, false);
            flag(in.u16(at + 16 + 6 * p), false, true);
        }
        at += length;
    }
    m_all = m_all || failed;
}
