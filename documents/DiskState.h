#pragma once

#include "system/FileVersion.h"

#include <QObject>

// What a document knows of its file on disk: the file as last read or
// saved, the latest state of it that has been dealt with (reloaded, asked
// about or told), and whether the watcher has reported it since. A child
// of the document's editor, so it moves and goes with the document.
class TDiskState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    TFileVersion Loaded;
    TFileVersion Noticed;
    bool Reported = false;
};
