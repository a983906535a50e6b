/*
 * Applies font changes to the editor and reads or replaces its text by line; lines are looked up
 * in the control on each call, so nothing here goes stale after an edit.
 */
#include "editor/RichEdit.h"

void TFont::SetName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_editor.applyFont();
}

void TFont::SetSize(int points)
{
    if (points == m_size)
        return;
    m_size = points;
    m_editor.applyFont();
}

// An empty last line is not counted: "a\nb\n" is three lines to the control, the last starting at
// 4, the text's length, so this gives 2; empty text gives 0.
int TLines::Count() const
{
    const long lines = m_editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    const long lastStart =
        m_editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lines - 1);
    const long length = m_editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    return int(lastStart == length ? lines - 1 : lines);
}

QByteArray TLines::operator[](int index) const
{
    // Past the last line there is only the empty last line, or nothing.
    if (index < 0 || index >= m_editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT))
        return {};
    return m_editor.Range(m_editor.LineIndex(index), m_editor.LineEnd(index)).toByteArray();
}

void TLines::Put(int index, const QByteArray &text)
{
    // Bounded by Count(), so an empty last line can be read but not replaced.
    if (index < 0 || index >= Count())
        return;
    m_editor.ReplaceRange(m_editor.LineIndex(index), m_editor.LineEnd(index), text);
}

void TLines::Clear()
{
    m_editor.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
}
