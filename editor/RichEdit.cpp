#include "editor/RichEdit.h"

#include "platform/Application.h"
#include "platform/PageControl.h"
#include "system/AvailableMemory.h"
#include "system/Exceptions.h"
#include "system/FileNames.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLayout>
#include <QMenu>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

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
    if (index < 0 || index >= Count())
        return;
    m_editor.ReplaceRange(m_editor.LineIndex(index), m_editor.LineEnd(index), text);
}

void TLines::Clear()
{
    m_editor.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
}

TLoadedFile TLines::LoadFromFile(const QString &path)
{
    return load(path, false);
}

TLoadedFile TLines::ReloadFromFile(const QString &path)
{
    return load(path, true);
}

TLoadedFile TLines::load(const QString &path, bool asEdit)
{
    const auto refuse = [&path](const QString &reason) {
        return EFOpenError(QCoreApplication::translate("Files", "Cannot open file %1\n%2")
                               .arg(DisplayFileName(path), reason));
    };
    try {
        TFileReader file(path, LargestLoadableFile());
        const TBusyCursor busy;
        // Laying out a line takes several times its length in memory.
        const qint64 longest = m_editor.LoadFrom(file, file.Size(), LongestLoadableLine(), asEdit);
        if (longest < 0)
            throw refuse(QCoreApplication::translate(
                             "Files", "It has a line of more than %1 MB, too long to edit.")
                             .arg(LongestLoadableLine() >> 20));
        // The first paint lays out a long line whole, under the busy cursor.
        m_editor.m_busyPaint = longest >= TRichEdit::BusyLayout;
        if (!file.ReadError().isEmpty()) {
            if (asEdit)
                m_editor.Undo();
            throw refuse(file.ReadError());
        }
        return {file.Stamp(), file.ChangedSinceOpened(), file.CutShort()};
    } catch (const EFileError &error) {
        throw refuse(error.Message());
    }
}

namespace {

// Bytes of memory for each byte of a line while the editor lays it out: the
// text and its styles in the document and in the layout, and a position.
constexpr qint64 LayoutBytesPerByte = 8;

} // namespace

qint64 LargestLoadableFile()
{
    // The editor holds a file's bytes and one style byte for each; the
    // document positions stay below 2 GiB.
    return qMin<qint64>(std::numeric_limits<int>::max() - 1, AvailableMemory() / 3);
}

qint64 LongestLoadableLine()
{
    return qMin(LargestLoadableFile(), AvailableMemory() / (LayoutBytesPerByte + 2));
}

TFileStamp TLines::SaveToFile(const QString &path, const TLastLook &lastLook) const
{
    const TBusyCursor busy;
    try {
        return WriteFileContents(path, m_editor.Range(0, m_editor.Length()), lastLook);
    } catch (const EFileError &error) {
        const QString failure =
            error.WhileWriting()
                ? QCoreApplication::translate("Files", "Cannot write file %1\n%2")
                : QCoreApplication::translate("Files", "Cannot create file %1\n%2");
        throw EFCreateError(failure.arg(DisplayFileName(path), error.Message()));
    }
}

TRichEdit::TRichEdit(QWidget *parent) : QsciScintilla(parent)
{
    // Change tracking comes from the save-point notifications; of the
    // per-edit events only the ones before an edit are asked for (BeforeEdit):
    // the ones after it would cost time in proportion to its position.
    SendScintilla(SCI_SETMODEVENTMASK,
                  static_cast<unsigned long>(SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE));
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, [this] { emit BeforeEdit(); });
    setUtf8(true);
    setEolMode(EolWindows);
    for (int margin = 0; margin < 5; ++margin)
        setMarginWidth(margin, 0);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    // Keeps the layout of the lines on screen between paints: a long line
    // is laid out again only when it changes.
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETLEXER, static_cast<unsigned long>(SCLEX_CONTAINER));
    connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this, &TRichEdit::styleNeeded);
    // The control's own handler of caret moves reports the caret's column,
    // which it counts from the line start at every move: a long line's
    // keystroke would cost time in proportion to the caret's place in it.
    // Nothing here uses the column (nor brace matching, its other work).
    disconnect(this, SIGNAL(SCN_UPDATEUI(int)), this, SLOT(handleUpdateUI(int)));
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length) {
                textModified(position, type, length);
            });
    m_font.m_name = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    applyFont();
    applyColours();
    setupKeys();
    connect(this, &QsciScintilla::modificationChanged, this, [this](bool modified) {
        if (modified)
            emit OnChange(this);
    });
}

