/*
 * Derives the length from the lead byte, then has Qt validate exactly that many bytes. `at` must
 * lie inside `bytes`.
 */
#include "system/Utf8.h"

#include <QUtf8StringView>

qsizetype Utf8SequenceAt(QByteArrayView bytes, qsizetype at)
{
    const uchar lead = uchar(bytes[at]);
    // C0 and C1 could only begin overlong forms, F5 and up only values past U+10FFFF.
    const qsizetype length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
    if (length == 0 || at + length > bytes.size())
        return 0;
    return QUtf8StringView(bytes.sliced(at, length)).isValidUtf8() ? length : 0;
}
