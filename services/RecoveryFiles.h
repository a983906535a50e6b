#pragma once

#include <QString>

// The recovery directory's name in the private state directory, and the
// names of its files: "<the copy's tag>-<serial>.recovery", with ".tmp"
// after that while one is written.
inline constexpr char RecoveryDirectoryName[] = "recovery";
inline const QString RecoverySuffix = QStringLiteral(".recovery");
inline const QString HalfWrittenSuffix = QStringLiteral(".tmp");
