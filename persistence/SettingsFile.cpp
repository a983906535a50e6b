#include "persistence/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QStandardPaths>

namespace {
constexpr char CtrlZ = 26;
}

QString SettingsFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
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
    QByteArray bytes;
    bool ok = true;
    // Six line ends, a Ctrl+Z or the end of the file: nothing after counts.
    while (bytes.count('\r') < SettingsLines && !bytes.contains(CtrlZ) &&
           bytes.size() < SettingsLines * (lineLimit + 2)) {
        const QByteArray chunk = device.read(64 * 1024);
        if (chunk.isEmpty()) {
            const auto *file = qobject_cast<QFileDevice *>(&device);
            ok = !file || file->error() == QFileDevice::NoError;
            break;
        }
        bytes += chunk;
    }
    lines = ParseSettings(bytes);
    for (QByteArray &line : lines)
        line.truncate(lineLimit);
    return ok;
}

QByteArray FormatSettings(bool wordWrap, bool printDialog, const QStringList &recentFiles)
{
    QByteArray bytes;
    bytes += wordWrap ? "1\r\n" : "0\r\n";
    bytes += printDialog ? "1\r\n" : "0\r\n";
    for (const QString &path : recentFiles) {
        const QByteArray line = QFile::encodeName(path);
        if (line.contains('\r') || line.contains('\n') || line.contains(CtrlZ))
            continue;
        bytes += line + "\r\n";
    }
    return bytes;
}
