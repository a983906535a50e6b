#pragma once

#include <QString>

struct stat;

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

// The stamp of the file that `info` describes.
TFileStamp StampOf(const struct stat &info);
