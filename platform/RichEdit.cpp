#include "platform/RichEdit.h"

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/PageControl.h"

#include <Qsci/qscicommandset.h>

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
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
    // Change tracking comes from the save-point notifications alone; the
    // per-edit modification events would cost time in proportion to the
    // position of every edit.
    SendScintilla(SCI_SETMODEVENTMASK, 0UL);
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

namespace {

constexpr int keyOf(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyCombination(modifiers, key).toCombined();
}

} // namespace

// The keys of a plain text control: caret movement and selection, select
// all, the clipboard, undo and redo, word deletion, overwrite, and typing.
// The control's other commands (duplicating, cutting, swapping lines, case
// changes, rectangular selection, zoom and more) have no key.
void TRichEdit::setupKeys()
{
    using C = QsciCommand;
    constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Binding
    {
        C::Command command;
        int key;
        int alternate = 0;
    };
    static const Binding bindings[] = {
        {C::CharLeft, keyOf(Qt::Key_Left)},
        {C::CharLeftExtend, keyOf(Qt::Key_Left, shift)},
        {C::CharRight, keyOf(Qt::Key_Right)},
        {C::CharRightExtend, keyOf(Qt::Key_Right, shift)},
        {C::WordLeft, keyOf(Qt::Key_Left, ctrl)},
        {C::WordLeftExtend, keyOf(Qt::Key_Left, ctrl | shift)},
        {C::WordRight, keyOf(Qt::Key_Right, ctrl)},
        {C::WordRightExtend, keyOf(Qt::Key_Right, ctrl | shift)},
        {C::LineUp, keyOf(Qt::Key_Up)},
        {C::LineUpExtend, keyOf(Qt::Key_Up, shift)},
        {C::LineScrollUp, keyOf(Qt::Key_Up, ctrl)},
        {C::LineDown, keyOf(Qt::Key_Down)},
        {C::LineDownExtend, keyOf(Qt::Key_Down, shift)},
        {C::LineScrollDown, keyOf(Qt::Key_Down, ctrl)},
        {C::VCHome, keyOf(Qt::Key_Home)},
        {C::VCHomeExtend, keyOf(Qt::Key_Home, shift)},
        {C::DocumentStart, keyOf(Qt::Key_Home, ctrl)},
        {C::DocumentStartExtend, keyOf(Qt::Key_Home, ctrl | shift)},
        {C::LineEnd, keyOf(Qt::Key_End)},
        {C::LineEndExtend, keyOf(Qt::Key_End, shift)},
        {C::DocumentEnd, keyOf(Qt::Key_End, ctrl)},
        {C::DocumentEndExtend, keyOf(Qt::Key_End, ctrl | shift)},
        {C::PageUp, keyOf(Qt::Key_PageUp)},
        {C::PageUpExtend, keyOf(Qt::Key_PageUp, shift)},
        {C::PageDown, keyOf(Qt::Key_PageDown)},
        {C::PageDownExtend, keyOf(Qt::Key_PageDown, shift)},
        {C::SelectAll, keyOf(Qt::Key_A, ctrl)},
        {C::SelectionCut, keyOf(Qt::Key_X, ctrl), keyOf(Qt::Key_Delete, shift)},
        {C::SelectionCopy, keyOf(Qt::Key_C, ctrl), keyOf(Qt::Key_Insert, ctrl)},
        {C::Paste, keyOf(Qt::Key_V, ctrl), keyOf(Qt::Key_Insert, shift)},
        {C::Undo, keyOf(Qt::Key_Z, ctrl)},
        {C::Redo, keyOf(Qt::Key_Y, ctrl), keyOf(Qt::Key_Z, ctrl | shift)},
        {C::Delete, keyOf(Qt::Key_Delete)},
        {C::DeleteBack, keyOf(Qt::Key_Backspace), keyOf(Qt::Key_Backspace, shift)},
        {C::DeleteWordLeft, keyOf(Qt::Key_Backspace, ctrl)},
        {C::DeleteWordRight, keyOf(Qt::Key_Delete, ctrl)},
        {C::EditToggleOvertype, keyOf(Qt::Key_Insert)},
        {C::Newline, keyOf(Qt::Key_Return), keyOf(Qt::Key_Return, shift)},
    };
    QsciCommandSet *commands = standardCommands();
    commands->clearKeys();
    commands->clearAlternateKeys();
    for (const Binding &binding : bindings) {
        QsciCommand *command = commands->find(binding.command);
        command->setKey(binding.key);
        command->setAlternateKey(binding.alternate);
    }
}

void TRichEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // A tab is typed: it replaces the selection, even one over several
    // lines, which the control would indent instead.
    if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        SendScintilla(SCI_REPLACESEL, "\t");
        event->accept();
        return;
    }
    // Shift+Tab is the keyboard's way out of the text: left to the page,
    // it moves the focus back to the control before, the document's tab.
    if (event->key() == Qt::Key_Backtab ||
        (event->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    // As in Qt's own text controls, Ctrl (with or without Shift) and a key
    // that runs no command types nothing; the key goes on to the window.
    const bool control =
        modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if (control && !standardCommands()->boundTo(event->key() | int(modifiers))) {
        event->ignore();
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

// Ctrl and the wheel scroll as in any scroll area: the text is not zoomed,
// it keeps the document's font size.
void TRichEdit::wheelEvent(QWheelEvent *event)
{
    QsciScintillaBase::wheelEvent(event);
}

// The colours of a text control in the current palette: its text colour
// and its background, which Qt calls Text and Base (the window-text and
// window colours of the desktop), and the palette's selection colours.
void TRichEdit::applyColours()
{
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const QColor background = colours.color(QPalette::Base);
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, text);
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, background);
    SendScintilla(SCI_STYLECLEARALL);
    // What the control puts back after it has been disabled.
    setColor(text);
    setPaper(background);
    setSelectionForegroundColor(colours.color(QPalette::HighlightedText));
    setSelectionBackgroundColor(colours.color(QPalette::Highlight));
    setCaretForegroundColor(text);
}

void TRichEdit::changeEvent(QEvent *event)
{
    QsciScintilla::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

QByteArray TRichEdit::Bytes() const
{
    return Range(0, Length()).toByteArray();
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

void TRichEdit::applyFont()
{
    const QByteArray name = m_font.m_name.toUtf8();
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, name.constData());
    SendScintilla(SCI_STYLESETSIZE, STYLE_DEFAULT, long(m_font.m_size));
    SendScintilla(SCI_STYLECLEARALL);
}
