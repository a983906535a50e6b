#pragma once

#include <QString>

struct stat;

// What a file on disk was when it was read or written: which file it is
// (device and inode), its size, its modification time and its change time.
// A stamp taken later differs when the file was written, replaced or removed
// meanwhile. The change time moves with every write and with every change of
// the file's mode, owner or names, and no program can set it back, as one
// can the modification time (cp -p, rsync -t, touch -r).
struct TFileStamp
{
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = -1; // -1: no such file
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0; // 0: not known (a stamp kept before it was)
    friend bool operator==(const TFileStamp &, const TFileStamp &) = default;
};

// The stamp of the file that `path` names now, symbolic links followed.
TFileStamp FileStamp(const QString &path);

// The stamp of the file that `info` describes.
TFileStamp StampOf(const struct stat &info);

// True when the stamps name the same file with the same size and
// modification time, whatever their change times: all that another program
// can put back.
bool SameSizeAndTime(const TFileStamp &a, const TFileStamp &b);
