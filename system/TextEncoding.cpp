#include "system/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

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

// True when every high surrogate of the UTF-16 `units` is followed by a low
// one and every low one follows a high one: Qt's decoder lets a lone one
// through, and it would not come back from UTF-8.
bool surrogatesPaired(QByteArrayView units, TTextEncoding encoding)
{
    bool high = false;
    for (qsizetype at = 0; at < units.size(); at += 2) {
        const char16_t unit = encoding == TTextEncoding::Utf16LE
                                  ? qFromLittleEndian<char16_t>(units.data() + at)
                                  : qFromBigEndian<char16_t>(units.data() + at);
        if (QChar::isLowSurrogate(unit) != high)
            return false;
        high = QChar::isHighSurrogate(unit);
    }
    return !high;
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

std::optional<QByteArray> DecodeText(QByteArrayView bytes, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::Bytes)
        return bytes.toByteArray();
    if (!bytes.startsWith(markOf(encoding)) || bytes.size() % 2 != 0)
        return std::nullopt;
    const QByteArrayView units = bytes.sliced(2);
    if (!surrogatesPaired(units, encoding))
        return std::nullopt;
    // A second mark is a character of the text (a zero-width no-break
    // space), kept as one.
    QStringDecoder decoder(converterOf(encoding), QStringConverter::Flag::ConvertInitialBom);
    const QByteArray text = QString(decoder(units)).toUtf8();
    if (decoder.hasError() || EncodeText(text, encoding) != bytes)
        return std::nullopt;
    return text;
}

std::optional<QByteArray> EncodeText(QByteArrayView text, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::Bytes)
        return text.toByteArray();
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString characters = utf8(text);
    if (utf8.hasError())
        return std::nullopt;
    QStringEncoder encoder(converterOf(encoding));
    return markOf(encoding).toByteArray() + QByteArray(encoder(characters));
}
