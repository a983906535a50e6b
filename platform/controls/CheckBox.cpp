/*
 * Mirrors the layout to move the box, and relays toggled as OnClick.
 */
#include "platform/controls/CheckBox.h"

TCheckBox::TCheckBox(const QString &caption, QWidget *parent) : QCheckBox(caption, parent)
{
    setLayoutDirection(Qt::RightToLeft);
    connect(this, &QCheckBox::toggled, this, [this] { emit OnClick(this); });
}
