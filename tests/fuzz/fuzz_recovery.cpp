// The recovery-file reader on arbitrary bytes: never crashes, gives a
// reason for what it refuses, and whatever it accepts of the version it
// writes is exactly what the writer makes of the record it read, so that no
// two such files read as the same record; a record of the first version
// reads as what the writer makes of it does. Each input is tried as it is
// and with a good checksum after it, so that the fields behind the checksum
// are reached as well.
#include "services/RecoveryRecord.h"

#include <QtEndian>

#include <cstdlib>

namespace {

void decode(const QByteArray &bytes)
{
    QString problem;
    const std::optional<TRecoveryRecord> record = DecodeRecovery(bytes, &problem);
    if (!record && problem.isEmpty())
        std::abort();
    if (!record)
        return;
    // A record read is written back in its own version, byte for byte; the
    // version follows the eight bytes of the file's mark.
    if (EncodeRecovery(*record, qFromBigEndian<quint32>(bytes.constData() + 8)) != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    decode(bytes);
    decode(bytes + RecoveryTrailer(bytes, {}));
    return 0;
}
