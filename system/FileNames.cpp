/*
 * Converts file names between raw bytes and QString without loss, and builds the splitting,
 * resolving, recovering and opening of paths on that pair. A path arrives as a QString and is
 * encoded before a system call sees it; bytes that come back are decoded before they are returned
 * as text. DisplayFileName stands apart as a one-way step towards the user. Nothing is remembered
 * between calls, so answers about the disk hold only for the moment they were asked.
 */
#include "system/FileNames.h"

#include "system/FileDescriptor.h"
#include "system/Log.h"
#include "system/SystemError.h"
#include "system/Utf8.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The range starts at 0x80 because a byte below that is ASCII, valid by itself, and so is never
// escaped. U+DCE9 stands for byte 0xE9; U+DC41 is no escape.
bool isEscape(QChar c)
{
    return c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xFF;
}

// Valid UTF-8 as its characters. QString::fromUtf8 would drop the bytes of
// a byte-order mark at the start of each piece.
QString fromUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8(bytes);
}

QString currentDirectory()
{
    // With a null buffer getcwd allocates one of the size it needs, which is freed below; after a
    // failure free gets null, which does nothing.
    char *cwd = getcwd(nullptr, 0);
    const QString path = cwd ? DecodeFileName(cwd) : QString();
    std::free(cwd);
    return path;
}

bool exists(const QByteArray &bytes)
{
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // existing.
    struct stat info = {};
    return lstat(bytes.constData(), &info) == 0;
}

// The directory that `path` names as the system finds it, its links
// followed by the kernel; `path` itself when it cannot be opened.
QByteArray resolvedDirectory(const QByteArray &path)
{
    // O_PATH needs no read permission on the directory itself, so one that may be entered but not
    // listed still resolves.
    TFileDescriptor fd(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return path;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.Get());
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = readlink(self.constData(), target.data(), size_t(target.size()));
    // The descriptor must stay open until here: its entry under /proc/self/fd goes when it is
    // closed.
    fd.Reset();
    if (length > 0 && target.startsWith('/')) {
        target.resize(length);
        return target;
    }
    char *real = realpath(path.constData(), nullptr);
    const QByteArray resolved = real ? QByteArray(real) : path;
    std::free(real);
    return resolved;
}

// An absolute path without "." and ".." parts and repeated slashes. ".."
// goes up from the directory that the path so far names: after a symbolic
// link, from the link's target, as every system call would.
QByteArray withoutDots(const QByteArray &path)
{
    // Built up part by part: "/a/./b//../c" makes "/a", "/a/b", back to "/a", then "/a/c". Empty
    // stands for the root until the end.
    QByteArray done;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part != "..") {
            done += '/' + part;
            continue;
        }
        // Only a link needs resolving before its last part is cut. With /home/link pointing to
        // /srv/data, "/home/link/../x" becomes "/srv/x", not "/home/x".
        struct stat info = {};
        if (!done.isEmpty() && lstat(done.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            done = resolvedDirectory(done);
        // Without a slash lastIndexOf gives -1, which qMax makes 0, so ".." at the root stays at
        // the root.
        done.truncate(qMax<qsizetype>(done.lastIndexOf('/'), 0));
    }
    return done.isEmpty() ? QByteArray("/") : done;
}

// The one entry of directory `directory` that Qt shows as `shown`; empty
// when there is none or more than one.
QByteArray entryShownAs(const QByteArray &directory, const QString &shown)
{
    DIR *listing = opendir(directory.constData());
    if (!listing)
        return {};
    QByteArray found;
    int matches = 0;
    // The loop runs to the end even after a match, since a second one makes the answer ambiguous.
    while (const dirent *entry = readdir(listing)) {
        // Qt's own lossy decoding, which is what its dialog showed.
        if (QFile::decodeName(entry->d_name) == shown && ++matches == 1)
            found = entry->d_name;
    }
    closedir(listing);
    return matches == 1 ? found : QByteArray();
}

template <typename Path>
std::pair<Path, Path> splitPath(const Path &path, const Path &here, const Path &root)
{
    const qsizetype slash = path.lastIndexOf(typename Path::value_type(u'/'));
    if (slash < 0)
        return {here, path};
    // For "/name" the text before the slash is empty, hence `root`. "dir/" gives "dir" and an
    // empty name.
    return {slash == 0 ? root : path.left(slash), path.mid(slash + 1)};
}

} // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return fromUtf8(bytes);
    // Valid stretches are converted in one piece and each stray byte by itself: the bytes 61 E9 62
    // become "a", U+DCE9, "b".
    QString path;
    path.reserve(bytes.size());
    qsizetype run = 0; // start of the valid text not yet converted
    for (qsizetype at = 0; at < bytes.size();) {
        if (const qsizetype length = Utf8SequenceAt(bytes, at)) {
            at += length;
            continue;
        }
        path += fromUtf8(bytes.sliced(run, at - run));
        path += QChar(char16_t(EscapeBase + uchar(bytes[at])));
        // Only one byte is passed over, so a valid sequence that starts right after it is still
        // recognised.
        run = ++at;
    }
    path += fromUtf8(bytes.sliced(run));
    return path;
}

QByteArray EncodeFileName(QStringView path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype run = 0; // start of the text not yet converted
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        // A pair is one character beyond U+FFFF and stays in the run. Taken singly, its low half
        // could pass for an escaped byte: U+10080 is D800 DC80.
        if (c.isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!c.isSurrogate())
            continue;
        bytes += path.sliced(run, i - run).toUtf8();
        if (isEscape(c))
            bytes += char(c.unicode() - EscapeBase);
        else
            bytes += "\xEF\xBF\xBD";
        run = i + 1;
    }
    bytes += path.sliced(run).toUtf8();
    return bytes;
}