QByteArray TRichEdit::Bytes() const
{
    return Range(0, Length()).toByteArray();
}

void TRichEdit::CopyText(QByteArray &bytes) const
{
    // Each side of the gap is one piece in memory: taking them apart leaves
    // the gap where it is, so that nothing in the document moves.
    const long length = Length();
    const long gap = qBound(0L, long(SendScintilla(SCI_GETGAPPOSITION)), length);
    bytes.resize(length);
    const QByteArrayView before = Range(0, gap);
    const QByteArrayView after = Range(gap, length);
    // An empty side may have no memory at all.
    if (!before.isEmpty())
        std::memcpy(bytes.data(), before.data(), size_t(before.size()));
    if (!after.isEmpty())
        std::memcpy(bytes.data() + before.size(), after.data(), size_t(after.size()));
}

TRichEdit::TView TRichEdit::View() const
{
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    return {int(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret))),
            int(SendScintilla(SCI_GETFIRSTVISIBLELINE)), int(SendScintilla(SCI_GETXOFFSET))};
}

void TRichEdit::SetView(const TView &view)
{
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    SendScintilla(SCI_GOTOLINE,
                  static_cast<unsigned long>(qBound(0L, long(view.CaretLine), lines - 1)));
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(qMax(0, view.FirstLine)));
    SendScintilla(SCI_SETXOFFSET, static_cast<unsigned long>(qMax(0, view.XOffset)));
}

QByteArrayView TRichEdit::Range(long start, long end) const
{
    const auto *text = reinterpret_cast<const char *>(
        SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
    return QByteArrayView(text, end - start);
}

void TRichEdit::ReplaceRange(long start, long end, QByteArrayView text)
{
    SendScintilla(SCI_SETTARGETSTART, start);
    SendScintilla(SCI_SETTARGETEND, end);
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(text.size()), text.data());
}

namespace {

// The line-end style of the first line end in `bytes`, `previous` being the
// byte before them; none when `bytes` settles nothing yet.
std::optional<QsciScintilla::EolMode> eolModeOf(QByteArrayView bytes, char previous)
{
    if (previous == '\r')
        return bytes.front() == '\n' ? QsciScintilla::EolWindows : QsciScintilla::EolMac;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            return QsciScintilla::EolUnix;
        if (bytes[i] == '\r' && i + 1 < bytes.size())
            return bytes[i + 1] == '\n' ? QsciScintilla::EolWindows : QsciScintilla::EolMac;
    }
    return std::nullopt;
}

// Adds the bytes up to `end` to the length of the current line, ending it at
// every CR or LF; `longest` keeps the longest line ended so far.
void measureLines(const char *p, const char *end, qint64 &line, qint64 &longest)
{
    while (p < end) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', end - p));
        const char *stop = lf ? lf : end;
        while (const auto *cr = static_cast<const char *>(std::memchr(p, '\r', stop - p))) {
            longest = qMax(longest, line + (cr - p));
            line = 0;
            p = cr + 1;
        }
        line += stop - p;
        if (!lf)
            return;
        longest = qMax(longest, line);
        line = 0;
        p = lf + 1;
    }
}

} // namespace

void TRichEdit::SetBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadFrom(buffer, bytes.size(), std::numeric_limits<qint64>::max());
}

