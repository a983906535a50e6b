#pragma once

#include <QString>

// The recovery directory's name in the private state directory, and the
// names of its files: "<the copy's tag>-<serial>.recovery"; while one is
// written, a hidden name of its own that ends in ".tmp".
inline constexpr char RecoveryDirectoryName[] = "recovery";
inline const QString RecoverySuffix = QStringLiteral(".recovery");
inline const QString HalfWrittenSuffix = QStringLiteral(".tmp");
