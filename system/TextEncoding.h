#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringDecoder>

#include <optional>

// How a document's text is kept in its file. The editor shows text as
// UTF-8; a file of bytes is kept as those very bytes, UTF-8 or not. A file
// that begins with a UTF-16 byte-order mark and decodes cleanly is shown as
// its characters and written back in its byte order, its mark first.
enum class TTextEncoding : quint8
{
    Bytes,
    Utf16LE,
    Utf16BE,
};

// The name a document's encoding is shown by: empty for bytes, which are
// shown as UTF-8; "UTF-16LE" or "UTF-16BE".
QString EncodingName(TTextEncoding encoding);

// The encoding that the byte-order mark at the start of `head` (a file's
// first bytes) names; Bytes when there is none.
TTextEncoding MarkedEncoding(QByteArrayView head);

// The size as UTF-8 of the text of a file in `encoding` that holds `bytes`;
// none unless they decode cleanly: the mark first, an even length,
// surrogates in pairs. Such bytes and their text convert into each other
// exactly.
std::optional<qint64> DecodedSize(QByteArrayView bytes, TTextEncoding encoding);

// The text, as UTF-8 without the mark, of `bytes` in `encoding` that
// DecodedSize found clean, read in pieces: no whole copy of it is made but
// the reader's. The bytes must outlive the device.
class TDecodedText : public QIODevice
{
public:
    TDecodedText(QByteArrayView bytes, TTextEncoding encoding);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArrayView m_units;
    QStringDecoder m_decoder;
    QByteArray m_piece;
    qsizetype m_given = 0;
};

// The bytes of a file in `encoding` that holds `text` (UTF-8), mark
// included; none when `text` is not all UTF-8, which UTF-16 cannot hold.
std::optional<QByteArray> EncodeText(QByteArrayView text, TTextEncoding encoding);
