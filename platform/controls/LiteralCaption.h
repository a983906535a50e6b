#pragma once

#include <QString>

// `text` as a caption that shows it as it stands: each "&" doubled, so that
// none of them marks a mnemonic.
inline QString LiteralCaption(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
