/*
 * Finds the settings file and converts its contents between bytes and lines. ParseSettings takes
 * bytes already in memory and ReadSettings takes a device piece by piece; both hand back exactly
 * SettingsLines entries, so a caller can index them without checking the size. FormatSettings
 * writes lines in the order the readers number them.
 */
#include "persistence/SettingsFile.h"

#include "system/FileNames.h"

#include <QDir>
#include <QFileDevice>
#include <QIODevice>

#include <utility>

namespace {
constexpr char CtrlZ = 26;
}

QString SettingsFilePath()
{
    QString base = DecodeFileName(qgetenv("XDG_CONFIG_HOME"));
    // A relative value is passed over, as it would tie the file's place to the current directory.
    if (!base.startsWith(QLatin1Char('/'))) {
        const QByteArray home = qgetenv("HOME");
        base =
            (home.isEmpty() ? QDir::homePath() : DecodeFileName(home)) + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/tovik/tovik.cfg");
}

QList<QByteArray> ParseSettings(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype end = bytes.indexOf(CtrlZ);
    if (end < 0)
        end = bytes.size();
    qsizetype start = 0;
    while (lines.size() < SettingsLines && start < end) {
        qsizetype cr = bytes.indexOf('\r', start);
        // The search also covers bytes after the Ctrl+Z, so a CR found there is pulled back to
        // `end`.
        if (cr < 0 || cr > end)
            cr = end;
        lines.append(bytes.mid(start, cr - start));
        start = cr + 1;
        if (start < end && bytes[start] == '\n')
            ++start;
    }
    while (lines.size() < SettingsLines)
        lines.append(QByteArray());
    return lines;
}

bool ReadSettings(QIODevice &device, QList<QByteArray> &lines, qsizetype lineLimit)
{
    lines = QList<QByteArray>(SettingsLines);
    int line = 0;
    bool afterCr = false; // an LF that comes next belongs to the line end
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    while (line < SettingsLines) {
        const qint64 read = device.read(chunk.data(), chunk.size());
        if (read <= 0) {
            const auto *file = qobject_cast<QFileDevice *>(&device);
            // A read of 0 bytes is a normal end unless a file device reports an error.
            return read == 0 && (!file || file->error() == QFileDevice::NoError);
        }
        QByteArrayView rest(chunk.constData(), read);
        if (std::exchange(afterCr, false) && rest.front() == '\n')
            rest = rest.sliced(1);
        while (!rest.empty() && line < SettingsLines) {
            const qsizetype cr = rest.indexOf('\r');
            // Looks only before the CR: a Ctrl+Z in a later line must not cut this one.
            const qsizetype z = rest.first(cr < 0 ? rest.size() : cr).indexOf(CtrlZ);
            const qsizetype end = z >= 0 ? z : cr >= 0 ? cr : rest.size();
            // What lies beyond the limit is skipped, up to the line end.
            QByteArray &text = lines[line];
            // With a limit of 10 and 8 bytes held, a piece of 5 adds 2, and later pieces add none.
            text += rest.first(qMin(end, qMax<qsizetype>(0, lineLimit - text.size())));
            // No line end in this piece: the next one continues the same line.
            if (end == rest.size())
                break;
            if (rest[end] == CtrlZ)
                return true;
            ++line;
            rest = rest.sliced(end + 1);
            if (rest.empty())
                afterCr = true;
            else if (rest.front() == '\n')
                rest = rest.sliced(1);
        }
    }
    return true;
}

QByteArray FormatSettings(bool wordWrap, bool printDialog, const QStringList &recentFiles)
{
    QByteArray bytes;
    bytes += wordWrap ? "1\r\n" : "0\r\n";
    bytes += printDialog ? "1\r\n" : "0\r\n";
    for (const QString &path : recentFiles) {
        const QByteArray line = EncodeFileName(path);
        if (line.contains('\r') || line.contains(CtrlZ))
            continue;
        bytes += line + "\r\n";
    }
    return bytes;
}
