// Helper of the tests.
//
//   savehelper PATH SIZE
//     fills an editor with SIZE megabytes of lines and saves them to PATH,
//     saying "saving" just before, so that a test can kill it in the middle
//     of the write;
//   savehelper --as UID GID[,GID...] PATH TEXT
//     takes that user and those groups (the first is the primary one) when
//     run as root, then writes TEXT to PATH as a save does and says "saved",
//     or why not;
//   savehelper --available-memory
//     says how many bytes of memory the program counts as left to it;
//   savehelper --killed-at bytes:N|cut|sync PATH
//     saves the text on its standard input to PATH as the editor does, and
//     is killed (SIGKILL) in the middle of writing the file itself: once N
//     bytes of it are written, when it is to be cut to its new length, or
//     when it is to be flushed to disk.
#include "editor/RichEdit.h"
#include "system/AvailableMemory.h"
#include "system/FileIO.h"
#include "system/FileNames.h"

#include <QApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Where a save is killed: the file (as its device and inode say) and the
// moment in its writing.
struct TKillPoint
{
    enum TMoment
    {
        AfterBytes,
        AtCut,
        AtSync
    };
    bool Armed = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    TMoment At = AfterBytes;
    long long Bytes = 0;
    long long Written = 0;
} killPoint;

bool isTarget(int fd)
{
    struct stat info = {};
    return killPoint.Armed && fstat(fd, &info) == 0 && info.st_dev == killPoint.Device &&
           info.st_ino == killPoint.Inode;
}

[[noreturn]] void killed()
{
    raise(SIGKILL);
    _exit(3);
}

} // namespace

// The program's own calls of these reach the ones below, which let every
// write through unless it is the moment to die.
extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    if (isTarget(fd) && killPoint.At == TKillPoint::AfterBytes) {
        const long long room = killPoint.Bytes - killPoint.Written;
        if (static_cast<long long>(count) > room) {
            if (room > 0 && syscall(SYS_pwrite64, fd, buffer, size_t(room), offset) != room)
                _exit(3);
            killed();
        }
    }
    const auto written = ssize_t(syscall(SYS_pwrite64, fd, buffer, count, offset));
    if (written > 0 && isTarget(fd))
        killPoint.Written += written;
    return written;
}

extern "C" int ftruncate(int fd, off_t length)
{
    if (isTarget(fd) && killPoint.At == TKillPoint::AtCut)
        killed();
    return int(syscall(SYS_ftruncate, fd, length));
}

extern "C" int fsync(int fd)
{
    if (isTarget(fd) && killPoint.At == TKillPoint::AtSync)
        killed();
    return int(syscall(SYS_fsync, fd));
}

namespace {

int killedSave(const char *moment, const char *path)
{
    const QByteArray at(moment);
    if (at == "cut")
        killPoint.At = TKillPoint::AtCut;
    else if (at == "sync")
        killPoint.At = TKillPoint::AtSync;
    else if (at.startsWith("bytes:"))
        killPoint.Bytes = at.mid(6).toLongLong();
    else
        return 2;
    struct stat info = {};
    if (stat(path, &info) != 0) {
        std::perror("savehelper");
        return 2;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    TRichEdit editor;
    editor.SetBytes(in.readAll());
    killPoint.Device = info.st_dev;
    killPoint.Inode = info.st_ino;
    killPoint.Armed = true;
    editor.Lines.SaveToFile(DecodeFileName(path));
    std::puts("saved");
    return 0;
}

int saveAs(const char *user, const char *groups, const char *path, const char *text)
{
    std::vector<gid_t> ids;
    for (const QByteArray &group : QByteArray(groups).split(','))
        ids.push_back(gid_t(group.toUInt()));
    if (geteuid() == 0 && (setgroups(ids.size(), ids.data()) != 0 || setgid(ids[0]) != 0 ||
                           setuid(uid_t(QByteArray(user).toUInt())) != 0)) {
        std::perror("savehelper: cannot take the user");
        return 2;
    }
    QString error;
    if (!WriteFileContents(DecodeFileName(path), QByteArray(text), &error)) {
        std::printf("%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::puts("saved");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && QByteArray(argv[1]) == "--available-memory") {
        std::printf("%lld\n", static_cast<long long>(AvailableMemory()));
        return 0;
    }
    if (argc == 6 && QByteArray(argv[1]) == "--as")
        return saveAs(argv[2], argv[3], argv[4], argv[5]);
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--killed-at")
        return killedSave(argv[2], argv[3]);
    if (argc != 3)
        return 2;
    TRichEdit editor;
    const QByteArray line = "a line of the document to save\n";
    editor.SetBytes(line.repeated((QByteArray(argv[2]).toLongLong() << 20) / line.size()));
    std::puts("saving");
    std::fflush(stdout);
    editor.Lines.SaveToFile(DecodeFileName(argv[1]));
    std::puts("saved");
    return 0;
}
