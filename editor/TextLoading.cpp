// Text loading: a file's bytes (or a UTF-16 file's text) into the editor
// in pieces, its line ends settled on the way and its longest line
// measured, within what memory allows; and saving the text back in its
// encoding.
#include "editor/RichEdit.h"

#include "platform/window/Application.h"
#include "platform/window/Exceptions.h"
#include "system/AvailableMemory.h"
#include "system/FileNames.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QScopeGuard>

#include <cstring>
#include <limits>
#include <optional>
#include <utility>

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
    TFileReader file;
    QString why;
    const qint64 largest = LargestLoadableFile();
    if (!file.Open(path, largest, &why))
        throw refuse(why);
    const TBusyCursor busy;
    // A file that begins with a byte-order mark is read whole, and shown as
    // the text it holds when it decodes cleanly; as its bytes otherwise. A
    // file without a size is not looked at first: some are read only in
    // whole records (pagemap in 8 bytes).
    TTextEncoding marked = TTextEncoding::Bytes;
    if (file.Size() >= 2) {
        file.startTransaction();
        marked = MarkedEncoding(file.read(2));
        file.rollbackTransaction();
    }
    TTextEncoding encoding = TTextEncoding::Bytes;
    QByteArray bytes;
    std::optional<QBuffer> asBytes;
    std::optional<TDecodedText> asText;
    qint64 size = file.Size();
    if (marked != TTextEncoding::Bytes) {
        bytes = file.readAll();
        const std::optional<qint64> textSize =
            file.ReadError().isEmpty() ? DecodedSize(bytes, marked) : std::nullopt;
        if (textSize) {
            // The file's bytes stay while the editor takes their text, as a
            // file of bytes takes its size twice.
            if (bytes.size() + 2 * *textSize > 2 * largest)
                throw refuse(
                    QCoreApplication::translate(
                        "Files",
                        "The file is too large: its text as UTF-8 is %1 MB, and at most %2 MB can "
                        "be opened here.")
                        .arg(*textSize >> 20)
                        .arg((2 * largest - bytes.size()) / 2 >> 20));
            encoding = marked;
            size = *textSize;
            asText.emplace(bytes, marked);
        } else {
            asBytes.emplace(&bytes);
            asBytes->open(QIODevice::ReadOnly);
            size = bytes.size();
        }
    }
    QIODevice &source = asText    ? static_cast<QIODevice &>(*asText)
                        : asBytes ? static_cast<QIODevice &>(*asBytes)
                                  : file;
    // Laying out a line takes several times its length in memory.
    const qint64 longest = m_editor.LoadFrom(source, size, LongestLoadableLine(), asEdit);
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
    m_editor.SetEncoding(encoding);
    return {file.Stamp(), file.ChangedSinceOpened(), file.CutShort()};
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
    QByteArray encoded;
    std::optional<QByteArrayView> bytes = m_editor.FileBytes(encoded);
    // Text that is not all characters (an Undo took a reload from UTF-16
    // back to bytes that are not UTF-8) is written as the bytes it is: the
    // file then holds what the document shows, and the document is bytes.
    if (!bytes) {
        m_editor.SetEncoding(TTextEncoding::Bytes);
        bytes = m_editor.FileBytes(encoded);
    }
    bool abandoned = false;
    const TLastLook look = [&lastLook, &abandoned](bool inPlace) {
        abandoned = lastLook && !lastLook(inPlace);
        return !abandoned;
    };
    QString error;
    bool whileWriting = false;
    if (const auto stamp = WriteFileContents(path, *bytes, &error, look, &whileWriting))
        return *stamp;
    if (abandoned)
        throw EAbort();
    const QString failure = whileWriting
                                ? QCoreApplication::translate("Files", "Cannot write file %1\n%2")
                                : QCoreApplication::translate("Files", "Cannot create file %1\n%2");
    throw EFCreateError(failure.arg(DisplayFileName(path), error));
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

std::optional<QByteArrayView> TRichEdit::FileBytes(QByteArray &encoded) const
{
    const QByteArrayView text = Range(0, Length());
    if (m_encoding == TTextEncoding::Bytes)
        return text;
    std::optional<QByteArray> bytes = EncodeText(text, m_encoding);
    if (!bytes)
        return std::nullopt;
    encoded = std::move(*bytes);
    return QByteArrayView(encoded);
}

void TRichEdit::SetEncoding(TTextEncoding encoding)
{
    if (std::exchange(m_encoding, encoding) != encoding)
        emit EncodingChanged(encoding);
}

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
    m_longLines.StopFollowingEdits();
    // Wrapping waits for the whole text, so that long lines are wrapped once.
    const WrapMode wrap = wrapMode();
    setWrap(WrapNone);
    const auto rewrap = qScopeGuard([this, wrap] { setWrap(wrap); });
    SendScintilla(asEdit ? SCI_BEGINUNDOACTION : SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    m_longLines.Forget();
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
