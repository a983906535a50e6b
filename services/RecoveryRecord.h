#pragma once

#include "system/CopyId.h"
#include "system/FileVersion.h"
#include "system/TextEncoding.h"

#include <QByteArray>
#include <QString>

#include <optional>

// One recovery file: a document's unsaved text, where it belongs (its path
// as bytes, its tab caption, the version of its file as last read or saved
// and the latest version of it that was dealt with), how its file keeps
// it, and which copy wrote it, when.
struct TRecoveryRecord
{
    TCopyId Writer;
    quint64 Serial = 0;   // the writer's number for the document, in opening order
    qint64 WrittenMs = 0; // ms since the epoch
    QByteArray Path;
    QString Caption;
    TFileVersion Loaded;
    // A change by another program that was asked about or told, and kept
    // over: Loaded when there was none.
    TFileVersion Noticed;
    // The text is as the editor holds it (UTF-8 for a UTF-16 file).
    TTextEncoding Encoding = TTextEncoding::Bytes;
    QByteArray Text;
    bool operator==(const TRecoveryRecord &) const = default;
};

// The version written. Version 1, whose checksum is BLAKE2b-256, is still
// read; version 2 has the same fields and a 128-bit XXH3 checksum, which
// costs a small part of the write instead of more than the write; version 3
// adds Noticed (versions 1 and 2 are read with Noticed as Loaded); version 4
// adds the change time of each file version, and a large file's hash
// (versions before it are read with the change time not known); version 5
// adds the encoding (versions before it are read as bytes).
inline constexpr quint32 RecoveryVersion = 5;
inline constexpr quint32 OldestRecoveryVersion = 1;
// Limits on the parts of a record; a record beyond them is damaged.
inline constexpr qsizetype MaxRecoveryName = 64 * 1024;
inline constexpr qint64 MaxRecoveryText = 0x7ffffffe;

// A record as its file holds it, in the version given. The writer writes
// the three pieces of a large record one after the other, so that the text
// is not copied again.
QByteArray EncodeRecovery(const TRecoveryRecord &record, quint32 version = RecoveryVersion);
// Everything before the text, the text's length included.
QByteArray RecoveryHeader(const TRecoveryRecord &record, qint64 textSize,
                          quint32 version = RecoveryVersion);
// What follows the text: a checksum of the header and the text, of the kind
// that the version in the header has (the current one when it has none).
QByteArray RecoveryTrailer(QByteArrayView header, QByteArrayView text);

// The record that `bytes` hold; none, with the reason in `error`, when they
// are not exactly one well-formed record of a version read here.
std::optional<TRecoveryRecord> DecodeRecovery(QByteArrayView bytes, QString *error = nullptr);
