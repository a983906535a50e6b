#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

struct stat;

// Symbolic links are followed by one rule, for saving and for watching: as
// the kernel follows them for the user (at most 40 in a row, and none that
// protected_symlinks refuses).

// True when the link or file at `path`, as `info` describes it, is in a
// sticky directory that everyone can write to (the system's temporary
// directory) and belongs neither to the user nor to the directory's owner:
// another user may have put it there for the user to write through. The
// kernel follows no such link (protected_symlinks) and opens no such file
// for a write that could have made it (protected_regular).
bool PlantedByAnotherUser(const QByteArray &path, const struct stat &info);

// The places `path` leads to: `path`, then the target of each symbolic
// link in turn, the last one the file itself (which need not exist). False,
// with the reason in `error`, when a link is not followed (planted by
// another user, unreadable, or one too many): `places` then ends at it.
bool FollowLinks(const QByteArray &path, QByteArrayList *places, QString *error);
