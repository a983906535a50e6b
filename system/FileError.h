#pragma once

#include <QString>

// Why a file cannot be read or written, in the user's words: the system's
// reason, and what became of the file where that needs saying.
struct TFileError
{
    QString Reason;
    // False when the file could not be opened or created at all.
    bool WhileWriting = false;
    // A save's last look at the file said no: nothing was written, and
    // there is nothing to tell.
    bool Abandoned = false;
};
