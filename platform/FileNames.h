#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

// The file-name part of a path: the text after its last "/" (all of it
// when it has none).
QString ExtractFileName(const QString &path);

// The absolute form of a name, a relative name taken from the current
// directory; "." and ".." are resolved, symbolic links are not.
QString ExpandFileName(const QString &name);

// True when a file of that name exists and is not a directory.
bool FileExists(const QString &path);

// The name under which two paths count as the same file: the canonical
// path when the file exists (links resolved), else the expanded name.
// Empty for an empty path.
QString FileIdentity(const QString &path);

// The local files of a drop, in order; none when it carries no local file.
QStringList DroppedFiles(const QMimeData *data);
