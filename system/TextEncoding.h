#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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

// The text, as UTF-8 without the mark, of a file in `encoding` that holds
// `bytes`; none unless they decode cleanly (an even length, surrogates in
// pairs) and encode back to exactly themselves.
std::optional<QByteArray> DecodeText(QByteArrayView bytes, TTextEncoding encoding);

// The bytes of a file in `encoding` that holds `text` (UTF-8), mark
// included; none when `text` is not UTF-8, which UTF-16 cannot hold.
std::optional<QByteArray> EncodeText(QByteArrayView text, TTextEncoding encoding);