// The result is for reading only and can't be encoded back: a name that really contains the text
// \xE9 looks the same as one with that byte.
QString DisplayFileName(QStringView path)
{
    QString shown;
    shown.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        const bool pair =
            c.isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate();
        if (pair) {
            shown.append(path.sliced(i, 2));
            ++i;
        } else if (isEscape(c)) {
            shown +=
                QStringLiteral("\\x") + QString::number(c.unicode() - EscapeBase, 16).toUpper();
        } else if (c.isSurrogate()) {
            shown.append(QChar::ReplacementCharacter);
        } else if (c.unicode() < 0x20) {
            // A control character shows as its sign: U+240A for a line feed.
            shown.append(QChar(char16_t(0x2400 + c.unicode())));
        } else if (c.unicode() == 0x7F) {
            // DEL has its own sign, as 0x2400 + 0x7F would not give it.
            shown.append(QChar(char16_t(0x2421)));
        } else {
            shown.append(c);
        }
    }
    return shown;
}

QString FileNameFromUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // Fully encoded, the path is ASCII with every other byte escaped.
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!url.host().isEmpty())
        bytes = "//" + url.host().toUtf8() + bytes;
    return DecodeFileName(bytes);
}

QString RecoverFileName(const QString &path)
{
    // U+FFFD can also be a genuine character of a name, so the path is tried as it stands first.
    if (!path.contains(QChar::ReplacementCharacter) || exists(EncodeFileName(path)))
        return path;
    QByteArray recovered;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QByteArray part = EncodeFileName(parts[i]);
        // The path is rebuilt from the left in real bytes, so a later part is looked up in the
        // directory already recovered. An absolute path starts with an empty part, which leaves
        // `recovered` empty and means the root.
        const QByteArray directory = recovered.isEmpty() ? QByteArray("/") : recovered;
        if (i > 0 && parts[i].contains(QChar::ReplacementCharacter) &&
            !exists(directory + '/' + part)) {
            const QByteArray entry = entryShownAs(directory, parts[i]);
            if (!entry.isEmpty())
                part = entry;
        }
        recovered += (i == 0 ? QByteArray() : QByteArray("/")) + part;
    }
    return DecodeFileName(recovered);
}

std::pair<QByteArray, QByteArray> SplitPath(const QByteArray &path)
{
    return splitPath(path, QByteArrayLiteral("."), QByteArrayLiteral("/"));
}

std::pair<QString, QString> SplitPath(const QString &path)
{
    return splitPath(path, QStringLiteral("."), QStringLiteral("/"));
}

QString ExtractFileName(const QString &path)
{
    return SplitPath(path).second;
}

QString ExpandFileName(const QString &name)
{
    // An empty name expands to the current directory.
    QByteArray path = EncodeFileName(name);
    if (!path.startsWith('/'))
        path = EncodeFileName(currentDirectory()) + '/' + path;
    return DecodeFileName(withoutDots(path));
}

bool FileExists(const QString &path)
{
    // stat follows links, so a dangling link gives false, while a FIFO or a device gives true.
    struct stat info = {};
    return !path.isEmpty() && stat(EncodeFileName(path).constData(), &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

QString FileIdentity(const QString &path)
{
    // Without this check an empty path would fail in realpath and then expand to the current
    // directory.
    if (path.isEmpty())
        return {};
    char *canonical = realpath(EncodeFileName(path).constData(), nullptr);
    const QString identity = canonical ? DecodeFileName(canonical) : ExpandFileName(path);
    std::free(canonical);
    return identity;
}

QStringList DroppedFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files.append(FileNameFromUrl(url));
    }
    return files;
}

QString NotRegularFile()
{
    return QCoreApplication::translate("Files", "It is not a regular file.");
}

bool OpenRegularFile(QFile &file, const QString &path, QString *error)
{
    // Opening a FIFO without O_NONBLOCK would wait for a writer. The type is checked on the open
    // descriptor rather than the path, so the file checked is the file read, even if the name is
    // replaced in between.
    TFileDescriptor fd(::open(EncodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return Failed(error, SystemError());
    struct stat info = {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Failed(error, NotRegularFile());
    // Reads from a regular file wait for the disk as usual (they do so with
    // the flag too, on Linux: only logged when it stays).
    if (fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0)
        qCWarning(TovikLog, "%s left without blocking: %s", qUtf8Printable(DisplayFileName(path)),
                  qUtf8Printable(SystemError()));
    if (!file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return Failed(error, file.errorString());
    // Released only after the open succeeded; from then on closing `file` closes the descriptor,
    // and it must not be closed twice.
    fd.Release(); // the file's now
    return true;
}

QByteArrayList DirectoryEntries(int directoryFd)
{
    QByteArrayList names;
    // closedir closes the descriptor it was given, so the listing gets a duplicate and the
    // caller's stays open.
    TFileDescriptor fd(dup(directoryFd));
    DIR *listing = fd ? fdopendir(fd.Get()) : nullptr;
    if (!listing)
        return names;
    fd.Release(); // the listing's now
    // A duplicate shares its read position with the original, so an earlier listing may have left
    // it at the end. The caller's position moves too.
    rewinddir(listing);
    while (const dirent *entry = readdir(listing)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.append(entry->d_name);
    }
    closedir(listing);
    return names;
}
