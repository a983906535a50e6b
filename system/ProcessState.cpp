/*
 * Reads /proc/PID/stat and picks the state letter and start time out of the fields after the
 * command name.
 */
#include "system/ProcessState.h"

#include <QFile>
#include <QList>

std::optional<TProcessState> ProcessState(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.read(4096);
    // The command name may hold blanks and parentheses: count from its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips ") ", so index 0 is the line's third field and index 19 its twenty-second.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    bool ok = false;
    TProcessState state;
    state.State = fields.value(0).isEmpty() ? char(0) : fields.value(0).front();
    // A line cut short gives an empty value here, which fails to parse: the result is none.
    state.Started = fields.value(19).toULongLong(&ok);
    return ok ? std::optional(state) : std::nullopt;
}
