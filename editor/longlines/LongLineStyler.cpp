// The long-line styler: styles that cut long lines into pieces the font
// lays out on its own, kept up to date as the text is edited.
#include "editor/longlines/LongLineStyler.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <utility>

namespace {
using Sci = QsciScintillaBase;
}

QByteArrayView TextRange(const QsciScintillaBase &control, long start, long end)
{
    const auto *text = reinterpret_cast<const char *>(control.SendScintilla(
        Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    return QByteArrayView(text, end - start);
}

void TLongLineStyler::SetFont(const QFont &font)
{
    m_segments.SetFont(font);
    m_styledTo = 0;
}

void TLongLineStyler::SetWrapping(bool wrapping)
{
    const bool cutEveryLine = wrapping && textLength() >= LargeText;
    if (cutEveryLine == m_cutEveryLine)
        return;
    m_cutEveryLine = cutEveryLine;
    if (!cutEveryLine)
        return;
    // The control asks for the styles again as it wraps, line by line; the
    // long lines keep theirs while every edit is followed.
    m_longLinesKeptTo = m_followingEdits ? m_styledTo : 0;
    m_styledTo = 0;
    m_shortLinesCut = true;
    m_control.SendScintilla(Sci::SCI_STARTSTYLING, 0UL);
}

long TLongLineStyler::textLength() const
{
    return m_control.SendScintilla(Sci::SCI_GETLENGTH);
}

long TLongLineStyler::lineStart(long line) const
{
    return line < m_control.SendScintilla(Sci::SCI_GETLINECOUNT)
               ? m_control.SendScintilla(Sci::SCI_POSITIONFROMLINE, line)
               : textLength();
}

// The start of the run that holds `position`, not before `lineStart`, and
// before it the characters that take their script from the letter before
// them, whose cuts that letter decides, and that letter's run.
long TLongLineStyler::runStart(long position, long lineStart) const
{
    for (long reach = 64;; reach *= 4) {
        const long from = qMax(lineStart, position - reach);
        const QByteArrayView text = range(from, position + 1);
        qsizetype start = TLineSegments::RunStart(text, text.size() - 1);
        const qsizetype scriptless = TLineSegments::ScriptlessStart(text, start);
        if (scriptless > 0)
            start = TLineSegments::RunStart(text, scriptless - 1);
        if (scriptless > 0 || from == lineStart)
            return from + long(scriptless > 0 ? start : 0);
    }
}

// Styles [start, end), where start is a line start or a run start.
void TLongLineStyler::styleRange(long start, long end)
{
    if (start >= end)
        return;
    const bool first = start == 0;
    const int previousByte =
        first ? -1 : int(m_control.SendScintilla(Sci::SCI_GETCHARAT, start - 1) & 0xff);
    const int previousStyle =
        first ? -1 : int(m_control.SendScintilla(Sci::SCI_GETSTYLEAT, start - 1));
    const QByteArrayView text = range(start, end);
    QByteArray styles(text.size(), Qt::Uninitialized);
    m_segments.Style(text, previousByte, previousStyle, styles.data());
    m_control.SendScintilla(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(start));
    m_control.SendScintilla(Sci::SCI_SETSTYLINGEX, static_cast<unsigned long>(styles.size()),
                            styles.constData());
}

// The control asks for styles up to `position`. While it follows the edits,
// the text is styled up to m_styledTo but for the edited spans, which are
// styled anew; otherwise everything from where the control's styles end is.
// Long lines are styled to their end; short lines are passed over many at a
// time.
void TLongLineStyler::StyleNeeded(int position)
{
    long from = m_control.SendScintilla(Sci::SCI_GETENDSTYLED);
    if (m_followingEdits) {
        restyleEdits();
        from = m_styledTo;
    }
    const long lastLine =
        m_control.SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    long styledTo = qMax<long>(from, position);
    bool found = false;
    const long longLength = longLine();
    // Long lines one after another are styled together.
    long rangeStart = -1;
    long rangeEnd = -1;
    const auto styleLongLines = [&] {
        if (rangeStart >= 0)
            styleRange(rangeStart, rangeEnd);
        rangeStart = -1;
    };
    for (long line =
             m_control.SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(from));
         from < position && line <= lastLine;) {
        const long begin = lineStart(line);
        const long next = lineStart(line + 1);
        if (next <= m_longLinesKeptTo && next - begin >= TLineSegments::LongLine) {
            styleLongLines();
            styledTo = qMax(styledTo, next);
            ++line;
            continue;
        }
        if (next - begin >= longLength) {
            if (rangeStart < 0)
                rangeStart = from > begin ? runStart(from, begin) : begin;
            rangeEnd = next;
            styledTo = qMax(styledTo, next);
            found = true;
            ++line;
            continue;
        }
        styleLongLines();
        // Lines that together are shorter than a long line are all short.
        long step = 1;
        while (line + 2 * step <= lastLine + 1 && lineStart(line + 2 * step) - begin < longLength)
            step *= 2;
        line += step;
    }
    styleLongLines();
    m_styledTo = styledTo;
    m_control.SendScintilla(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(m_styledTo));
    if (found)
        followEdits(true);
}

void TLongLineStyler::restyleEdits()
{
    std::sort(m_edited.begin(), m_edited.end());
    for (const auto &[start, end] : std::as_const(m_edited)) {
        if (start < m_styledTo)
            restyleEdit(start, qMin(end, m_styledTo));
    }
    m_edited.clear();
}

// An edit leaves the control's styles ending where it was made, and the
// control asks for styles again before it paints: that request marks every
// line it has laid out as one to compare with the text, character by
// character, long lines and all. Styling the edits first, and telling the
// control how far the styles reach, leaves it nothing to ask for.
void TLongLineStyler::SettleStyles()
{
    if (!m_followingEdits || m_edited.isEmpty())
        return;
    restyleEdits();
    m_control.SendScintilla(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(m_styledTo));
}

// Keeps the edited spans and m_styledTo at their text as the text changes.
// The notifications come before each change: the ones after it would make the
// control's accessibility code count the characters up to the change.
void TLongLineStyler::TextModified(int position, int type, int length)
{
    const bool insert = type & Sci::SC_MOD_BEFOREINSERT;
    if (!m_followingEdits || (!insert && !(type & Sci::SC_MOD_BEFOREDELETE)))
        return;
    const auto move = [&](long &at, bool end) {
        if (insert) {
            if (at > position || (end && at == position))
                at += length;
        } else if (at > position) {
            at = qMax<long>(position, at - length);
        }
    };
    for (auto &[start, end] : m_edited) {
        move(start, false);
        move(end, true);
    }
    move(m_styledTo, false);
    m_longLinesKeptTo = qMin<long>(m_longLinesKeptTo, position);
    m_edited.append({position, insert ? position + length : position});
    // Many edits before a paint (a replacement through a long line): one span.
    if (m_edited.size() > 64) {
        std::pair<long, long> all = m_edited.front();
        for (const auto &[start, end] : std::as_const(m_edited))
            all = {qMin(all.first, start), qMax(all.second, end)};
        m_edited = {all};
    }
}

// A small edit can often keep the styles it has (an inserted character
// takes the style of none): while every change of style around it falls
// where a cut may, and its piece stays short, the line needs no new layout
// for new styles.
bool TLongLineStyler::stylesStillFit(long editStart, long editEnd) const
{
    constexpr long Reach = 8;
    if (editEnd - editStart > Reach)
        return false;
    const long from = qMax(0L, editStart - Reach);
    const long to = qMin(textLength(), editEnd + Reach);
    const QByteArrayView text = range(from, to);
    QByteArray styles(text.size(), 0);
    for (qsizetype i = 0; i < styles.size(); ++i)
        styles[i] = char(
            m_control.SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(from + i)));
    const auto lineBreak = [](char c) { return c == '\n' || c == '\r'; };
    // An edit inside a character changes the characters it falls in, up to
    // three bytes away.
    constexpr long Character = 3;
    for (long at = qMax(from + 1, editStart - Character); at <= qMin(to - 1, editEnd + Character);
         ++at) {
        const qsizetype i = at - from;
        if (styles[i] != styles[i - 1] && !lineBreak(text[i - 1]) && !lineBreak(text[i]) &&
            !m_segments.CanCutAt(text, i))
            return false;
    }
    // The piece that holds the edit, within reach on both sides.
    qsizetype first = qMax<qsizetype>(0, editStart - from - 1);
    qsizetype last = qMin<qsizetype>(text.size() - 1, editEnd - from);
    while (first > 0 && styles[first - 1] == styles[first] && !lineBreak(text[first - 1]))
        --first;
    while (last + 1 < text.size() && styles[last + 1] == styles[last] && !lineBreak(text[last + 1]))
        ++last;
    return first > 0 && last + 1 < text.size();
}

