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

// The two kinds of memory cgroup: the file of each that gives its limit,
// the one that gives what it uses, and the line of memory.stat that gives
// the file cache it can drop first.
struct TCgroupKind
{
    QByteArrayView Limit;
    QByteArrayView Usage;
    QByteArrayView Reclaimable;
};
constexpr TCgroupKind CgroupV2{"memory.max", "memory.current", "inactive_file"};
// memory.usage_in_bytes counts the cgroups below too, as total_ does.
constexpr TCgroupKind CgroupV1{"memory.limit_in_bytes", "memory.usage_in_bytes",
                               "total_inactive_file"};

// Where a cgroup hierarchy is mounted, as the process sees it, and the part
// of the hierarchy that the mount shows: the cgroup2 one, or (`v1`) the
// cgroup one with the memory controller.
std::optional<std::pair<QByteArray, QByteArray>> cgroupMount(const QString &root, bool v1)
{
    // "36 25 0:30 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw"
    // "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory"
    for (const QByteArray &line :
         readSmallFile(root + QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (separator < 5)
            continue;
        if (!v1 && fields.value(separator + 1) == "cgroup2")
            return std::pair(fields[4], fields[3]);
        if (v1 && fields.value(separator + 1) == "cgroup" &&
            fields.value(separator + 3).split(',').contains("memory"))
            return std::pair(fields[4], fields[3]);
    }
    return std::nullopt;
}

// The process's cgroup in the hierarchy: of cgroup v2 ("0::/path"), or of
// the v1 one with the memory controller ("4:memory:/path").
QByteArray cgroupOf(const QString &root, bool v1)
{
    for (const QByteArray &line :
         readSmallFile(root + QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        if (!v1 && fields[0] == "0" && fields[1].isEmpty())
            return line.mid(3).trimmed();
        if (v1 && fields[1].split(',').contains("memory"))
            return line.mid(fields[0].size() + fields[1].size() + 2).trimmed();
    }
    return {};
}

qint64 cgroupAvailable(const QString &root, bool v1)
{
    const auto mount = cgroupMount(root, v1);
    if (!mount)
        return Unlimited;
    const TCgroupKind &kind = v1 ? CgroupV1 : CgroupV2;
    QByteArray group = cgroupOf(root, v1);
    const auto &[mountPoint, shown] = *mount;
    if (group.isEmpty() || !group.startsWith(shown))
        return Unlimited;
    group = group.mid(shown == "/" ? 0 : shown.size());
    qint64 available = Unlimited;
    // Each cgroup up to the top of the mount limits the process.
    for (;;) {
        const QString directory = root + QString::fromLocal8Bit(mountPoint + group) + '/';
        const QByteArray max = readSmallFile(directory + QLatin1StringView(kind.Limit)).trimmed();
        bool limited = false;
        const qint64 limit = max.toLongLong(&limited);
        bool counted = false;
        const qint64 used =
            readSmallFile(directory + QLatin1StringView(kind.Usage)).trimmed().toLongLong(&counted);
        if (limited && counted) {
            const QByteArray stat = readSmallFile(directory + QStringLiteral("memory.stat"));
            const qint64 reclaimable = valueOf(stat, kind.Reclaimable).value_or(0);
            available = qMin(available, qMax<qint64>(0, limit - used + reclaimable));
        }
        if (group.isEmpty() || group == "/")
            break;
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
    return std::min({systemAvailable(root), cgroupAvailable(root, false),
                     cgroupAvailable(root, true), addressSpaceAvailable(root)});
}
