#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The toolbar pictures: 64x32, the enabled image left of the disabled one,
// which is the picture's shape in `resting` (the palette's disabled-text
// colour), its pale parts fainter.
enum class TGlyph
{
    New,
    Open,
    SaveAs,
    Save,
    SaveAll,
    Close,
    CloseAll,
    Print,
    Help
};
QPixmap ToolbarGlyph(TGlyph glyph, const QColor &resting);

// The program's icon.
QIcon ProgramIcon();
