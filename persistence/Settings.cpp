// Reading the settings file at start and writing it at exit.
#include "app/TForm1.h"

#include "persistence/SettingsFile.h"
#include "platform/CheckBox.h"
#include "platform/FileNames.h"
#include "platform/MenuItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>

void TForm1::ReadLog()
{
    QFile file(SettingsFilePath());
    // A file that is missing, unreadable or a directory counts as absent.
    if (!QFileInfo(file).isDir() && file.open(QIODevice::ReadOnly)) {
        QList<QByteArray> lines;
        const bool complete = ReadSettings(file, lines);
        if (lines[0] == "1")
            CheckBox1->SetChecked(true);
        if (lines[1] == "1")
            CheckBox2->SetChecked(true);
        RecentCount = 0;
        const QList<QAction *> items = File1->actions();
        for (int k = 1; k <= 4; ++k) {
            const QString path = QFile::decodeName(lines[k + 1]);
            if (path.isEmpty())
                continue;
            auto *entry = static_cast<TMenuItem *>(items[8 + k]);
            entry->SetCaption(QStringLiteral("&%1 ").arg(k) + ExtractFileName(path));
            entry->SetHint(path);
            entry->setVisible(true);
            ++RecentCount;
        }
        if (!complete)
            throw EInOutError(
                QStringLiteral("Cannot read %1\n%2").arg(file.fileName(), file.errorString()));
    }
    if (RecentCount > 0)
        N2->setVisible(true);
}

void TForm1::WriteLog()
{
    QStringList recent;
    const QList<QAction *> items = File1->actions();
    const int first = int(items.indexOf(old11));
    for (int position = 1; position <= RecentCount; ++position)
        recent.append(static_cast<TMenuItem *>(items[first + position - 1])->Hint());
    const QByteArray bytes = FormatSettings(CheckBox1->Checked(), CheckBox2->Checked(), recent);

    const QString path = SettingsFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size() || !file.commit())
        throw EInOutError(QStringLiteral("Cannot write %1\n%2").arg(path, file.errorString()));
}
