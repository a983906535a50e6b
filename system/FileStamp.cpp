#include "system/FileStamp.h"

#include "system/FileNames.h"

#include <sys/stat.h>

TFileStamp StampOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

TFileStamp FileStamp(const QString &path)
{
    struct stat info = {};
    return stat(EncodeFileName(path).constData(), &info) == 0 ? StampOf(info) : TFileStamp();
}
