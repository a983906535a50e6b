#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Which copy of the program wrote something: its process, told apart from a
// later process with the same number by the boot it ran in and the time it
// started.
struct TCopyId
{
    QByteArray Boot;     // the kernel's boot id
    qint64 Process = 0;  // process id
    quint64 Started = 0; // start time, in clock ticks after boot
    bool operator==(const TCopyId &) const = default;

    // The copy that is running this code.
    static TCopyId Current();
    // True while that process still runs.
    bool IsRunning() const;
    // The copy's part of a file name: "<boot>-<process>-<start>", the boot
    // id shortened to its first eight characters.
    QString Tag() const;
    // True when the copy of a tag that Tag() made may still be running.
    static bool TagIsRunning(QStringView tag);
};

// The longest boot id a copy's id holds.
inline constexpr qsizetype MaxBootId = 64;
