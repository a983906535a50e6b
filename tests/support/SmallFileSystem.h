#pragma once

#include <QString>
#include <QTemporaryDir>

// A tmpfs of `size` (such as "64k") mounted on a fresh temporary directory
// while it lives, for filling a disk. Only root can mount one: Mounted()
// says whether it is there.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool Mounted() const { return m_mounted; }
    QString Path() const { return m_dir.path(); }
    QString FilePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
