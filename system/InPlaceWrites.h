#pragma once

#include "system/FileDescriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct stat;

// A file written in place has its old contents copied aside first, into the
// private state directory, with a small record beside the copy that names
// the file (its path and identity), the copy, and the copy of the program
// that writes. Both go once the write is done. A copy of the program that
// is killed meanwhile leaves them, and the next start finds them.

// The old contents of one file while it is written in place.
class TOldContents
{
public:
    TOldContents() = default;
    // Removes the record, then the copy, unless they are to stay.
    ~TOldContents();
    TOldContents(const TOldContents &) = delete;
    TOldContents &operator=(const TOldContents &) = delete;

    // Copies what `fd` holds (the file `target`, as `info` describes it)
    // and leaves the record of the write of `bytes` that is to follow.
    // False, with the reason in `error`, when either cannot be made.
    bool Make(int fd, const QByteArray &target, const struct stat &info, QByteArrayView bytes,
              QString *error);
    // Writes the `bytes` that Make was given over the start of `fd`. Where
    // the file system keeps no birth time, the write goes piece by piece
    // and the record's modification time follows it, for a later start to
    // tell the file as this write left it from one changed after. False,
    // with the reason in `error`, when a write fails.
    bool Write(int fd, QByteArrayView bytes, QString *error);
    // Writes the old contents back over `fd`, its mode as it was. When that
    // fails, false with the reason in `error`: the copy and its record
    // stay, for the next start to offer.
    bool PutBack(int fd, QString *error);
    // Where the copy is, as the user sees it.
    QString Path() const;

private:
    TFileDescriptor m_directory;
    TFileDescriptor m_copy;
    QByteArray m_copyName;
    QByteArray m_recordName;
    QByteArray m_directoryPath;
    qint64 m_size = 0;
    unsigned m_mode = 0;
    bool m_birthKnown = false;
    bool m_stay = false;
};

// Gives the file open as `fd` the mode `mode` again where a write has
// cleared bits of it (the kernel clears set-user-ID and set-group-ID on
// write), as far as the user may set them.
void RestoreMode(int fd, unsigned mode);

// Forgets the unfinished writes of the file at `target` (whatever file the
// name held then) and of the file open as `file` (under any of its names), left by copies of the
// program that no longer run: a save has written that file whole since, or replaced it, and putting
// back what it held before them would undo that save. Nothing is forgotten while another copy is
// offering them.
void ForgetUnfinishedWrites(const QByteArray &target, int file);

// A file that a copy of the program which no longer runs was writing in
// place, which holds neither its old contents nor all of its new ones.
struct TUnfinishedWrite
{
    QByteArray Target; // its path
    // Which file it was: a file made again may get the same inode, never
    // the same birth time.
    quint64 Device = 0;
    quint64 Inode = 0;
    std::optional<qint64> BirthNs; // none where the file system keeps none
    unsigned Mode = 0;             // its mode before the write
    qint64 OldSize = 0;            // the size of its old contents
    QByteArray Record;             // the record's name in the state directory
    QByteArray Copy;               // the copy's name there
    // The file at Target is not, as far as can be told, the one the write
    // left: another file now, or written since by another program.
    bool ChangedSince = false;
};

// The unfinished writes that copies of the program left behind, held by
// this copy while it deals with them.
class TUnfinishedWrites
{
public:
    // Null when there are none, or another copy is looking at them now.
    // Records and copies whose file needs nothing from them (it holds its
    // old contents or all of the new ones, or it is gone) are removed, and
    // so is a copy that no record names.
    static std::unique_ptr<TUnfinishedWrites> Find();
    ~TUnfinishedWrites();
    TUnfinishedWrites(const TUnfinishedWrites &) = delete;
    TUnfinishedWrites &operator=(const TUnfinishedWrites &) = delete;

    // In the order the writes began.
    const QList<TUnfinishedWrite> &Writes() const { return m_writes; }
    // Writes the old contents back over the file at the write's path, also
    // one changed since, which stays the same file; false with the reason
    // in `error`.
    bool PutBack(const TUnfinishedWrite &write, QString *error);
    // Removes the record and the copy.
    void Remove(const TUnfinishedWrite &write);
    // Where the copy is, as the user sees it.
    QString PathOf(const TUnfinishedWrite &write) const;

private:
    TUnfinishedWrites(TFileDescriptor directory, QByteArray path)
        : m_directory(std::move(directory)), m_path(std::move(path))
    {
    }
    TFileDescriptor m_directory;
    QByteArray m_path;
    QList<TUnfinishedWrite> m_writes;
};
