/*
 * Mounts a tmpfs by running mount, and unmounts it before the temporary directory under it is
 * removed.
 */
#include "support/SmallFileSystem.h"

#include <QProcess>

SmallFileSystem::SmallFileSystem(const QString &size)
{
    // A mount command that cannot be started gives a nonzero result as well, so it counts as not
    // mounted.
    m_mounted = m_dir.isValid() && QProcess::execute(QStringLiteral("mount"),
                                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                      QStringLiteral("-o"), "size=" + size,
                                                      QStringLiteral("tmpfs"), m_dir.path()}) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
}