qint64 TRichEdit::LoadFrom(QIODevice &device, qint64 expectedSize, qint64 maxLineLength,
                           bool asEdit)
{
    followEdits(false);
    // Wrapping waits for the whole text, so that long lines are wrapped once.
    const WrapMode wrap = wrapMode();
    setWrap(WrapNone);
    const auto rewrap = qScopeGuard([this, wrap] { setWrap(wrap); });
    SendScintilla(asEdit ? SCI_BEGINUNDOACTION : SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    m_styledTo = 0;
    // Room beyond the text, so that the first edit does not copy the whole
    // document into a larger buffer.
    SendScintilla(SCI_ALLOCATE,
                  static_cast<unsigned long>(expectedSize + expectedSize / 32 + (64 << 10)));
    // Read in pieces straight into the document: no second whole copy.
    std::optional<EolMode> eol;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    char previous = 0;
    qint64 line = 0;
    qint64 longest = 0;
    for (qint64 read; (read = device.read(chunk.data(), chunk.size())) > 0;) {
        if (!eol)
            eol = eolModeOf(QByteArrayView(chunk.constData(), read), previous);
        previous = chunk[read - 1];
        measureLines(chunk.constData(), chunk.constData() + read, line, longest);
        if (qMax(line, longest) > maxLineLength) {
            if (asEdit) {
                SendScintilla(SCI_ENDUNDOACTION);
                Undo();
            } else {
                SendScintilla(SCI_CLEARALL);
                SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
            }
            return -1;
        }
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(read), chunk.constData());
    }
    if (asEdit) {
        SendScintilla(SCI_ENDUNDOACTION);
    } else {
        SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
        SendScintilla(SCI_EMPTYUNDOBUFFER);
    }
    // Long lines are styled before anything lays them out, placing the
    // caret included.
    SendScintilla(SCI_COLOURISE, 0UL, -1L);
    SendScintilla(SCI_GOTOPOS, 0UL);
    setEolMode(eol.value_or(previous == '\r' ? EolMac : EolWindows));
    ClearModified();
    return qMax(line, longest);
}

bool TRichEdit::Modified() const
{
    return SendScintilla(SCI_GETMODIFY) != 0;
}

void TRichEdit::ClearModified()
{
    SendScintilla(SCI_SETSAVEPOINT);
}

bool TRichEdit::WordWrap() const
{
    return wrapMode() != WrapNone;
}

void TRichEdit::SetWordWrap(bool wrap)
{
    if (wrap == WordWrap())
        return;
    setWrap(wrap ? WrapWord : WrapNone);
}

void TRichEdit::setWrap(WrapMode mode)
{
    if (mode == wrapMode())
        return;
    setWrapMode(mode);
    // QScintilla picks a layout cache with the wrap mode; keep ours: the
    // lines on screen, never every line of a large document.
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
}

void TRichEdit::LineScroll(int lines)
{
    const long top = SendScintilla(SCI_DOCLINEFROMVISIBLE, SendScintilla(SCI_GETFIRSTVISIBLELINE));
    const long line = qBound(0L, top + lines, SendScintilla(SCI_GETLINECOUNT) - 1);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, SendScintilla(SCI_VISIBLEFROMDOCLINE, line));
}

void TRichEdit::PlaceOn(TTabSheet *page)
{
    if (parentWidget() == page)
        return;
    setParent(page);
    page->layout()->addWidget(this);
    show();
}

void TRichEdit::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_popupMenu)
        m_popupMenu->popup(event->globalPos());
    event->accept();
}

void TRichEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (DroppedFiles(event->mimeData()).isEmpty())
        QsciScintilla::dragEnterEvent(event);
    else
        event->ignore();
}

void TRichEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (DroppedFiles(event->mimeData()).isEmpty())
        QsciScintilla::dragMoveEvent(event);
    else
        event->ignore();
}

