#pragma once

#include <QByteArrayView>

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there
// starts none (a stray continuation byte, an overlong form, a surrogate,
// a sequence cut short).
qsizetype Utf8SequenceAt(QByteArrayView bytes, qsizetype at);
