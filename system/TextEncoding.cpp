#include "system/TextEncoding.h"

#include <QStringEncoder>
#include <QUtf8StringView>
#include <QtEndian>

#include <cstring>

namespace {

QStringConverter::Encoding converterOf(TTextEncoding encoding)
{
    return encoding == TTextEncoding::Utf16LE ? QStringConverter::Utf16LE
                                              : QStringConverter::Utf16BE;
}

QByteArrayView markOf(TTextEncoding encoding)
{
    return encoding == TTextEncoding::Utf16LE ? QByteArrayView("\xFF\xFE", 2)
                                              : QByteArrayView("\xFE\xFF", 2);
}

// UTF-16 is decoded in pieces of this many units, UTF-8 in pieces of this
// many bytes.
constexpr qsizetype PieceUnits = 256 << 10;

char16_t unitAt(QByteArrayView units, qsizetype at, TTextEncoding encoding)
{
    return encoding == TTextEncoding::Utf16LE ? qFromLittleEndian<char16_t>(units.data() + at)
                                              : qFromBigEndian<char16_t>(units.data() + at);
}

} // namespace

QString EncodingName(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Bytes:
        break;
    case TTextEncoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case TTextEncoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    }
    return {};
}

TTextEncoding MarkedEncoding(QByteArrayView head)
{
    if (head.startsWith(markOf(TTextEncoding::Utf16LE)))
        return TTextEncoding::Utf16LE;
    if (head.startsWith(markOf(TTextEncoding::Utf16BE)))
        return TTextEncoding::Utf16BE;
    return TTextEncoding::Bytes;
}

std::optional<qint64> DecodedSize(QByteArrayView bytes, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::Bytes)
        return bytes.size();
    if (!bytes.startsWith(markOf(encoding)) || bytes.size() % 2 != 0)
        return std::nullopt;
    // Qt's decoder lets a lone surrogate through, and it would not come
    // back from UTF-8: every high one must be followed by a low one, and
    // every low one follow a high one.
    const QByteArrayView units = bytes.sliced(2);
    qint64 size = 0;
    for (qsizetype at = 0; at < units.size(); at += 2) {
        const char16_t unit = unitAt(units, at, encoding);
        if (QChar::isLowSurrogate(unit))
            return std::nullopt;
        if (QChar::isHighSurrogate(unit)) {
            at += 2;
            if (at == units.size() || !QChar::isLowSurrogate(unitAt(units, at, encoding)))
                return std::nullopt;
            size += 4;
        } else {
            size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
    }
    return size;
}

TDecodedText::TDecodedText(QByteArrayView bytes, TTextEncoding encoding)
    : m_units(bytes.sliced(2)),
      // A second mark is a character of the text (a zero-width no-break
      // space), kept as one.
      m_decoder(converterOf(encoding), QStringConverter::Flag::ConvertInitialBom)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TDecodedText::readData(char *data, qint64 maxSize)
{
    // A surrogate pair split between two pieces is decoded with the second.
    while (m_given == m_piece.size() && !m_units.isEmpty()) {
        const QByteArrayView next = m_units.first(qMin(m_units.size(), PieceUnits * 2));
        m_units = m_units.sliced(next.size());
        m_piece = QString(m_decoder(next)).toUtf8();
        m_given = 0;
    }
    const qint64 size = qMin(maxSize, qint64(m_piece.size() - m_given));
    std::memcpy(data, m_piece.constData() + m_given, size_t(size));
    m_given += qsizetype(size);
    return size;
}

std::optional<QByteArray> EncodeText(QByteArrayView text, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::Bytes)
        return text.toByteArray();
    // Checked whole first: a decoder takes a character cut short at the end
    // for one whose rest is still to come, and says nothing.
    if (!QUtf8StringView(text).isValidUtf8())
        return std::nullopt;
    // One unit for each character, two for one beyond the first plane.
    qsizetype units = 0;
    for (const char byte : text) {
        if ((uchar(byte) & 0xC0) != 0x80)
            units += uchar(byte) >= 0xF0 ? 2 : 1;
    }
    QByteArray bytes;
    bytes.reserve(2 + 2 * units);
    bytes.append(markOf(encoding));
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QStringEncoder encoder(converterOf(encoding));
    for (qsizetype at = 0; at < text.size(); at += PieceUnits) {
        const QString piece = utf8(text.sliced(at, qMin(PieceUnits, text.size() - at)));
        bytes.append(QByteArray(encoder(piece)));
    }
    if (utf8.hasError())
        return std::nullopt;
    return bytes;
}
