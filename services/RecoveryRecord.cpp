/*
 * Turns a recovery record into the bytes of its file and back. A file is the magic, a big-endian
 * version, a length-prefixed block of fields, the text's length, the text and a checksum over all
 * that comes before it. Writing builds the header first, since the checksum is taken over the
 * finished header and the text. Reading goes the other way: the framing and the checksum are
 * checked before a field is interpreted, and the fields are then tested against one another. The
 * version number is passed through both directions, because it decides which fields are present
 * and which checksum is used.
 */
#include "services/RecoveryRecord.h"

#include "system/SystemError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringDecoder>
#include <QtEndian>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

constexpr char Magic[8] = {'T', 'O', 'V', 'I', 'K', 'R', 'E', 'C'};
constexpr qsizetype VersionAt = sizeof Magic;
// The size of a file's content hash (TFileVersion::Hash): BLAKE2b-256 for a
// small file, XXH3-128 for a large one.
qsizetype contentHashSize(qint64 fileSize)
{
    return fileSize <= SmallFile ? 32 : qsizetype(sizeof(XXH128_canonical_t));
}
// The larger of the two sizes above (32 and 16 bytes). It bounds the read of a hash; whether the
// length fits the file's size is tested later, in DecodeRecovery.
constexpr qsizetype LongestContentHash = 32;

// Must agree with the length that checksum() returns, 32 bytes for version 1 and 16 for the later
// ones: the decoder uses it to tell where a file has to end.
qsizetype checksumSize(quint32 version)
{
    return version == 1 ? 32 : qsizetype(sizeof(XXH128_canonical_t));
}

QByteArray checksum(quint32 version, QByteArrayView header, QByteArrayView text)
{
    if (version == 1) {
        QCryptographicHash hash(QCryptographicHash::Blake2b_256);
        hash.addData(header);
        hash.addData(text);
        return hash.result();
    }
    // The streaming form hashes the two parts as if they were one run of bytes, so a large text
    // need not be joined to its header first.
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    XXH3_128bits_update(&state, header.data(), size_t(header.size()));
    XXH3_128bits_update(&state, text.data(), size_t(text.size()));
    XXH128_canonical_t sum;
    // The canonical form has a fixed byte order, so the stored checksum does not depend on the
    // machine that wrote it.
    XXH128_canonicalFromHash(&sum, XXH3_128bits_digest(&state));
    return QByteArray(reinterpret_cast<const char *>(sum.digest), sizeof sum.digest);
}

bool readable(quint32 version)
{
    return version >= OldestRecoveryVersion && version <= RecoveryVersion;
}

void putNumber(QByteArray &out, quint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}

void putBytes(QByteArray &out, QByteArrayView bytes)
{
    char length[4];
    qToBigEndian(quint32(bytes.size()), length);
    out.append(length, 4);
    out.append(bytes);
}

// The order and the version test must mirror TFieldReader::Version. Signed values go through
// quint64 unchanged: a Size of -1 is stored as eight 0xFF bytes and is read back as -1.
void putVersion(QByteArray &out, const TFileVersion &version, quint32 recordVersion)
{
    putNumber(out, version.Stamp.Device);
    putNumber(out, version.Stamp.Inode);
    putNumber(out, quint64(version.Stamp.Size));
    putNumber(out, quint64(version.Stamp.ModifiedNs));
    if (recordVersion >= 4)
        putNumber(out, quint64(version.Stamp.ChangedNs));
    putBytes(out, version.Hash);
}

// Reads the fields of a record in order; any read past the end, or of a
// length beyond its limit, marks the reader failed and gives zeros.
class TFieldReader
{
public:
    explicit TFieldReader(QByteArrayView bytes) : m_bytes(bytes) {}
    bool Failed() const { return m_failed; }
    qsizetype Left() const { return m_bytes.size() - m_at; }

