/*
 * Identifies a running copy by boot, process id and start time together, because a process id
 * alone can be reused by a later process or after a reboot. The identity can be kept whole or as a
 * text tag, and both forms are tested through processRuns.
 */
#include "system/CopyId.h"

#include "system/ProcessState.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

QByteArray bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.read(MaxBootId).trimmed() : QByteArray();
}

bool processRuns(qint64 pid, quint64 started)
{
    // kill gives zero and negative numbers a meaning of their own, such as process groups, so they
    // must not reach it below.
    if (pid <= 0)
        return false;
    // A process that has ended runs no more, though its parent has not
    // collected it yet.
    if (const std::optional<TProcessState> now = ProcessState(pid))
        return !now->Ended() && now->Started == started;
    // Without /proc the start time cannot be compared: a process of that
    // number counts as the writer.
    if (QFile::exists(QStringLiteral("/proc/self/stat")))
        return false;
    // Signal 0 only tests for existence; EPERM means the process exists but may not be signalled.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

TCopyId TCopyId::Current()
{
    static const TCopyId current = [] {
        TCopyId id;
        id.Boot = bootId();
        id.Process = getpid();
        const std::optional<TProcessState> self = ProcessState(id.Process);
        id.Started = self ? self->Started : 0;
        return id;
    }();
    return current;
}

bool TCopyId::IsRunning() const
{
    // The boot is compared first, since process ids and start times from another boot say nothing
    // about this one.
    return Boot == Current().Boot && processRuns(Process, Started);
}

QString TCopyId::Tag() const
{
    // The first eight characters of a boot id hold no dash, so the tag splits back into three
    // parts, as in "1a2b3c4d-4321-98765".
    return QStringLiteral("%1-%2-%3")
        .arg(QString::fromLatin1(Boot.left(8)))
        .arg(Process)
        .arg(Started);
}

bool TCopyId::TagIsRunning(QStringView tag)
{
    const QList<QStringView> parts = tag.split(QLatin1Char('-'));
    if (parts.size() != 3 || parts[0] != QString::fromLatin1(Current().Boot.left(8)))
        return false;
    bool pidOk = false;
    bool startOk = false;
    const qint64 pid = parts[1].toLongLong(&pidOk);
    const quint64 started = parts[2].toULongLong(&startOk);
    return pidOk && startOk && processRuns(pid, started);
}
