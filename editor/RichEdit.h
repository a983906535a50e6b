#pragma once

#include "editor/longlines/LongLineStyler.h"
#include "system/FileIO.h"
#include "system/FileReader.h"
#include "system/TextEncoding.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;
class QMenu;
class TTabSheet;
class TRichEdit;

// The largest file that can be opened here, in bytes: what memory holds
// with room to spare, and below 2 GiB.
qint64 LargestLoadableFile();

// The longest line a file may have to be opened, in bytes: what memory
// holds while the editor lays the line out.
qint64 LongestLoadableLine();

// An editor's font: face name and size in points. A change shows the whole
// text of the editor in the new font.
class TFont
{
public:
    QString Name() const { return m_name; }
    void SetName(const QString &name);
    int Size() const { return m_size; }
    void SetSize(int points);

private:
    friend class TRichEdit;
    explicit TFont(TRichEdit &editor) : m_editor(editor) {}
    TRichEdit &m_editor;
    QString m_name;
    int m_size = 10;
};

// The editor's lines. Item i is line i without its line break, as bytes;
// Count does not count an empty last line.
class TLines
{
public:
    int Count() const;
    QByteArray operator[](int index) const;
    // Replaces the text of line `index` (its line break kept) as one edit.
    void Put(int index, const QByteArray &text);
    void Clear();
    // Replaces the whole text with the file's bytes, at most those it held
    // when it was opened, or with the text they hold in the encoding their
    // byte-order mark names, which the editor then takes (see
    // TTextEncoding); throws EFOpenError.
    TLoadedFile LoadFromFile(const QString &path);
    // The same as one edit, which Undo takes back (the text then counts as
    // modified again); the text read counts as unmodified. When the file
    // cannot be read, the text stays as it was.
    TLoadedFile ReloadFromFile(const QString &path);
    // Writes the whole text in the editor's encoding (byte for byte for
    // bytes; text that the encoding cannot hold is written as its bytes,
    // and the editor's encoding becomes bytes) in place of the file's
    // contents (see WriteFileContents, and its last look); throws
    // EFCreateError.
    TFileStamp SaveToFile(const QString &path, const TLastLook &lastLook = {}) const;

private:
    friend class TRichEdit;
    explicit TLines(TRichEdit &editor) : m_editor(editor) {}
    TLoadedFile load(const QString &path, bool asEdit);
    TRichEdit &m_editor;
};

// A plain-text editor over Scintilla. The text is kept as bytes, so a file
// read and written back unedited keeps every byte; it is shown as UTF-8. A
// UTF-16 file's text is kept as UTF-8, and its encoding beside it.
// It has the keys of a plain text control and no others, no zoom, and the
// colours of a text control in the current palette.
class TRichEdit : public QsciScintilla
{
    Q_OBJECT
public:
    explicit TRichEdit(QWidget *parent = nullptr);

    // A line this long takes a noticeable time to lay out.
    static constexpr qint64 BusyLayout = 1 << 20;

    TLines Lines{*this};

    // The whole text as bytes.
    QByteArray Bytes() const;
    long Length() const { return SendScintilla(SCI_GETLENGTH); }
    // The whole text copied into `bytes`, which keeps its memory when it is
    // large enough; the document is left as it is.
    void CopyText(QByteArray &bytes) const;
    // The bytes from `start` to just before `end`, in place: valid until
    // the next edit.
    QByteArrayView Range(long start, long end) const;
    // The text as its file holds it in the editor's encoding: the bytes
    // themselves, in place (valid until the next edit), or those the text
    // encodes to, kept in `encoded`; none when the text cannot be encoded.
    std::optional<QByteArrayView> FileBytes(QByteArray &encoded) const;
    // How the text is kept in its file; bytes for a new document. Setting
    // it changes no text.
    TTextEncoding Encoding() const { return m_encoding; }
    void SetEncoding(TTextEncoding encoding);
    // Replaces those bytes with `text`, as one edit.
    void ReplaceRange(long start, long end, QByteArrayView text);
    // The position just past the last character of a line, its line break
    // excluded.
    long LineEnd(int line) const { return SendScintilla(SCI_GETLINEENDPOSITION, line); }
    // Replaces the whole text with `bytes`, as loaded from a file: nothing
    // to undo, not modified, new lines typed take the text's line-end style.
    void SetBytes(const QByteArray &bytes);
    // The same with the bytes that `device` gives, about `expectedSize`,
    // and returns the length of the longest line. Stops, leaving the editor
    // empty, and returns -1 at a line longer than `maxLineLength`.
    // With `asEdit`, the text is replaced as one edit that Undo takes back,
    // and stays as it was at a line too long.
    qint64 LoadFrom(QIODevice &device, qint64 expectedSize, qint64 maxLineLength,
                    bool asEdit = false);

    // The control's own flag: set by editing, cleared by the program.
    bool Modified() const;
    void ClearModified();

    bool WordWrap() const;
    void SetWordWrap(bool wrap);

    TFont &Font() { return m_font; }

    void CutToClipboard() { cut(); }
    void CopyToClipboard() { copy(); }
    void PasteFromClipboard() { paste(); }
    void Undo() { undo(); }

    // The edit-control messages of the search: the position of a line's
    // first character, a vertical scroll by lines (negative: up), and a
    // selection from one position to just before another. Positions count
    // bytes; the scroll counts the lines of Lines, also where they wrap
    // onto several rows.
    int LineIndex(int line) const { return int(SendScintilla(SCI_POSITIONFROMLINE, line)); }
    void LineScroll(int lines);
    void SetSel(int start, int end)
    {
        SendScintilla(SCI_SETSEL, static_cast<unsigned long>(start), long(end));
    }

    // Where the caret and the view stand: the caret's line, the first line
    // shown and the horizontal scroll. Setting it keeps each as far as the
    // text allows.
    struct TView
    {
        int CaretLine = 0;
        int FirstLine = 0;
        int XOffset = 0;
    };
    TView View() const;
    void SetView(const TView &view);

    // Places the editor on a tab page, filling it.
    void PlaceOn(TTabSheet *page);
    void SetPopupMenu(QMenu *menu) { m_popupMenu = menu; }
    QMenu *PopupMenu() const { return m_popupMenu; }

signals:
    // The text was changed by editing (raised as the text leaves its saved
    // state, which is when the unsaved-changes flag can turn on).
    void OnChange(TRichEdit *sender);
    // The text is about to change (raised before every edit).
    void BeforeEdit();
    // The encoding of the text changed.
    void EncodingChanged(TTextEncoding encoding);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Dropped files go on to the window, which opens them.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Dragging selected text runs the drag's event loop inside this handler:
    // the program is busy until the drop.
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    friend class TFont;
    friend class TLines;
    void setupKeys();
    void applyColours();
    void applyFont();
    void setWrap(WrapMode mode);

    TFont m_font{*this};
    // The styling of long lines.
    TLongLineStyler m_longLines{*this};
    bool m_busyPaint = false;
    TTextEncoding m_encoding = TTextEncoding::Bytes;
    QMenu *m_popupMenu = nullptr;
};
