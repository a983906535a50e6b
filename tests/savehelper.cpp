// Helper of the tests.
//
//   savehelper PATH SIZE
//     fills an editor with SIZE megabytes of lines and saves them to PATH,
//     saying "saving" just before, so that a test can kill it in the middle
//     of the write;
//   savehelper --as UID GID[,GID...] PATH TEXT
//     takes that user and those groups (the first is the primary one) when
//     run as root, then writes TEXT to PATH as a save does and says "saved",
//     or why not.
#include "editor/RichEdit.h"
#include "system/FileIO.h"
#include "system/FileNames.h"

#include <QApplication>

#include <cstdio>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace {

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
    TFileError error;
    if (!WriteFileContents(DecodeFileName(path), QByteArray(text), &error)) {
        std::printf("%s\n", error.Reason.toLocal8Bit().constData());
        return 1;
    }
    std::puts("saved");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 6 && QByteArray(argv[1]) == "--as")
        return saveAs(argv[2], argv[3], argv[4], argv[5]);
    QApplication app(argc, argv);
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
