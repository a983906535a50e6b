#pragma once

#include "system/FileStamp.h"

#include <QByteArray>
#include <QString>

// What a document knows of its file's bytes: the file's stamp when it was
// read or written and a hash of its bytes then, so that a file touched or
// written again with the same bytes still counts as unchanged, and one
// written again with its old size and modification time put back does not.
struct TFileVersion
{
    TFileStamp Stamp;
    // Empty where the bytes could not be read, or for a large file that a
    // recovery record of an older version describes.
    QByteArray Hash;
    bool Exists() const { return Stamp.Size >= 0; }
    friend bool operator==(const TFileVersion &, const TFileVersion &) = default;
};

// Files up to this size are hashed with BLAKE2b-256, larger ones with
// XXH3-128, which costs a small part of reading them (BLAKE2b would cost
// more than loading them).
inline constexpr qint64 SmallFile = 4 << 20;

// The hash that versions keep of a file's bytes, of the kind for their
// number.
QByteArray ContentHash(QByteArrayView bytes);

// The version of a file whose stamp was taken as `bytes` were read from it
// or written to it.
TFileVersion VersionOf(const TFileStamp &stamp, QByteArrayView bytes);

// The version of the file at `path` now. Where its stamp is `known`'s,
// change time included, `known`'s hash is kept, unless `rehash` is set (a
// look before an overwrite, or after the watcher told of a write): the
// stamp cannot tell a rewrite within one tick of the clock. Otherwise its
// bytes are read and hashed; a large file of another size than `known`'s
// is not read (it cannot hold the same bytes), and neither is one that
// cannot be read.
TFileVersion CurrentVersion(const QString &path, const TFileVersion &known, bool rehash = false);

// True when the two versions hold the same bytes: both without a file, or
// of the same size and either with the same hash or, where a hash is
// missing, the same file, size and modification time.
bool SameContent(const TFileVersion &a, const TFileVersion &b);
