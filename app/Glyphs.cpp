/*
 * Draws the toolbar pictures in code and builds the program icon from resource files. ToolbarGlyph
 * lets drawPicture paint into the left half of a 64x32 image and then computes the right half from
 * it, pixel by pixel. The shape helpers share the colours below and leave their last pen and brush
 * set on the painter, so code that draws after them sets its own first.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor ink(40, 40, 40);
const QColor paper(250, 250, 245);
const QColor blue(40, 90, 180);
const QColor red(190, 40, 40);

void drawPage(QPainter &p, int x, int y)
{
    QPainterPath page;
    page.moveTo(x, y);
    page.lineTo(x + 11, y);
    page.lineTo(x + 16, y + 5);
    page.lineTo(x + 16, y + 21);
    page.lineTo(x, y + 21);
    page.closeSubpath();
    p.setPen(QPen(ink, 1));
    p.setBrush(paper);
    p.drawPath(page);
    // With y = 5 the text lines fall at 12, 15, 18 and 21, clear of the page's lower edge at 26.
    for (int line = y + 7; line < y + 19; line += 3)
        p.drawLine(x + 3, line, x + 13, line);
}

void drawDisk(QPainter &p, int x, int y)
{
    p.setPen(QPen(ink, 1));
    p.setBrush(blue);
    p.drawRect(x, y, 16, 16);
    p.setBrush(paper);
    p.drawRect(x + 3, y, 10, 6);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(x + 3, y + 9, 10, 7);
}

void drawCross(QPainter &p, int x, int y)
{
    p.setPen(QPen(red, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(x, y, x + 8, y + 8);
    p.drawLine(x + 8, y, x, y + 8);
}

void drawPicture(QPainter &p, TGlyph glyph)
{
    switch (glyph) {
    case TGlyph::New:
        drawPage(p, 8, 5);
        p.setPen(QPen(QColor(230, 170, 0), 2));
        p.drawLine(22, 4, 28, 10);
        p.drawLine(28, 4, 22, 10);
        p.drawLine(25, 3, 25, 11);
        break;
    case TGlyph::Open:
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(230, 190, 80));
        p.drawRect(5, 9, 22, 15);
        p.setBrush(QColor(245, 215, 120));
        p.drawPolygon(QPolygon({{5, 24}, {10, 14}, {30, 14}, {27, 24}}));
        break;
    case TGlyph::SaveAs:
        drawDisk(p, 6, 8);
        p.setPen(QPen(red, 2));
        p.drawLine(18, 22, 28, 8);
        break;
    case TGlyph::Save:
        drawDisk(p, 8, 8);
        break;
    case TGlyph::SaveAll:
        // The order gives the overlap: the second disk covers the lower right corner of the first.
        drawDisk(p, 4, 4);
        drawDisk(p, 12, 12);
        break;
    case TGlyph::Close:
        drawPage(p, 6, 5);
        drawCross(p, 19, 17);
        break;
    case TGlyph::CloseAll:
        drawPage(p, 4, 3);
        drawPage(p, 10, 8);
        drawCross(p, 20, 20);
        break;
    case TGlyph::Print:
        p.setPen(QPen(ink, 1));
        p.setBrush(paper);
        p.drawRect(10, 5, 12, 9);
        p.setBrush(QColor(150, 150, 160));
        p.drawRect(5, 13, 22, 10);
        p.setBrush(paper);
        p.drawRect(10, 20, 12, 7);
        break;
    case TGlyph::Help: {
        QFont font;
        font.setPixelSize(22);
        font.setBold(true);
        p.setFont(font);
        p.setPen(blue);
        p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
}

} // namespace

QPixmap ToolbarGlyph(TGlyph glyph, const QColor &resting)
{
    QImage image(64, 32, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; the shading below relies on alpha 0 wherever nothing was
    // drawn.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read and written
        // directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawPicture(painter, glyph);
    }
    // The disabled image: dark strokes in the resting colour, pale fills a
    // faint wash of it, so that the picture reads as disabled on any face.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor c = image.pixelColor(x, y);
            QColor shade = resting;
            // The darker the pixel, the more opaque its shade. Opaque ink has grey 40, which takes
            // off 30 and leaves alpha 225; paper has grey 249, which takes off 186 and leaves 69.
            // Transparent pixels stay transparent.
            shade.setAlpha(c.alpha() * (255 - qGray(c.rgb()) * 3 / 4) / 255);
            image.setPixelColor(x + 32, y, shade);
        }
    }
    return QPixmap::fromImage(image);
}

QIcon ProgramIcon()
{
    // The pictures are compiled into a static library: make sure they load.
    Q_INIT_RESOURCE(icons);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tovik-%1.png").arg(size), QSize(size, size));
    return icon;
}
