#pragma once

#include "system/FileStamp.h"

#include <QByteArray>
#include <QString>

// What a document knows of its file's bytes: the file's stamp when it was
// read or written (which file, its size, its modification time) and, for a
// small file, a hash of its bytes, so that a file touched or written again
// with the same bytes still counts as unchanged.
struct TFileVersion
{
    TFileStamp Stamp;
    QByteArray Hash; // empty for a file larger than SmallFile
    bool Exists() const { return Stamp.Size >= 0; }
    friend bool operator==(const TFileVersion &, const TFileVersion &) = default;
};

// Files up to this size are told apart by their bytes as well.
inline constexpr qint64 SmallFile = 4 << 20;

// The hash that versions keep of a small file's bytes.
QByteArray ContentHash(QByteArrayView bytes);

// The version of a file whose stamp was taken as `bytes` were read from it
// or written to it.
TFileVersion VersionOf(const TFileStamp &stamp, QByteArrayView bytes);

// The version of the file at `path` now. A small file's bytes are read and
// hashed when `rehash` is set or its stamp differs from `known`'s;
// otherwise `known`'s hash is kept.
TFileVersion CurrentVersion(const QString &path, const TFileVersion &known, bool rehash = false);

// True when the two versions hold the same bytes: both without a file, or
// of the same size and either with the same hash or, where a hash is
// missing, the same stamp.
bool SameContent(const TFileVersion &a, const TFileVersion &b);
