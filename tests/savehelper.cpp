// Helper of tst_reliability: fills an editor with SIZE megabytes and saves
// of lines to PATH, saying "saving" just before, so that the test can kill it
// in the middle of the write.
#include "platform/FileNames.h"
#include "platform/RichEdit.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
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
