#pragma once

#include "system/Exceptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>

// Reading and writing whole files. Only regular files (and symbolic links to
// them) are read or written; a save replaces the contents and leaves the
// file the same file: owner, group, mode, extended attributes and ACL, hard
// links and symbolic links are kept.

// What a file on disk was when it was read or written: which file it is
// (device and inode), its size and its modification time. A stamp taken
// later differs when the file was written, replaced or removed meanwhile.
struct TFileStamp
{
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = -1; // -1: no such file
    qint64 ModifiedNs = 0;
    friend bool operator==(const TFileStamp &, const TFileStamp &) = default;
};

// The stamp of the file that `path` names now, symbolic links followed.
TFileStamp FileStamp(const QString &path);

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

// A regular file opened for reading. It gives at most the bytes the file
// held when it was opened, however it grows meanwhile. A file whose size
// shows as 0 (the kernel's pseudo-files under /proc and /sys) is read
// without waiting, as far as it has bytes now, and at most
// PseudoFileLimit of them.
class TFileReader : public QIODevice
{
public:
    static constexpr qint64 PseudoFileLimit = 4 << 20;

    // Opens without blocking, so that a FIFO or a device is refused rather
    // than waited on; a file larger than `limit` bytes is refused too.
    // Throws EFileError.
    TFileReader(const QString &path, qint64 limit);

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

// Replaces the contents of the file at `path` with `bytes`, creating it when
// there is none, and returns the stamp of the file written.
//
// The new text goes to a temporary file in the same directory, which takes
// the old file's owner, group, mode and extended attributes (the ACL with
// them) and is renamed over it: a failed or interrupted save leaves the old
// file whole. Where that would change what the file is (more than one hard
// link, an owner or attribute the user cannot give a new file, a directory
// the user cannot write), the file is written in place instead, its old
// contents kept aside in the private state directory until the write has
// succeeded and put back if it fails (see TOldContents), its mode restored
// after the write. A link or a file that another user planted in a sticky
// directory that everyone can write to is refused, as the kernel refuses
// it. Throws EFileError.
TFileStamp WriteFileContents(const QString &path, QByteArrayView bytes);

// Asked once the new bytes are about to take the old file's place (just
// before the rename, or before the in-place write begins), for a last look
// at the file; false abandons the save with EAbort, the file left as it is.
using TLastLook = std::function<bool()>;
TFileStamp WriteFileContents(const QString &path, QByteArrayView bytes, const TLastLook &lastLook);

// Writes all of `bytes` to the open file `fd` at `offset`, writing on after
// a short or interrupted write. False, with errno telling why, when it
// stops short.
bool WriteAll(int fd, QByteArrayView bytes, qint64 offset = 0);

// The private per-user state directory, $XDG_STATE_HOME/tovik (by default
// ~/.local/state/tovik), or the directory `below` inside it, made with mode
// 0700 when missing (unless `make` is false: empty then, with `why` left
// empty). Empty, with the reason in `why` when given, when it cannot be
// made or is not private: another user owns it or can write it.
QString PrivateStateDirectory(const QString &below = {}, QString *why = nullptr, bool make = true);