void TRichEdit::dropEvent(QDropEvent *event)
{
    if (DroppedFiles(event->mimeData()).isEmpty())
        QsciScintilla::dropEvent(event);
    else
        event->ignore();
}

void TRichEdit::mouseMoveEvent(QMouseEvent *event)
{
    const TBusy busy;
    QsciScintilla::mouseMoveEvent(event);
}

void TRichEdit::applyFont()
{
    const QByteArray name = m_font.m_name.toUtf8();
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, name.constData());
    SendScintilla(SCI_STYLESETSIZE, STYLE_DEFAULT, long(m_font.m_size));
    SendScintilla(SCI_STYLECLEARALL);
    // The pieces of long lines depend on the font's kerning: style anew.
    QFont font(m_font.m_name);
    font.setPointSize(m_font.m_size);
    m_segments.SetFont(font);
    m_styledTo = 0;
    SendScintilla(SCI_STARTSTYLING, 0UL);
}

void TRichEdit::paintEvent(QPaintEvent *event)
{
    if (!m_busyPaint) {
        QsciScintilla::paintEvent(event);
        return;
    }
    m_busyPaint = false;
    const TBusyCursor busy;
    QsciScintilla::paintEvent(event);
}

long TRichEdit::lineStart(long line) const
{
    return line < SendScintilla(SCI_GETLINECOUNT) ? SendScintilla(SCI_POSITIONFROMLINE, line)
                                                  : Length();
}

// The start of the run that holds `position`, not before `lineStart`.
long TRichEdit::runStart(long position, long lineStart) const
{
    for (long reach = 64;; reach *= 4) {
        const long from = qMax(lineStart, position - reach);
        const QByteArrayView text = Range(from, position + 1);
        const qsizetype start = TLineSegments::RunStart(text, text.size() - 1);
        if (start > 0 || from == lineStart)
            return from + long(start);
    }
}

// Styles [start, end), where start is a line start or a run start.
void TRichEdit::styleRange(long start, long end)
{
    if (start >= end)
        return;
    const bool first = start == 0;
    const int previousByte = first ? -1 : int(SendScintilla(SCI_GETCHARAT, start - 1) & 0xff);
    const int previousStyle = first ? -1 : int(SendScintilla(SCI_GETSTYLEAT, start - 1));
    const QByteArrayView text = Range(start, end);
    QByteArray styles(text.size(), Qt::Uninitialized);
    m_segments.Style(text, previousByte, previousStyle, styles.data());
    SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(start));
    SendScintilla(SCI_SETSTYLINGEX, static_cast<unsigned long>(styles.size()), styles.constData());
}

// The control asks for styles up to `position`. While it follows the edits,
// the text is styled up to m_styledTo but for the edited spans, which are
// styled anew; otherwise everything from where the control's styles end is.
// Long lines are styled to their end; short lines are passed over many at a
// time.
void TRichEdit::styleNeeded(int position)
{
    long from = SendScintilla(SCI_GETENDSTYLED);
    if (m_followingEdits) {
        std::sort(m_edited.begin(), m_edited.end());
        for (const auto &[start, end] : std::as_const(m_edited)) {
            if (start < m_styledTo)
                restyleEdit(start, qMin(end, m_styledTo));
        }
        m_edited.clear();
        from = m_styledTo;
    }
    const long lastLine = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    long styledTo = qMax<long>(from, position);
    bool found = false;
    for (long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(from));
         from < position && line <= lastLine;) {
        const long begin = lineStart(line);
        const long next = lineStart(line + 1);
        if (next - begin >= TLineSegments::LongLine) {
            styleRange(from > begin ? runStart(from, begin) : begin, next);
            styledTo = qMax(styledTo, next);
            found = true;
            ++line;
            continue;
        }
        // Lines that together are shorter than a long line are all short.
        long step = 1;
        while (line + 2 * step <= lastLine + 1 &&
               lineStart(line + 2 * step) - begin < TLineSegments::LongLine)
            step *= 2;
        line += step;
    }
    m_styledTo = styledTo;
    SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(m_styledTo));
    if (found)
        followEdits(true);
}

