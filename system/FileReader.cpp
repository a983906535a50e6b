#include "system/FileReader.h"

#include "system/FileNames.h"
#include "system/Log.h"
#include "system/SystemError.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool TFileReader::Open(const QString &path, qint64 limit, QString *error)
{
    QString why;
    struct stat info = {};
    const bool opened = OpenRegularFile(m_file, path, &why);
    if (opened && fstat(m_file.handle(), &info) != 0)
        why = SystemError(errno);
    else if (opened && info.st_size > limit)
        why = QCoreApplication::translate(
                  "Files", "The file is too large: %1 MB, and at most %2 MB can be opened here.")
                  .arg(info.st_size >> 20)
                  .arg(limit >> 20);
    if (!why.isEmpty()) {
        m_file.close();
        if (error)
            *error = why;
        return false;
    }
    m_stamp = StampOf(info);
    m_left = info.st_size;
    // A file without a size may never end (/proc/self/pagemap) or wait for
    // bytes to come (/proc/kmsg): it is read without waiting, and only so far.
    m_sizeless = info.st_size == 0;
    if (m_sizeless) {
        m_left = qMin(limit, PseudoFileLimit);
        if (fcntl(m_file.handle(), F_SETFL, fcntl(m_file.handle(), F_GETFL) | O_NONBLOCK) != 0)
            qCWarning(TovikLog, "%s read with waiting: %s", qUtf8Printable(DisplayFileName(path)),
                      qUtf8Printable(SystemError()));
    }
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool TFileReader::ChangedSinceOpened() const
{
    struct stat info = {};
    if (fstat(m_file.handle(), &info) != 0)
        return true;
    const TFileStamp now = StampOf(info);
    return now.Size != m_stamp.Size || now.ModifiedNs != m_stamp.ModifiedNs;
}

qint64 TFileReader::readData(char *data, qint64 maxSize)
{
    if (m_sizeless) {
        ssize_t got;
        while ((got = ::read(m_file.handle(), data, size_t(qMin(maxSize, m_left)))) < 0 &&
               errno == EINTR) {
        }
        // No bytes now: what there was is read.
        if (got < 0 && errno == EAGAIN)
            got = 0;
        if (got < 0) {
            m_readError = SystemError(errno);
            setErrorString(m_readError);
            return -1;
        }
        m_left = got > 0 ? m_left - got : 0;
        // Whether more would come; some of these files are read only in
        // whole records (pagemap in 8 bytes).
        char more[64];
        if (got > 0 && m_left == 0)
            m_cutShort = ::read(m_file.handle(), more, sizeof more) > 0;
        return got;
    }
    const qint64 got = m_file.read(data, qMin(maxSize, m_left));
    if (got < 0) {
        m_readError = m_file.errorString();
        setErrorString(m_readError);
        return -1;
    }
    // Nothing more once the bytes the file had at opening are read, or at
    // its end should it have shrunk meanwhile.
    m_left = got > 0 ? m_left - got : 0;
    return got;
}
