#include "system/FileVersion.h"

#include "system/FileReader.h"

#include <QCryptographicHash>

QByteArray ContentHash(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
}

TFileVersion VersionOf(const TFileStamp &stamp, QByteArrayView bytes)
{
    TFileVersion version{stamp, {}};
    if (stamp.Size >= 0 && stamp.Size <= SmallFile && stamp.Size == bytes.size())
        version.Hash = ContentHash(bytes);
    return version;
}

TFileVersion CurrentVersion(const QString &path, const TFileVersion &known, bool rehash)
{
    TFileVersion now{FileStamp(path), {}};
    if (!now.Exists() || now.Stamp.Size > SmallFile)
        return now;
    if (!rehash && now.Stamp == known.Stamp && !known.Hash.isEmpty()) {
        now.Hash = known.Hash;
        return now;
    }
    // Not a regular file, or unreadable: told apart by its stamp alone.
    TFileReader reader;
    if (reader.Open(path, SmallFile, nullptr)) {
        const QByteArray bytes = reader.readAll();
        if (reader.ReadError().isEmpty())
            now = VersionOf(reader.Stamp(), bytes);
    }
    return now;
}

bool SameContent(const TFileVersion &a, const TFileVersion &b)
{
    if (a.Exists() != b.Exists())
        return false;
    if (!a.Exists())
        return true;
    if (a.Stamp.Size != b.Stamp.Size)
        return false;
    if (!a.Hash.isEmpty() && !b.Hash.isEmpty())
        return a.Hash == b.Hash;
    return a.Stamp == b.Stamp;
}
