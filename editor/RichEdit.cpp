#include "editor/RichEdit.h"

#include "platform/controls/PageControl.h"
#include "platform/window/Application.h"
#include "system/FileNames.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QLayout>
#include <QMenu>

#include <cstring>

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
    connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this,
            [this](int position) { m_longLines.StyleNeeded(position); });
    // The control's own handler of caret moves reports the caret's column,
    // which it counts from the line start at every move: a long line's
    // keystroke would cost time in proportion to the caret's place in it.
    // Nothing here uses the column (nor brace matching, its other work).
    disconnect(this, SIGNAL(SCN_UPDATEUI(int)), this, SLOT(handleUpdateUI(int)));
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length) {
                m_longLines.TextModified(position, type, length);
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
    return TextRange(*this, start, end);
}

void TRichEdit::ReplaceRange(long start, long end, QByteArrayView text)
{
    SendScintilla(SCI_SETTARGETSTART, start);
    SendScintilla(SCI_SETTARGETEND, end);
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(text.size()), text.data());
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
    // Lines break at spaces (or, in a word wider than the view, where it
    // reaches the edge), never where the styles of long lines change.
    setWrap(wrap ? WrapWhitespace : WrapNone);
}

void TRichEdit::setWrap(WrapMode mode)
{
    if (mode == wrapMode())
        return;
    setWrapMode(mode);
    // QScintilla picks a layout cache with the wrap mode; keep ours: the
    // lines on screen, never every line of a large document.
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
    m_longLines.SetWrapping(mode != WrapNone);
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
    m_longLines.SetFont(font);
    SendScintilla(SCI_STARTSTYLING, 0UL);
}

void TRichEdit::paintEvent(QPaintEvent *event)
{
    m_longLines.SettleStyles();
    if (!m_busyPaint) {
        QsciScintilla::paintEvent(event);
        return;
    }
    m_busyPaint = false;
    const TBusyCursor busy;
    QsciScintilla::paintEvent(event);
}
