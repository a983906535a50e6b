// The recent-files entries at the end of the File menu. The entries are the
// only store of the list: each keeps its file's path as its hint.
#include "app/TForm1.h"

#include "platform/controls/LiteralCaption.h"
#include "platform/controls/MenuItem.h"
#include "system/FileNames.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScopeGuard>

#include <array>

void TForm1::MenuDoc()
{
    if (!N2->isVisible())
        N2->setVisible(true);
    for (int position = MaxRecent; position > 1; --position) {
        TMenuItem *entry = RecentEntry(position);
        const TMenuItem *above = RecentEntry(position - 1);
        QString caption = above->Caption();
        if (caption.size() > 1)
            caption[1] = QChar(u'0' + position);
        entry->SetCaption(caption);
        entry->SetHint(above->Hint());
        entry->SetTip(above->Tip());
        entry->setVisible(above->isVisible());
    }
    old11->SetCaption(RecentCaption(1, FileToOpen));
    old11->SetHint(FileToOpen);
    old11->SetTip(DisplayFileName(FileToOpen));
    old11->setVisible(true);
    RecentCount = RecentCount >= MaxRecent ? MaxRecent : RecentCount + 1;
}

TMenuItem *TForm1::RecentEntry(int position) const
{
    return std::array{old11, old21, old31, old41}.at(position - 1);
}

QString TForm1::RecentCaption(int position, const QString &path)
{
    // A long name is cut in its middle, as on the tabs, so that the menu
    // keeps a sensible width; the entry's tip shows the whole path.
    constexpr int Characters = 50;
    const QFontMetrics metrics(QApplication::font("QMenu"));
    const QString name = metrics.elidedText(CaptionOf(path), Qt::ElideMiddle,
                                            Characters * metrics.averageCharWidth());
    return QStringLiteral("&%1 ").arg(position) + LiteralCaption(name);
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
