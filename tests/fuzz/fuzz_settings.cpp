// The settings-file reader on arbitrary bytes: never crashes, always gives
// six lines without CR inside them, reads the same in pieces of any size as
// whole, and the paths it read are written back and read again byte for byte.
#include "persistence/SettingsFile.h"
#include "system/FileNames.h"

#include <QBuffer>

#include <cstdlib>

namespace {

// A buffer read in pieces of at most `piece` bytes.
class Pieces : public QBuffer
{
public:
    Pieces(QByteArray *bytes, qint64 piece) : QBuffer(bytes), m_piece(piece) {}

protected:
    qint64 readData(char *data, qint64 size) override
    {
        return QBuffer::readData(data, qMin(size, m_piece));
    }

private:
    qint64 m_piece;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qint64 piece = 1 + data[0] % 16;
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QList<QByteArray> lines = ParseSettings(bytes);
    if (lines.size() != SettingsLines)
        std::abort();
    for (const QByteArray &line : lines) {
        if (line.contains('\r') || line.contains('\x1a'))
            std::abort();
    }
    Pieces device(&bytes, piece);
    device.open(QIODevice::ReadOnly);
    QList<QByteArray> streamed;
    if (!ReadSettings(device, streamed) || streamed != lines)
        std::abort();

    QStringList recent;
    QList<QByteArray> paths;
    for (int k = 2; k < SettingsLines; ++k) {
        if (!lines[k].isEmpty()) {
            recent.append(DecodeFileName(lines[k]));
            paths.append(lines[k]);
        }
    }
    const QList<QByteArray> again =
        ParseSettings(FormatSettings(lines[0] == "1", lines[1] == "1", recent));
    if ((again[0] == "1") != (lines[0] == "1") || (again[1] == "1") != (lines[1] == "1"))
        std::abort();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (again[2 + i] != paths[i])
            std::abort();
    }
    return 0;
}
