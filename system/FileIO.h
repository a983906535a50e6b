#pragma once

#include "system/FileStamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

// Saving whole files. Only regular files (and symbolic links to them) are
// written; a save replaces the contents and leaves the file the same file:
// owner, group, mode, extended attributes and ACL, hard links and symbolic
// links are kept.

// Asked once the new bytes are about to take the old file's place (just
// before the rename, or before the in-place write begins: `inPlace`), for a
// last look at the file; false abandons the save, the file left as it is.
using TLastLook = std::function<bool(bool inPlace)>;

// Replaces the contents of the file at `path` with `bytes`, creating it when
// there is none, and returns the stamp of the file written. Nothing, with
// the reason in `error` (when given), when the file cannot be written;
// `whileWriting` (when given) then says whether the writing had begun
// (else the file could not be opened or made at all). Nothing, and no
// reason, when the last look abandons the save.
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
// it.
std::optional<TFileStamp> WriteFileContents(const QString &path, QByteArrayView bytes,
                                            QString *error, const TLastLook &lastLook = {},
                                            bool *whileWriting = nullptr);

// Writes all of `bytes` to the open file `fd` at `offset`, writing on after
// a short or interrupted write. False, with the reason in `error` (when
// given) and errno as the write left it, when it stops short.
bool WriteAll(int fd, QByteArrayView bytes, qint64 offset = 0, QString *error = nullptr);
