// The recent-files entries at the end of the File menu. The entries are the
// only store of the list: each keeps its file's path as its hint.
#include "app/TForm1.h"

#include "platform/MenuItem.h"

#include <QMenu>
#include <QScopeGuard>

void TForm1::MenuDoc()
{
    if (!N2->isVisible())
        N2->setVisible(true);
    const QList<QAction *> items = File1->actions();
    const int first = int(items.indexOf(old11));
    for (int i = int(items.size()) - 1; i > first; --i) {
        auto *entry = static_cast<TMenuItem *>(items[i]);
        const auto *above = static_cast<TMenuItem *>(items[i - 1]);
        QString caption = above->Caption();
        if (caption.size() > 1)
            caption[1] = QChar(u'0' + (i - first + 1));
        entry->SetCaption(caption);
        entry->SetHint(above->Hint());
        entry->setVisible(above->isVisible());
    }
    old11->SetCaption(RecentCaption(1, FileToOpen));
    old11->SetHint(FileToOpen);
    old11->setVisible(true);
    RecentCount = RecentCount >= 4 ? 4 : RecentCount + 1;
}

QString TForm1::RecentCaption(int position, const QString &path)
{
    return QStringLiteral("&%1 ").arg(position) + LiteralCaption(CaptionOf(path));
}

void TForm1::old11Click(QObject *Sender)
{
    const auto *entry = qobject_cast<TMenuItem *>(Sender);
    if (!entry)
        return;
    OpenPath(entry->Hint());
}

// Opens a known path: the command line, a drop, a hand-off, a recent file.
void TForm1::OpenPath(const QString &path)
{
    FileToOpen = path;
    OpenByPath = true;
    const auto clear = qScopeGuard([this] { OpenByPath = false; });
    CreatePage();
}