// Styles the runs that an edit of [editStart, editEnd) touched, and on as far
// as the styles change.
void TLongLineStyler::restyleEdit(long editStart, long editEnd)
{
    const long firstLine =
        m_control.SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(editStart));
    const long lastLine =
        m_control.SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(editEnd));
    const long begin = lineStart(firstLine);
    if ((!m_shortLinesCut && lineStart(lastLine + 1) - begin < TLineSegments::LongLine) ||
        stylesStillFit(editStart, editEnd))
        return;
    const long start = editStart > begin ? runStart(editStart - 1, begin) : begin;
    const long length = textLength();
    for (long reach = 4096;; reach *= 4) {
        // Up to the last whole run in reach.
        long stop = qMin(length, editEnd + reach);
        if (stop < length) {
            const QByteArrayView tail = range(editEnd, stop);
            stop = editEnd + long(TLineSegments::RunStart(tail, tail.size() - 1));
        }
        const int previousByte =
            start == 0 ? -1 : int(m_control.SendScintilla(Sci::SCI_GETCHARAT, start - 1) & 0xff);
        const int previousStyle =
            start == 0 ? -1 : int(m_control.SendScintilla(Sci::SCI_GETSTYLEAT, start - 1));
        const QByteArrayView text = range(start, stop);
        QByteArray styles(text.size(), Qt::Uninitialized);
        m_segments.Style(text, previousByte, previousStyle, styles.data());
        // Past the edit, the styles are as they were from the first run
        // whose byte before keeps its style, once the characters are the
        // ones they were.
        long same = -1;
        // Past the characters after the edit that take their script from a
        // letter the edit may have changed, and the word after them, whose
        // cut that script decides.
        const qsizetype settled =
            qMax(TLineSegments::Settled(text, editEnd - start),
                 TLineSegments::Settled(text, TLineSegments::ScriptlessEnd(text, editEnd - start)));
        for (qsizetype at = qMax<qsizetype>(1, settled); at < text.size();
             at = TLineSegments::RunEnd(text, at)) {
            if (TLineSegments::RunStart(text, at) == at &&
                styles[at - 1] ==
                    char(m_control.SendScintilla(Sci::SCI_GETSTYLEAT, start + long(at) - 1))) {
                same = start + long(at);
                break;
            }
        }
        if (same < 0 && stop < length)
            continue;
        const long styledEnd = same < 0 ? stop : same;
        m_control.SendScintilla(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(start));
        m_control.SendScintilla(Sci::SCI_SETSTYLINGEX,
                                static_cast<unsigned long>(styledEnd - start), styles.constData());
        return;
    }
}

void TLongLineStyler::followEdits(bool follow)
{
    if (follow == m_followingEdits)
        return;
    m_followingEdits = follow;
    m_edited.clear();
    // Room for the pieces of long lines, their pairs of characters included.
    m_control.SendScintilla(Sci::SCI_SETPOSITIONCACHE, follow ? 131072UL : 1024UL);
}
