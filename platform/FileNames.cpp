/*
 * Works on paths mostly as text, asking the file system for existence, canonical form and the
 * current directory.
 */
#include "platform/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QString ExtractFileName(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so the part starts at 0 and is the whole text;
    // "/a/b.txt" gives 2, and "b.txt" starts at 3.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExpandFileName(const QString &name)
{
    if (name.isEmpty())
        return QDir::currentPath();
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

bool FileExists(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

QString FileIdentity(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? ExpandFileName(path) : canonical;
}

QStringList DroppedFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}
