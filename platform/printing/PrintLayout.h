#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the printer text stream draws on. Lengths are printer pixels.
class TPrintSurface
{
public:
    virtual ~TPrintSurface() = default;
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    virtual int TextWidth(const QString &text) const = 0;
    virtual int TextHeight(const QString &text) const = 0;
    virtual int CharHeight() const = 0;
    virtual int AverageCharWidth() const = 0;
    virtual void DrawText(int x, int y, const QString &text) = 0;
    virtual void NewPage() = 0;
};

// Lays text out on printer pages as it is written: pieces of text between
// control characters are drawn at the print position; of a piece wider
// than the rest of the line, the longest part that fits is drawn (found by
// galloping and bisecting, see fittingCount) and the rest continues on the
// next line; tab, line feed, form feed and carriage return move the
// position. Bytes are shown as UTF-8, an invalid byte as "x" and its hex
// value, the way the editor shows it.
class TPrintLayout
{
public:
    explicit TPrintLayout(TPrintSurface &surface) : m_surface(surface) {}

    void Write(const QByteArray &bytes);
    // Draws what is pending; the stream calls it before the job ends.
    void Flush();

    int X() const { return m_x; }
    int Y() const { return m_y; }

private:
    int fittingCount(const QStringList &characters) const;
    void drawPending();
    void lineBreak();
    void newPage();
    void tab();

    TPrintSurface &m_surface;
    QByteArray m_pending;
    int m_x = 0;
    int m_y = 0;
    int m_h = 0;
};

// The characters of `bytes` as the editor shows them: each valid UTF-8
// sequence one character, each invalid byte its own "xHH" character.
QStringList DisplayCharacters(const QByteArray &bytes);
