/*
 * Turns what stat reports of a file into a stamp to compare with later ones, each of its two times
 * as one count of nanoseconds.
 */
#include "system/FileStamp.h"

#include "system/FileNames.h"

#include <sys/stat.h>

namespace {
qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}
} // namespace

TFileStamp StampOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

TFileStamp FileStamp(const QString &path)
{
    struct stat info = {};
    // Any failure of stat, not just a missing file, gives the default stamp with size -1.
    return stat(EncodeFileName(path).constData(), &info) == 0 ? StampOf(info) : TFileStamp();
}

bool SameSizeAndTime(const TFileStamp &a, const TFileStamp &b)
{
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
           a.ModifiedNs == b.ModifiedNs;
}
