#pragma once

#include "system/FileDescriptor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// Watches files by the bytes of their names (see DecodeFileName), UTF-8 or
// not, through the kernel's inotify. A path stays watched whatever becomes
// of its file: when the file is deleted, renamed away, replaced by a rename
// or made again, also by a folder above it renamed, removed or made again,
// the watch moves to whatever file the path names then, so that the new
// file's changes are reported too. A symbolic link is watched as the file
// it points to.
class TFileWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TFileWatcher(QObject *parent = nullptr);
    ~TFileWatcher() override;

    // Watches `path` from now on; its file need not exist. A path already
    // watched is armed again on the file it names now.
    void AddPath(const QString &path);
    void RemovePath(const QString &path);
    QStringList Files() const { return m_paths.keys(); }

signals:
    // The file at `path` was written, touched, deleted, renamed, replaced or
    // made; once for each batch of the kernel's reports.
    void FileChanged(const QString &path);

private:
    // One inotify watch of the file a path names, or of a directory that
    // holds the path's name (its own directory, and the directory of the
    // file a link points to) or that of a directory on the way to it.
    struct TDirectoryName
    {
        int Watch;
        QByteArray Name;
        friend bool operator==(const TDirectoryName &, const TDirectoryName &) = default;
    };
    struct TWatched
    {
        int File = -1;
        QList<TDirectoryName> Directories;
    };

    void Arm(const QString &path);
    void Disarm(const TWatched &watched, const QString &path);
    int Take(const QByteArray &name, quint32 mask, QHash<int, QSet<QString>> &users,
             const QString &path);
    void Release(int watch, QHash<int, QSet<QString>> &users, const QString &path);
    void ReadEvents();

    TFileDescriptor m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QHash<QString, TWatched> m_paths;
    // The paths that use each watch.
    QHash<int, QSet<QString>> m_fileUsers;
    QHash<int, QSet<QString>> m_directoryUsers;
};
