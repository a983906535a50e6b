#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <utility>

class QFile;
class QMimeData;
class QUrl;

// File names are bytes, as Linux keeps them, and need not be UTF-8. A path
// is held as a QString that decodes its bytes without loss: valid UTF-8 as
// its characters, and every other byte b as the lone surrogate U+DC00 + b
// (U+DC80..U+DCFF), which no valid UTF-8 decodes to. Every conversion
// between a path and its bytes goes through this pair, and every system call
// on a path takes EncodeFileName's bytes: QFile::encodeName, and the Qt
// classes that take a path, would turn those surrogates into U+FFFD.
QString DecodeFileName(QByteArrayView bytes);
// The bytes DecodeFileName made the path from. A lone surrogate that it
// cannot have made becomes the bytes of U+FFFD.
QByteArray EncodeFileName(QStringView path);

// A path as the user sees it: each byte that is not UTF-8 shows as \xE9,
// and each control character as its visible sign (U+240A for a line feed,
// U+2421 for DEL). Every name shown, in a tab, a menu or a box, is made so.
QString DisplayFileName(QStringView path);

// The local path of a file: URL, whatever bytes its percent-escapes hold;
// empty when the URL names no local file.
QString FileNameFromUrl(const QUrl &url);

// A path as Qt's own file dialog gives it, with U+FFFD where a name had
// bytes that are not UTF-8: the path of the file it shows, found in its
// directory. Unchanged when it names a file as it stands, or when no single
// file matches.
QString RecoverFileName(const QString &path);

// A path's directory and the name in it: the text before and after its
// last "/". A name without "/" is in ".", and "/name" is in "/".
std::pair<QByteArray, QByteArray> SplitPath(const QByteArray &path);
std::pair<QString, QString> SplitPath(const QString &path);

// The file-name part of a path: the text after its last "/" (all of it
// when it has none).
QString ExtractFileName(const QString &path);

// The absolute form of a name, a relative name taken from the current
// directory, as the system resolves it: "." goes, ".." goes up from what the
// path before it names (after a symbolic link, from the link's target);
// other links stay as they are written.
QString ExpandFileName(const QString &name);

// True when a file of that name exists and is not a directory.
bool FileExists(const QString &path);

// The name under which two paths count as the same file: the canonical
// path when the file exists (links resolved), else the expanded name.
// Empty for an empty path.
QString FileIdentity(const QString &path);

// The local files of a drop, in order; none when it carries no local file.
QStringList DroppedFiles(const QMimeData *data);

// Opens a regular file for reading into `file`, without ever blocking: a
// FIFO, a device or a directory is refused rather than waited on or read
// forever. False, with the reason in `error` (when given), when it cannot.
bool OpenRegularFile(QFile &file, const QString &path, QString *error);

// The reason given for a path that is not a regular file.
QString NotRegularFile();

// The names in the directory open as `directoryFd`, but "." and "..", as
// bytes; none when it cannot be read.
QByteArrayList DirectoryEntries(int directoryFd);
