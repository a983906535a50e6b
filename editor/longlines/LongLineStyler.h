#pragma once

#include "editor/longlines/LineSegments.h"

#include <QByteArrayView>
#include <QList>

#include <utility>

class QsciScintillaBase;

// The bytes of the control's text from `start` to just before `end`, in
// place: valid until the next edit.
QByteArrayView TextRange(const QsciScintillaBase &control, long start, long end);

// Styles a control's long lines (see TLineSegments), kept up to date with
// every edit once the text has a long line.
class TLongLineStyler
{
public:
    explicit TLongLineStyler(QsciScintillaBase &control) : m_control(control) {}

    // The font the text is shown in; the text is to be styled anew.
    void SetFont(const QFont &font);
    // The text is replaced: nothing of it counts as styled.
    void Forget()
    {
        m_styledTo = 0;
        m_longLinesKeptTo = 0;
        m_shortLinesCut = false;
    }
    // The control wraps its lines, or no longer does. While it wraps a large
    // text, every line is cut, short ones too: the control then measures
    // each line to wrap it, and measures pieces that recur only once.
    void SetWrapping(bool wrapping);
    // Stops following the edits until a long line is styled again.
    void StopFollowingEdits() { followEdits(false); }

    // The control asks for styles up to `position`.
    void StyleNeeded(int position);
    // The control is about to change its text (its modification event).
    void TextModified(int position, int type, int length);
    // Styles the edits made since the last styling, before the control paints.
    void SettleStyles();

private:
    long textLength() const;
    QByteArrayView range(long start, long end) const { return TextRange(m_control, start, end); }
    void restyleEdits();
    void restyleEdit(long editStart, long editEnd);
    bool stylesStillFit(long editStart, long editEnd) const;
    void styleRange(long start, long end);
    long runStart(long position, long lineStart) const;
    long lineStart(long line) const;
    void followEdits(bool follow);

    // A text this long, or longer, has all its lines cut while it wraps.
    static constexpr long LargeText = 1 << 20;

    // The length from which lines are cut.
    long longLine() const { return m_cutEveryLine ? 0 : TLineSegments::LongLine; }

    QsciScintillaBase &m_control;
    TLineSegments m_segments;
    bool m_cutEveryLine = false;
    // The long lines before this were styled before every line was cut, and
    // are not styled again.
    long m_longLinesKeptTo = 0;
    // Some short line may be in pieces: edits in short lines are styled too.
    bool m_shortLinesCut = false;
    // How far the text is styled, moved along with the edits.
    long m_styledTo = 0;
    bool m_followingEdits = false;
    // The spans edited since the last styling.
    QList<std::pair<long, long>> m_edited;
};
