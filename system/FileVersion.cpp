#include "system/FileVersion.h"

#include "system/FileReader.h"

#include <QCryptographicHash>

#include <limits>
#include <variant>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// A hash of a file's bytes, given in pieces; its kind is chosen by the
// number of bytes there are in all.
class TContentHasher
{
public:
    explicit TContentHasher(qint64 size)
    {
        if (size <= SmallFile) {
            m_hash.emplace<QCryptographicHash>(QCryptographicHash::Blake2b_256);
        } else {
            XXH3_128bits_reset(&m_hash.emplace<XXH3_state_t>());
        }
    }
    void Add(QByteArrayView bytes)
    {
        if (auto *small = std::get_if<QCryptographicHash>(&m_hash))
            small->addData(bytes);
        else
            XXH3_128bits_update(&std::get<XXH3_state_t>(m_hash), bytes.data(),
                                size_t(bytes.size()));
    }
    QByteArray Result()
    {
        if (auto *small = std::get_if<QCryptographicHash>(&m_hash))
            return small->result();
        XXH128_canonical_t sum;
        XXH128_canonicalFromHash(&sum, XXH3_128bits_digest(&std::get<XXH3_state_t>(m_hash)));
        return QByteArray(reinterpret_cast<const char *>(sum.digest), sizeof sum.digest);
    }

private:
    std::variant<std::monostate, QCryptographicHash, XXH3_state_t> m_hash;
};

// The version of the file at `path` as its bytes are read now; without a
// hash when they cannot be read whole.
TFileVersion readVersion(const QString &path, const TFileStamp &now)
{
    TFileReader reader;
    if (!reader.Open(path, std::numeric_limits<qint64>::max(), nullptr))
        return {now, {}};
    TContentHasher hash(reader.Size());
    constexpr qint64 Chunk = 1 << 20;
    qint64 read = 0;
    for (QByteArray piece; !(piece = reader.read(Chunk)).isEmpty();) {
        hash.Add(piece);
        read += piece.size();
    }
    if (!reader.ReadError().isEmpty() || read != reader.Size())
        return {reader.Stamp(), {}};
    return {reader.Stamp(), hash.Result()};
}

} // namespace

QByteArray ContentHash(QByteArrayView bytes)
{
    TContentHasher hash(bytes.size());
    hash.Add(bytes);
    return hash.Result();
}

TFileVersion VersionOf(const TFileStamp &stamp, QByteArrayView bytes)
{
    TFileVersion version{stamp, {}};
    if (stamp.Size >= 0 && stamp.Size == bytes.size())
        version.Hash = ContentHash(bytes);
    return version;
}

TFileVersion CurrentVersion(const QString &path, const TFileVersion &known, bool rehash)
{
    TFileVersion now{FileStamp(path), {}};
    if (!now.Exists())
        return now;
    // The change time cannot be put back, but a rewrite within one tick of
    // the clock, or through a shared mapping, leaves it: only the bytes are
    // sure, and are read where that is asked for.
    if (now.Stamp == known.Stamp && !known.Hash.isEmpty() && !rehash) {
        now.Hash = known.Hash;
        return now;
    }
    if (now.Stamp.Size > SmallFile && known.Exists() && now.Stamp.Size != known.Stamp.Size)
        return now;
    // Not a regular file, or unreadable: told apart by its stamp alone.
    return readVersion(path, now.Stamp);
}

bool SameContent(const TFileVersion &a, const TFileVersion &b)
{
    if (a.Exists() != b.Exists())
        return false;
    if (!a.Exists())
        return true;
    if (a.Stamp.Size != b.Stamp.Size)
        return false;
    if (!a.Hash.isEmpty() && !b.Hash.isEmpty())
        return a.Hash == b.Hash;
    return SameSizeAndTime(a.Stamp, b.Stamp);
}
