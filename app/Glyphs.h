#pragma once

#include <QIcon>
#include <QPixmap>

// The toolbar pictures: 64x32, the enabled image left of the disabled one.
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
QPixmap ToolbarGlyph(TGlyph glyph);

// The program's icon.
QIcon ProgramIcon();
