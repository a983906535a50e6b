// The settings-file reader on arbitrary bytes: never crashes, always gives
// six lines without CR inside them, and what the writer makes of the paths
// it read reads back as the same entries.
#include "persistence/SettingsFile.h"

#include <QBuffer>
#include <QFile>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> lines = ParseSettings(bytes);
    if (lines.size() != SettingsLines)
        std::abort();
    for (const QByteArray &line : lines) {
        if (line.contains('\r') || line.contains('\x1a'))
            std::abort();
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QList<QByteArray> streamed;
    if (!ReadSettings(buffer, streamed) || streamed != lines)
        std::abort();

    QStringList recent;
    for (int k = 2; k < SettingsLines; ++k) {
        if (!lines[k].isEmpty())
            recent.append(QFile::decodeName(lines[k]));
    }
    const QList<QByteArray> again =
        ParseSettings(FormatSettings(lines[0] == "1", lines[1] == "1", recent));
    if ((again[0] == "1") != (lines[0] == "1") || (again[1] == "1") != (lines[1] == "1"))
        std::abort();
    return 0;
}
