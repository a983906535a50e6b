#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file atomically, as QSaveFile does, but on the path's own
// bytes (QSaveFile would turn a name that is not UTF-8 into another one):
// the new contents go to a new file in the same directory, which is flushed
// to disk and renamed over the old one, so that a failed or interrupted
// write leaves the old file as it was. A symbolic link stays a link and its
// target is written; the file keeps its mode bits, and a new one gets the
// usual mode (0666 less the umask).
class TSaveFile
{
public:
    explicit TSaveFile(const QString &path) : m_path(path) {}
    ~TSaveFile();
    TSaveFile(const TSaveFile &) = delete;
    TSaveFile &operator=(const TSaveFile &) = delete;

    // Each returns false, with the system's reason in ErrorString, when it
    // fails; the old file is then untouched and the new one removed.
    bool Open();
    // Writes all of `bytes`.
    bool Write(QByteArrayView bytes);
    // Flushes the new file to disk and puts it in the old one's place.
    bool Commit();

    QString ErrorString() const { return m_error; }

private:
    bool fail(const QString &reason);
    void discard();

    QString m_path;
    QByteArray m_target;    // the file replaced, a link's target resolved
    QByteArray m_temporary; // the new file while it is written
    int m_fd = -1;
    int m_mode = -1; // the old file's mode bits; -1 for a new file
    QString m_error;
};
