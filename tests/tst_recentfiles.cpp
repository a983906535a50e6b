// The four recent-files entries of the File menu.
#include "support/FormFixture.h"

#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"

#include <QAccessible>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

class TestRecentFiles : public QObject
{
    Q_OBJECT
private slots:
    void fifthFileDropsTheOldest();
    void reopenedFileStandsTwice();
    void entryOfOpenDocumentChangesNothing();
    void entryOfDeletedFileStays();
    void newDocumentLeavesListAlone();
    void ampersandIsNoMnemonic();
    void longNameCutInItsMiddle_data();
    void longNameCutInItsMiddle();

private:
    static QStringList captions(const FormFixture &f);
    static QStringList hints(const FormFixture &f);
};

// A hidden entry gives an empty string, so the list keeps four places and a caption's index tells
// which entry it came from.
QStringList TestRecentFiles::captions(const FormFixture &f)
{
    QStringList list;
    for (TMenuItem *entry : {f.form->old11, f.form->old21, f.form->old31, f.form->old41})
        list.append(entry->isVisible() ? entry->Caption() : QString());
    return list;
}

// Unlike captions(), this does not look at visibility, so it reads the hint of a hidden entry too.
QStringList TestRecentFiles::hints(const FormFixture &f)
{
    QStringList list;
    for (TMenuItem *entry : {f.form->old11, f.form->old21, f.form->old31, f.form->old41})
        list.append(entry->Hint());
    return list;
}

void TestRecentFiles::fifthFileDropsTheOldest()
{
    FormFixture f;
    QVERIFY(!f.form->N2->isVisible());
    f.Open(f.File(QStringLiteral("a.txt")));
    QVERIFY(f.form->N2->isVisible());
    QCOMPARE(captions(f), QStringList({"&1 a.txt", "", "", ""}));
    QCOMPARE(f.RecentCount(), 1);
    // Opened one after the other, each file goes in at the top and pushes the rest down, so
    // "e.txt" ends first and "a.txt" falls off the end.
    for (const char *name : {"b.txt", "c.txt", "d.txt", "e.txt"})
        f.Open(f.File(QLatin1String(name)));
    QCOMPARE(captions(f), QStringList({"&1 e.txt", "&2 d.txt", "&3 c.txt", "&4 b.txt"}));
    QCOMPARE(hints(f),
             QStringList({f.Path("e.txt"), f.Path("d.txt"), f.Path("c.txt"), f.Path("b.txt")}));
    QCOMPARE(f.RecentCount(), 4);
    // The entries stay the last four items of the File menu.
    QCOMPARE(f.form->File1->actions().last(), f.form->old41);
}

void TestRecentFiles::reopenedFileStandsTwice()
{
    FormFixture f;
    const QString a = f.File(QStringLiteral("a.txt"));
    f.Open(a);
    f.Open(f.File(QStringLiteral("b.txt")));
    QCOMPARE(captions(f), QStringList({"&1 b.txt", "&2 a.txt", "", ""}));
    // Close a.txt (slot 0), then pick its entry at position 2.
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    // The document has to be closed first: picking the entry of an open one changes nothing, as
    // the next test shows.
    f.form->Close1->trigger();
    f.form->old21->trigger();
    QCOMPARE(f.DocCount(), 2);
    // Closing left b.txt alone in slot 0, so the reopened file comes after it in slot 1.
    QCOMPARE(f.Sheet(1)->Hint(), a);
    // The new entry goes on top and the older one for the same path is not taken out, so the count
    // rises from 2 to 3.
    QCOMPARE(captions(f), QStringList({"&1 a.txt", "&2 b.txt", "&3 a.txt", ""}));
    QCOMPARE(f.RecentCount(), 3);
    QCOMPARE(f.NewFault(), QString());
}

void TestRecentFiles::entryOfOpenDocumentChangesNothing()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt")));
    f.Open(f.File(QStringLiteral("b.txt")));
    f.form->old21->trigger();
    QCOMPARE(f.DocCount(), 2);
    // b.txt was opened last and is in slot 1. Picking a.txt does not even bring its page to the
    // front.
    QCOMPARE(f.ActiveSlot(), 1);
    QCOMPARE(captions(f), QStringList({"&1 b.txt", "&2 a.txt", "", ""}));
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestRecentFiles::entryOfDeletedFileStays()
{
    FormFixture f;
    const QString a = f.File(QStringLiteral("a.txt"));
    f.Open(a);
    f.form->Close1->trigger();
    // Removed only after its document is closed, so that the pick has to go to the disk for it.
    QVERIFY(QFile::remove(a));
    f.form->old11->trigger();
    QCOMPARE(f.ui.Texts(),
             QStringList{QStringLiteral("File ") + a + QStringLiteral(" not found.")});
    // A failed open neither drops the entry nor adds a second one.
    QCOMPARE(captions(f), QStringList({"&1 a.txt", "", "", ""}));
    QCOMPARE(f.DocCount(), 0);
    QCOMPARE(f.NewFault(), QString());
}

