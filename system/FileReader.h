#pragma once

#include "system/FileStamp.h"

#include <QFile>
#include <QIODevice>
#include <QString>

// Reading whole files. Only regular files (and symbolic links to them) are
// read.

// A regular file opened for reading. It gives at most the bytes the file
// held when it was opened, however it grows meanwhile. A file whose size
// shows as 0 (the kernel's pseudo-files under /proc and /sys) is read
// without waiting, as far as it has bytes now, and at most
// PseudoFileLimit of them.
class TFileReader : public QIODevice
{
public:
    static constexpr qint64 PseudoFileLimit = 4 << 20;

    TFileReader() = default;
    // Opens without blocking, so that a FIFO or a device is refused rather
    // than waited on; a file larger than `limit` bytes is refused too.
    // False, with the reason in `error`, when the file cannot be read.
    bool Open(const QString &path, qint64 limit, QString *error);

    bool isSequential() const override { return true; }
    // The bytes the file held when it was opened.
    qint64 Size() const { return m_stamp.Size; }
    TFileStamp Stamp() const { return m_stamp; }
    // True when the file's size or modification time differ now from those
    // it had when it was opened: it was written while it was read.
    bool ChangedSinceOpened() const;
    // The reason a read failed; empty while none has.
    QString ReadError() const { return m_readError; }
    // A file without a size held more than PseudoFileLimit bytes.
    bool CutShort() const { return m_cutShort; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    TFileStamp m_stamp;
    qint64 m_left = 0;
    QString m_readError;
    bool m_sizeless = false;
    bool m_cutShort = false;
};

// What loading a file read: the file's stamp when it was opened, whether it
// was being written meanwhile (the text is then the bytes read, which need
// not match the file as it is now), and whether only its first bytes were
// read.
struct TLoadedFile
{
    TFileStamp Stamp;
    bool Changing = false;
    bool CutShort = false; // a file without a size: see TFileReader
};