// Keeps the edited spans and m_styledTo at their text as the text changes.
// The notifications come before each change: the ones after it would make the
// control's accessibility code count the characters up to the change.
void TRichEdit::textModified(int position, int type, int length)
{
    const bool insert = type & SC_MOD_BEFOREINSERT;
    if (!m_followingEdits || (!insert && !(type & SC_MOD_BEFOREDELETE)))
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
bool TRichEdit::stylesStillFit(long editStart, long editEnd) const
{
    constexpr long Reach = 8;
    if (editEnd - editStart > Reach)
        return false;
    const long from = qMax(0L, editStart - Reach);
    const long to = qMin(Length(), editEnd + Reach);
    const QByteArrayView text = Range(from, to);
    QByteArray styles(text.size(), 0);
    for (qsizetype i = 0; i < styles.size(); ++i)
        styles[i] = char(SendScintilla(SCI_GETSTYLEAT, static_cast<unsigned long>(from + i)));
    const auto lineBreak = [](char c) { return c == '\n' || c == '\r'; };
    for (long at = qMax(from + 1, editStart); at <= qMin(to - 1, editEnd); ++at) {
        const qsizetype i = at - from;
        if (styles[i] != styles[i - 1] && !lineBreak(text[i - 1]) && !lineBreak(text[i]) &&
            !m_segments.CanCut(text[i - 1], text[i]))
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
void TRichEdit::restyleEdit(long editStart, long editEnd)
{
    const long firstLine =
        SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(editStart));
    const long lastLine = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(editEnd));
    const long begin = lineStart(firstLine);
    if (lineStart(lastLine + 1) - begin < TLineSegments::LongLine ||
        stylesStillFit(editStart, editEnd))
        return;
    const long start = editStart > begin ? runStart(editStart - 1, begin) : begin;
    const long length = Length();
    for (long reach = 4096;; reach *= 4) {
        // Up to the last whole run in reach.
        long stop = qMin(length, editEnd + reach);
        if (stop < length) {
            const QByteArrayView tail = Range(editEnd, stop);
            stop = editEnd + long(TLineSegments::RunStart(tail, tail.size() - 1));
        }
        const int previousByte =
            start == 0 ? -1 : int(SendScintilla(SCI_GETCHARAT, start - 1) & 0xff);
        const int previousStyle = start == 0 ? -1 : int(SendScintilla(SCI_GETSTYLEAT, start - 1));
        const QByteArrayView text = Range(start, stop);
        QByteArray styles(text.size(), Qt::Uninitialized);
        m_segments.Style(text, previousByte, previousStyle, styles.data());
        // Past the edit, the styles are as they were from the first run
        // whose byte before keeps its style.
        long same = -1;
        for (qsizetype at = qMax<qsizetype>(1, editEnd + 1 - start); at < text.size();
             at = TLineSegments::RunEnd(text, at)) {
            if (TLineSegments::RunStart(text, at) == at &&
                styles[at - 1] == char(SendScintilla(SCI_GETSTYLEAT, start + long(at) - 1))) {
                same = start + long(at);
                break;
            }
        }
        if (same < 0 && stop < length)
            continue;
        const long styledEnd = same < 0 ? stop : same;
        SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(start));
        SendScintilla(SCI_SETSTYLINGEX, static_cast<unsigned long>(styledEnd - start),
                      styles.constData());
        return;
    }
}

void TRichEdit::followEdits(bool follow)
{
    if (follow == m_followingEdits)
        return;
    m_followingEdits = follow;
    m_edited.clear();
    // Room for the pieces of long lines, their pairs of characters included.
    SendScintilla(SCI_SETPOSITIONCACHE, follow ? 131072UL : 1024UL);
}
