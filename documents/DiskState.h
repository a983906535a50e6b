#pragma once

#include "system/FileVersion.h"

#include <QObject>

// What the notice open in a document's page is: none, the question of a
// change that another program made (Reload, or keep the text), or one that
// only tells.
enum class TNotice
{
    None,
    ChangedOnDisk,
    Told
};

// What a document knows of its file on disk: the file as last read or
// saved, the latest state of it that has been dealt with (reloaded, asked
// about or told), whether the watcher has reported it since, and the
// notice open in its page. A child of the document's editor, so it moves
// and goes with the document.
class TDiskState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    TFileVersion Loaded;
    TFileVersion Noticed;
    bool Reported = false;
    TNotice Notice = TNotice::None;
};
