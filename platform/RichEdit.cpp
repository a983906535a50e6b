#include "platform/RichEdit.h"

#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/PageControl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLayout>
#include <QMenu>
#include <QSaveFile>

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
    const long lastStart = m_editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lines - 1);
    const long length = m_editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    return int(lastStart == length ? lines - 1 : lines);
}

QByteArray TLines::operator[](int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const long start = m_editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, index);
    const long end = m_editor.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, index);
    const auto *text = reinterpret_cast<const char *>(
        m_editor.SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, start, end - start));
    return QByteArray(text, end - start);
}

void TLines::Put(int index, const QByteArray &text)
{
    if (index < 0 || index >= Count())
        return;
    const long start = m_editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, index);
    const long end = m_editor.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, index);
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, start);
    m_editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, end);
    m_editor.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, text.size(), text.constData());
}

void TLines::Clear()
{
    m_editor.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
}

void TLines::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file %1\n%2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(QStringLiteral("Cannot open file %1\n%2").arg(path, file.errorString()));
    m_editor.SetBytes(bytes);
}

void TLines::SaveToFile(const QString &path) const
{
    // Unbuffered, so that a failing write reports the system's reason.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFCreateError(QStringLiteral("Cannot create file %1\n%2").arg(path, file.errorString()));
    const QByteArray bytes = m_editor.Bytes();
    // A short write is followed by another, which reports why it stopped.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            throw EFCreateError(QStringLiteral("Cannot write file %1\n%2").arg(path, file.errorString()));
        done += written;
    }
    if (!file.commit())
        throw EFCreateError(QStringLiteral("Cannot write file %1\n%2").arg(path, file.errorString()));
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
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    m_font.m_name = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    applyFont();
    connect(this, &QsciScintilla::modificationChanged, this, [this](bool modified) {
        if (modified)
            emit OnChange(this);
    });
}

QByteArray TRichEdit::Bytes() const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    const auto *text = reinterpret_cast<const char *>(SendScintilla(SCI_GETRANGEPOINTER, 0UL, length));
    return QByteArray(text, length);
}

namespace {

QsciScintilla::EolMode eolModeOf(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            return QsciScintilla::EolUnix;
        if (bytes[i] == '\r')
            return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? QsciScintilla::EolWindows
                                                                 : QsciScintilla::EolMac;
    }
    return QsciScintilla::EolWindows;
}

} // namespace

void TRichEdit::SetBytes(const QByteArray &bytes)
{
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(bytes.size() + 1));
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_GOTOPOS, 0UL);
    setEolMode(eolModeOf(bytes));
    ClearModified();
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
    setWrapMode(wrap ? WrapWord : WrapNone);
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
