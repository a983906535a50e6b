#include "platform/RichEdit.h"

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/PageControl.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLayout>
#include <QMenu>
#include <QScopeGuard>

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
    const auto refuse = [&path](const QString &reason) {
        return EFOpenError(
            QStringLiteral("Cannot open file %1\n%2").arg(DisplayFileName(path), reason));
    };
    try {
        TFileReader file(path, LargestLoadableFile());
        const TBusyCursor busy;
        // Each change to a line lays out all of it again: a line this long
        // would freeze the window for minutes.
        if (!m_editor.LoadFrom(file, file.Size(), MaxLineLength))
            throw refuse(QStringLiteral("It has a line of more than %1 MB, too long to edit.")
                             .arg(MaxLineLength >> 20));
        if (!file.ReadError().isEmpty())
            throw refuse(file.ReadError());
        return {file.Stamp(), file.ChangedSinceOpened()};
    } catch (const EFileError &error) {
        throw refuse(error.Message());
    }
}

qint64 LargestLoadableFile()
{
    // The editor holds a file's bytes and one style byte for each; the
    // document positions stay below 2 GiB.
    qint64 available = std::numeric_limits<qint64>::max();
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:"))
                available = line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return qMin<qint64>(std::numeric_limits<int>::max() - 1, available / 3);
}

TFileStamp TLines::SaveToFile(const QString &path) const
{
    const TBusyCursor busy;
    try {
        return WriteFileContents(path, m_editor.Range(0, m_editor.Length()));
    } catch (const EFileError &error) {
        const QString failure = error.WhileWriting() ? QStringLiteral("Cannot write file %1\n%2")
                                                     : QStringLiteral("Cannot create file %1\n%2");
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
    std::memcpy(bytes.data(), before.data(), size_t(before.size()));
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

bool TRichEdit::LoadFrom(QIODevice &device, qint64 expectedSize, qint64 maxLineLength)
{
    // Wrapping waits for the whole text, so that long lines are wrapped once.
    const WrapMode wrap = wrapMode();
    setWrap(WrapNone);
    const auto rewrap = qScopeGuard([this, wrap] { setWrap(wrap); });
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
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
            SendScintilla(SCI_CLEARALL);
            SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
            return false;
        }
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(read), chunk.constData());
    }
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_GOTOPOS, 0UL);
    setEolMode(eol.value_or(previous == '\r' ? EolMac : EolWindows));
    ClearModified();
    return true;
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
}