    // Gives a view into the input, not a copy. A failure sticks, so a caller can read many fields
    // in a row and test Failed() once at the end. The size is compared with what is left instead
    // of being added to the position, which cannot overflow.
    QByteArrayView Take(qsizetype size)
    {
        if (m_failed || size < 0 || size > Left()) {
            m_failed = true;
            return {};
        }
        const QByteArrayView part = m_bytes.sliced(m_at, size);
        m_at += size;
        return part;
    }
    quint64 Number()
    {
        const QByteArrayView part = Take(8);
        return m_failed ? 0 : qFromBigEndian<quint64>(part.data());
    }
    quint32 Number32()
    {
        const QByteArrayView part = Take(4);
        return m_failed ? 0 : qFromBigEndian<quint32>(part.data());
    }
    // The limit is tested on the unsigned length, before it is converted. When the length itself
    // could not be read, it is 0 and Take still reports the failure.
    QByteArrayView Bytes(qsizetype limit)
    {
        const quint32 size = Number32();
        if (size > quint32(limit)) {
            m_failed = true;
            return {};
        }
        return Take(qsizetype(size));
    }
    TFileVersion Version(quint32 recordVersion)
    {
        TFileVersion version;
        version.Stamp.Device = Number();
        version.Stamp.Inode = Number();
        version.Stamp.Size = qint64(Number());
        version.Stamp.ModifiedNs = qint64(Number());
        if (recordVersion >= 4)
            version.Stamp.ChangedNs = qint64(Number());
        version.Hash = Bytes(LongestContentHash).toByteArray();
        return version;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_failed = false;
};

// `reason` is marked with QT_TRANSLATE_NOOP("Journal", ...).
std::optional<TRecoveryRecord> refuse(QString *error, const char *reason)
{
    Failed(error, QCoreApplication::translate("Journal", reason));
    return std::nullopt;
}

} // namespace

// The fields are gathered apart because their total length is written before them. With the magic
// (8), the version (4), that length (4) and the text's length (8), a header is 24 bytes longer
// than its fields.
QByteArray RecoveryHeader(const TRecoveryRecord &record, qint64 textSize, quint32 version)
{
    QByteArray fields;
    putBytes(fields, record.Writer.Boot);
    putNumber(fields, quint64(record.Writer.Process));
    putNumber(fields, record.Writer.Started);
    putNumber(fields, record.Serial);
    putNumber(fields, quint64(record.WrittenMs));
    putBytes(fields, record.Path);
    putBytes(fields, record.Caption.toUtf8());
    putVersion(fields, record.Loaded, version);
    if (version >= 3)
        putVersion(fields, record.Noticed, version);
    if (version >= 5)
        fields.append(char(record.Encoding));

    QByteArray header(Magic, sizeof Magic);
    char number[4];
    qToBigEndian(version, number);
    header.append(number, 4);
    putBytes(header, fields);
    putNumber(header, quint64(textSize));
    return header;
}

// The version is read back from offset 8 of the header, so the checksum is of the kind the decoder
// will expect there. A header shorter than 12 bytes, or one with a version outside the readable
// range, gets the current kind.
QByteArray RecoveryTrailer(QByteArrayView header, QByteArrayView text)
{
    quint32 version = RecoveryVersion;
    if (header.size() >= VersionAt + 4 &&
        readable(qFromBigEndian<quint32>(header.data() + VersionAt)))
        version = qFromBigEndian<quint32>(header.data() + VersionAt);
    return checksum(version, header, text);
}

QByteArray EncodeRecovery(const TRecoveryRecord &record, quint32 version)
{
    const QByteArray header = RecoveryHeader(record, record.Text.size(), version);
    return header + record.Text + RecoveryTrailer(header, record.Text);
}

