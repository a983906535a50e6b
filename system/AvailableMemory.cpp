/*
 * Estimates the memory the process can still take from three independent sources: the system, its
 * cgroups and its address-space limit. A source that cannot be read or sets no limit yields
 * Unlimited, so it drops out of the final minimum. If that holds for all three, the result is the
 * largest qint64.
 */
#include "system/AvailableMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <limits>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which the callers' parsing then treats as no
    // value.
    return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
}

// The number after `key` in a file of "key value" lines.
std::optional<qint64> valueOf(const QByteArray &lines, QByteArrayView key)
{
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        const qint64 value = fields.value(1).toLongLong(&ok);
        // The key must match the whole first field, so meminfo keys include their colon.
        // "MemAvailable:   2048 kB" splits into three fields and gives 2048, which systemAvailable
        // turns into 2097152 bytes.
        if (fields.size() >= 2 && fields[0] == key && ok)
            return value;
    }
    return std::nullopt;
}

qint64 systemAvailable(const QString &root)
{
    const QByteArray meminfo = readSmallFile(root + QStringLiteral("/proc/meminfo"));
    const std::optional<qint64> kb = valueOf(meminfo, "MemAvailable:");
    return kb ? *kb * 1024 : Unlimited;
}

// Where the cgroup v2 hierarchy is mounted, as the process sees it, and
// the part of the hierarchy that the mount shows.
std::optional<std::pair<QByteArray, QByteArray>> cgroupMount(const QString &root)
{
    // "36 25 0:30 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw"
    for (const QByteArray &line :
         readSmallFile(root + QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        // The number of optional fields before the dash varies, so the type is found relative to
        // it. In the example the dash is field 6, the type field 7, the mount point field 4 and
        // the shown part field 3.
        if (separator >= 5 && fields.value(separator + 1) == "cgroup2")
            return std::pair(fields[4], fields[3]);
    }
    return std::nullopt;
}

qint64 cgroupAvailable(const QString &root)
{
    const auto mount = cgroupMount(root);
    if (!mount)
        return Unlimited;
    QByteArray group;
    for (const QByteArray &line :
         readSmallFile(root + QStringLiteral("/proc/self/cgroup")).split('\n')) {
        // The cgroup v2 entry has the form "0::/a/b", of which "/a/b" is kept.
        if (line.startsWith("0::"))
            group = line.mid(3).trimmed();
    }
    const auto &[mountPoint, shown] = *mount;
    if (group.isEmpty() || !group.startsWith(shown))
        return Unlimited;
    // The path is made relative to the mount: with "/a" shown, "/a/b" becomes "/b". For "/"
    // nothing is cut, as the leading slash is needed to join the path to the mount point.
    group = group.mid(shown == "/" ? 0 : shown.size());
    qint64 available = Unlimited;
    // Each cgroup up to the top of the mount limits the process.
    for (;;) {
        const QString directory = root + QString::fromLocal8Bit(mountPoint + group);
        const QByteArray max = readSmallFile(directory + QStringLiteral("/memory.max")).trimmed();
        bool limited = false;
        const qint64 limit = max.toLongLong(&limited);
        bool counted = false;
        const qint64 used = readSmallFile(directory + QStringLiteral("/memory.current"))
                                .trimmed()
                                .toLongLong(&counted);
        // A cgroup without a limit has "max" in memory.max, which does not parse as a number, so
        // that level is passed over.
        if (limited && counted) {
            const QByteArray stat = readSmallFile(directory + QStringLiteral("/memory.stat"));
            const qint64 reclaimable = valueOf(stat, "inactive_file").value_or(0);
            // With a limit of 1000, 900 used and 300 reclaimable, 400 is left. Usage above the
            // limit counts as zero, not as a negative amount.
            available = qMin(available, qMax<qint64>(0, limit - used + reclaimable));
        }
        if (group.isEmpty() || group == "/")
            break;
        // "/a/b" becomes "/a" and then empty; the empty path still has the mount point itself
        // checked before the loop ends.
        group.truncate(qMax<qsizetype>(0, group.lastIndexOf('/')));
    }
    return available;
}

qint64 addressSpaceAvailable(const QString &root)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Unlimited;
    // The first number of statm is the size of the address space, in pages.
    bool ok = false;
    const qint64 pages = readSmallFile(root + QStringLiteral("/proc/self/statm"))
                             .split(' ')
                             .value(0)
                             .toLongLong(&ok);
    if (!ok)
        return Unlimited;
    // With 4096-byte pages, 1000 pages under a limit of 5000000 bytes leave 904000.
    return qMax<qint64>(0, qint64(limit.rlim_cur) - pages * sysconf(_SC_PAGESIZE));
}

} // namespace

qint64 AvailableMemory(const QString &root)
{
    return std::min({systemAvailable(root), cgroupAvailable(root), addressSpaceAvailable(root)});
}
