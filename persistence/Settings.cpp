// Reading the settings file at start and writing it at exit.
#include "app/TForm1.h"

#include "persistence/SettingsFile.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/window/Exceptions.h"
#include "system/FileIO.h"
#include "system/FileNames.h"

#include <QFile>

#include <filesystem>

void TForm1::ReadLog()
{
    const QString path = SettingsFilePath();
    QFile file;
    QString unreadable;
    // A file that is missing or unreadable, a directory, a FIFO or a device
    // counts as absent; none of them holds up the start.
    if (OpenRegularFile(file, path, &unreadable)) {
        QList<QByteArray> lines;
        const bool complete = ReadSettings(file, lines);
        if (lines[0] == "1")
            CheckBox1->SetChecked(true);
        if (lines[1] == "1")
            CheckBox2->SetChecked(true);
        RecentCount = 0;
        for (int k = 1; k <= MaxRecent; ++k) {
            const QString recent = DecodeFileName(lines[k + 1]);
            if (recent.isEmpty())
                continue;
            TMenuItem *entry = RecentEntry(k);
            entry->SetCaption(RecentCaption(k, recent));
            entry->SetHint(recent);
            entry->SetTip(DisplayFileName(recent));
            entry->setVisible(true);
            ++RecentCount;
        }
        if (!complete)
            throw EInOutError(
                tr("Cannot read %1\n%2").arg(DisplayFileName(path), file.errorString()));
    }
    if (RecentCount > 0)
        N2->setVisible(true);
}

void TForm1::WriteLog()
{
    QStringList recent;
    for (int position = 1; position <= RecentCount; ++position)
        recent.append(RecentEntry(position)->Hint());
    const QByteArray bytes = FormatSettings(CheckBox1->Checked(), CheckBox2->Checked(), recent);

    const QString path = SettingsFilePath();
    std::error_code ignored; // a folder that cannot be made fails the save below
    std::filesystem::create_directories(EncodeFileName(SplitPath(path).first).toStdString(),
                                        ignored);
    QString error;
    if (!WriteFileContents(path, bytes, &error))
        throw EInOutError(tr("Cannot write %1\n%2").arg(DisplayFileName(path), error));
}