std::optional<TRecoveryRecord> DecodeRecovery(QByteArrayView bytes, QString *error)
{
    TFieldReader in(bytes);
    if (in.Take(sizeof Magic) != QByteArrayView(Magic, sizeof Magic))
        return refuse(error, bytes.isEmpty()
                                 ? QT_TRANSLATE_NOOP("Journal", "it is empty")
                                 : QT_TRANSLATE_NOOP("Journal", "it is not a recovery file"));
    const quint32 version = in.Number32();
    if (in.Failed())
        return refuse(error, QT_TRANSLATE_NOOP("Journal", "it is truncated"));
    if (!readable(version))
        return refuse(error, QT_TRANSLATE_NOOP("Journal",
                                               "it was written by another version of the program"));
    const qsizetype checksumLength = checksumSize(version);

    // A second reader, confined to the block, so that a wrong length inside it cannot run into the
    // text. If the block is cut short, `in` has failed and the test below refuses the file before
    // `fields` is used.
    TFieldReader fields(in.Bytes(4 * MaxRecoveryName));
    const quint64 textSize = in.Number();
    // A length with its top bit set would turn negative when converted to qsizetype, so it is
    // refused before the text is taken.
    if (in.Failed() || qint64(textSize) < 0 || textSize > quint64(in.Left()))
        return refuse(error, QT_TRANSLATE_NOOP("Journal", "it is truncated"));
    // Has to be worked out before the text is taken: with 1000 bytes in all and 700 left here, the
    // header is the first 300.
    const qsizetype headerSize = bytes.size() - in.Left();
    const QByteArrayView text = in.Take(qsizetype(textSize));
    if (in.Left() < checksumLength)
        return refuse(error, QT_TRANSLATE_NOOP("Journal", "it is truncated"));
    // What remains must be exactly the checksum. For version 5 that is 16 bytes: 15 left counts as
    // truncated, 17 as damaged.
    if (in.Left() > checksumLength || textSize > quint64(MaxRecoveryText))
        return refuse(error, QT_TRANSLATE_NOOP("Journal", "it is damaged"));
    if (in.Take(checksumLength) != checksum(version, bytes.first(headerSize), text))
        return refuse(error, QT_TRANSLATE_NOOP("Journal", "it is damaged"));

    TRecoveryRecord record;
    record.Writer.Boot = fields.Bytes(MaxBootId).toByteArray();
    record.Writer.Process = qint64(fields.Number());
    record.Writer.Started = fields.Number();
    record.Serial = fields.Number();
    record.WrittenMs = qint64(fields.Number());
    record.Path = fields.Bytes(MaxRecoveryName).toByteArray();
    const QByteArrayView caption = fields.Bytes(MaxRecoveryName);
    record.Loaded = fields.Version(version);
    // Before version 3 a record kept no change asked about apart from the file
    // as it was loaded.
    record.Noticed = version >= 3 ? fields.Version(version) : record.Loaded;
    // The view is empty for older versions and when the block has run out. Both give 0 here, as
    // front() needs at least one byte; the second case is refused below through fields.Failed().
    const QByteArrayView encodingField = version >= 5 ? fields.Take(1) : QByteArrayView();
    const quint8 encoding = encodingField.isEmpty() ? 0 : quint8(encodingField.front());
    record.Encoding = TTextEncoding(encoding);
    // A byte-order mark is a character of the caption like any other.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion happens in this assignment, so hasError() tells something only after it.
    // Being stateless, the decoder also counts a sequence cut off at the end as an error.
    record.Caption = utf8(caption);
    // A file that was not there has nothing else to say.
    const auto consistent = [](const TFileVersion &file) {
        return file.Stamp.Size >= -1 &&
               (file.Exists()
                    ? file.Hash.isEmpty() || file.Hash.size() == contentHashSize(file.Stamp.Size)
                    : file == TFileVersion());
    };
    // A matching checksum shows only that the bytes are as they were written, so the values are
    // tested too. Bytes left over in the block are refused, which means that a new field needs a
    // new version number. A path with a zero byte is refused because system calls would end it
    // there.
    if (fields.Failed() || fields.Left() != 0 || !consistent(record.Loaded) ||
        !consistent(record.Noticed) || record.Writer.Boot.isEmpty() || record.Writer.Process <= 0 ||
        record.Path.isEmpty() || record.Path.contains('\0') || utf8.hasError() ||
        encoding > quint8(TTextEncoding::Utf16BE))
        return refuse(error, QT_TRANSLATE_NOOP("Journal", "it is damaged"));
    record.Text = text.toByteArray();
    return record;
}
