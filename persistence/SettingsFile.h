#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// The settings file "tovik.cfg": CR LF lines, line 1 the word-wrap switch,
// line 2 the print-dialog switch ("1" on), lines 3 to 6 the recent files,
// most recent first.

// The path of the settings file: $XDG_CONFIG_HOME/tovik/tovik.cfg, by
// default ~/.config/tovik/tovik.cfg.
QString SettingsFilePath();

inline constexpr int SettingsLines = 6;

// The first six lines of `bytes` by the reading rules: a line ends at CR (an
// LF right after it belongs to the line end, any other LF is an ordinary
// character); a Ctrl+Z byte ends the file; a line beyond the end is empty.
QList<QByteArray> ParseSettings(const QByteArray &bytes);

// The same, read from `device` in pieces: it reads only as far as the end
// of line 6, and holds no more than `lineLimit` bytes of a line, whatever
// its length: the rest of a longer line is skipped up to its CR, and the
// lines after it are read as usual. Returns false, with what was read so
// far, on a read error.
bool ReadSettings(QIODevice &device, QList<QByteArray> &lines, qsizetype lineLimit = 1 << 20);

// The file's bytes for the two switches and the recent files, each path as
// its bytes. A path that holds CR or Ctrl+Z is left out: it would end its
// line or the file (an LF can stand in a line).
QByteArray FormatSettings(bool wordWrap, bool printDialog, const QStringList &recentFiles);
