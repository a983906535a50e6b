#pragma once

#include "system/FileDescriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

// A new file that takes the place of another of its directory by a rename
// once it is written, so that the old file stays whole until then. It has
// no name while it is written where the file system allows, so that a
// program killed meanwhile leaves nothing; elsewhere, and for the rename,
// it has a hidden one: "." and the target's name, random letters and the
// suffix asked for. It is removed again unless it took the target's place.
class TTemporaryFile
{
public:
    TTemporaryFile() = default;
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile &) = delete;
    TTemporaryFile &operator=(const TTemporaryFile &) = delete;

    // Makes the file, with mode `mode`, that is to take the place of
    // `target` in the directory open as `directoryFd`. False, with the
    // reason in `error` and errno as the system left it, when no file can
    // be made there.
    bool Create(int directoryFd, const QByteArray &target, mode_t mode, QString *error,
                QByteArrayView suffix = {});
    int Fd() const { return m_fd.Get(); }
    // Puts the file in its target's place, and the rename on the disk.
    // False, with the reason in `error` and errno as the system left it,
    // when the file stays where it is.
    bool RenameOver(QString *error);

private:
    bool giveName();

    TFileDescriptor m_directory;
    TFileDescriptor m_fd;
    QByteArray m_target;
    QByteArray m_suffix;
    QByteArray m_name; // empty while it has none
};