void TestRecentFiles::newDocumentLeavesListAlone()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt")));
    f.New();
    QCOMPARE(captions(f), QStringList({"&1 a.txt", "", "", ""}));
    QCOMPARE(f.RecentCount(), 1);
}

// Only the entry's own "&1 " marks a mnemonic: a "&" of the file name shows
// as it stands, also once the entry has moved down.
void TestRecentFiles::ampersandIsNoMnemonic()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("R&D plan.txt")));
    // In menu text a single "&" marks the mnemonic, so the one in the name has to be doubled to
    // show.
    QCOMPARE(captions(f), QStringList({"&1 R&&D plan.txt", "", "", ""}));
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(f.form->File1);
    // The menu's accessible children are looked up by the position of their action, and the name
    // read there is the text as a user meets it, with the markers resolved.
    QAccessibleInterface *entry = menu->child(int(f.form->File1->actions().indexOf(f.form->old11)));
    QCOMPARE(entry->text(QAccessible::Name), QStringLiteral("1 R&D plan.txt"));
    f.Open(f.File(QStringLiteral("b.txt")));
    // Moving down changes the digit only; the "&&" is not doubled once more. The hint holds the
    // plain path, which is what gets opened.
    QCOMPARE(captions(f), QStringList({"&1 b.txt", "&2 R&&D plan.txt", "", ""}));
    QCOMPARE(f.form->old21->Hint(), f.Path(QStringLiteral("R&D plan.txt")));
}

void TestRecentFiles::longNameCutInItsMiddle_data()
{
    // An entry can come from opening a file or from the settings read at the start; both ways must
    // shorten the name.
    QTest::addColumn<bool>("fromSettings");
    QTest::newRow("opened") << false;
    QTest::newRow("read from the settings file") << true;
}

// A 211-character name keeps the File menu to a sensible width: the entry
// shows its start and its end, and its tip the whole path, also once it has
// moved down.
void TestRecentFiles::longNameCutInItsMiddle()
{
    QFETCH(bool, fromSettings);
    // 6 + 197 + 8 = 211 characters, with a start and an end that can be told from the filling.
    const QString name = QStringLiteral("start-") + QString(197, u'x') + QStringLiteral("-end.txt");
    // The settings row needs the path before the fixture exists, so the file lies in a directory
    // of its own, declared first and thus removed last.
    QTemporaryDir files;
    const QString path = files.filePath(name);
    WriteFile(path, "text\n");
    FormFixture f({1024, 768}, fromSettings
                                   ? FormFixture::Settings("0\r\n0\r\n" + QFile::encodeName(path))
                                   : FormFixture::Preparation());
    // In the settings row nothing is opened here, so the entry checked below can only come from
    // the settings.
    if (!fromSettings)
        f.Open(path);
    const QString caption = f.form->old11->Caption();
    QVERIFY2(caption.startsWith(QStringLiteral("&1 start-x")), qPrintable(caption));
    QVERIFY2(caption.endsWith(QStringLiteral("x-end.txt")), qPrintable(caption));
    // U+2026, the ellipsis, stands where the middle was cut out.
    QVERIFY2(caption.contains(QChar(0x2026)), qPrintable(caption));
    // The menu is never shown here, so its style has to be applied by hand before its size hint is
    // measured.
    f.form->File1->ensurePolished();
    QVERIFY2(f.form->File1->sizeHint().width() < 1024 / 2,
             qPrintable(QString::number(f.form->File1->sizeHint().width())));
    QCOMPARE(f.form->old11->toolTip(), path);
    QCOMPARE(f.form->old11->statusTip(), path);
    QCOMPARE(f.form->old11->Hint(), path);
    f.Open(f.File(QStringLiteral("b.txt")));
    // mid(2) takes off "&1"; the rest, cut included, must be the same in the second place.
    QCOMPARE(f.form->old21->Caption(), QStringLiteral("&2") + caption.mid(2));
    QCOMPARE(f.form->old21->toolTip(), path);
    QCOMPARE(f.form->old11->toolTip(), f.Path(QStringLiteral("b.txt")));
    // Picked, it opens the file of the whole path.
    f.form->Close1->trigger();
    // Closing b.txt leaves the long file still open in the first row and no document in the
    // second, where this pick has to load it. In both the last sheet then holds the whole path.
    f.form->old21->trigger();
    QCOMPARE(f.Sheet(f.DocCount() - 1)->Hint(), path);
}

TOVIK_TEST_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
