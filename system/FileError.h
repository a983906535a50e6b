#pragma once

#include "system/Exceptions.h"

// Why a file cannot be read or written, in the user's words: the system's
// reason, and what became of the file where that needs saying.
class EFileError : public Exception
{
public:
    EFileError(QString reason, bool whileWriting)
        : Exception(std::move(reason)), m_whileWriting(whileWriting)
    {
    }
    // False when the file could not be opened or created at all.
    bool WhileWriting() const { return m_whileWriting; }

private:
    bool m_whileWriting;
};
