#pragma once

#include "services/RecoveryRecord.h"
#include "system/FileDescriptor.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A recovery file found in the directory: its record, or why it cannot be
// read.
struct TRecoveryFile
{
    QString Name;
    std::optional<TRecoveryRecord> Record;
    QString Problem;
};

// The recovery files in the directory when a copy starts: those of copies
// that no longer run are offered back.
class TLeftBehind
{
public:
    // The recovery directory when there is one. Null, with the reason in
    // `error`, when it cannot be used; null with `error` left empty when
    // there is none.
    static std::unique_ptr<TLeftBehind> Open(QString *error);
    ~TLeftBehind();
    TLeftBehind(const TLeftBehind &) = delete;
    TLeftBehind &operator=(const TLeftBehind &) = delete;

    QString PathOf(const QString &name) const { return m_directory + QLatin1Char('/') + name; }
    // Held while the files are offered, so that two copies never offer the
    // same files; false when another copy holds it.
    bool Claim();
    // The recovery files of copies that no longer run, oldest copy first
    // and each copy's in opening order, with the files that cannot be read.
    // Half-written files of such copies are removed.
    QList<TRecoveryFile> Files();
    // The name a file that cannot be read is set aside under.
    static QString AsideName(const QString &name);
    // Renames a file that cannot be read to its AsideName, so that it is
    // not told of again; false, with the reason in `error`, when it stays.
    bool SetAside(const QString &name, QString *error);

private:
    TLeftBehind(QString directory, TFileDescriptor fd)
        : m_directory(std::move(directory)), m_fd(std::move(fd))
    {
    }
    QString m_directory;
    TFileDescriptor m_fd;
    TFileDescriptor m_claim;
};
