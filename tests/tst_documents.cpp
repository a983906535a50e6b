// The document table and CreatePage: its order of tests, what each new
// document gets, the bytes it holds, and change tracking.
#include "support/Channel.h"
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/QtInteraction.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

class TestDocuments : public QObject
{
    Q_OBJECT
private slots:
    void newDocuments();
    void openedFileKeepsItsBytes_data();
    void openedFileKeepsItsBytes();
    void duplicateIgnored_data();
    void duplicateIgnored();
    void duplicateTestComesBeforeLimit();
    void limitOfTwenty();
    void burstOverTheLimitShowsOneBox();
    void notFound_data();
    void notFound();
    void whatAFileTellsOnOpening_data();
    void whatAFileTellsOnOpening();
    void untitledExemptOnlyWhenExact();
    void openDialogCancelled();
    void unreadableFileLeavesNothing();
    void changeTracking();
    void wordWrapAtCreation();
};

void TestDocuments::newDocuments()
{
    FormFixture f;
    f.New();
    f.New();
    QCOMPARE(f.DocCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(f.Sheet(i)->Caption(), QStringLiteral("Untitled"));
        QCOMPARE(f.Sheet(i)->Hint(), QStringLiteral("Untitled"));
        QCOMPARE(f.Sheet(i)->objectName(), QStringLiteral("TTabSheet%1").arg(i));
        QCOMPARE(f.Editor(i)->objectName(), QStringLiteral("TRichEdit%1").arg(i));
        QCOMPARE(f.Editor(i)->parentWidget(), f.Sheet(i));
        QCOMPARE(f.Editor(i)->Font().Size(), 10);
        QCOMPARE(f.Editor(i)->PopupMenu(), f.form->PopupMenu1);
        QCOMPARE(f.Changed(i), quint8(0));
        QCOMPARE(f.Editor(i)->Lines.Count(), 0);
    }
    QCOMPARE(f.ActiveSlot(), 1);
    QCOMPARE(QApplication::focusWidget(), f.Editor(1));
    QCOMPARE(f.RecentCount(), 0);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestDocuments::openedFileKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << 2;
    QTest::newRow("LF only") << QByteArray("one\ntwo") << 2;
    QTest::newRow("lone CR and mixed") << QByteArray("a\rb\nc\r\nd") << 4;
    QTest::newRow("NUL and invalid UTF-8") << QByteArray("x\0y\xff\xfe\r\n\x80", 9) << 2;
}

void TestDocuments::openedFileKeepsItsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    FormFixture f;
    const QString path = f.File(QStringLiteral("data.txt"), bytes);
    f.Open(path);
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.Editor(0)->Bytes(), bytes);
    QCOMPARE(f.Editor(0)->Lines.Count(), lines);
    QCOMPARE(f.Sheet(0)->Caption(), QStringLiteral("data.txt"));
    QCOMPARE(f.Sheet(0)->Hint(), path);
    QVERIFY(!f.Editor(0)->Modified());
    QCOMPARE(f.form->old11->Hint(), path);
}

void TestDocuments::duplicateIgnored_data()
{
    QTest::addColumn<QString>("first"); // relative to the scratch directory
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("ignored");
    QTest::newRow("same path") << "dir/a.txt"
                               << "dir/a.txt" << true;
    QTest::newRow("another spelling") << "dir/a.txt"
                                      << "dir/../dir/./a.txt" << true;
    QTest::newRow("symbolic link") << "dir/a.txt"
                                   << "link.txt" << true;
    QTest::newRow("other letter case") << "dir/a.txt"
                                       << "dir/A.txt" << false;
    QTest::newRow("accented letter case") << "dir/\u00c9.txt"
                                          << "dir/\u00e9.txt" << false;
}

void TestDocuments::duplicateIgnored()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, ignored);
    FormFixture f;
    for (const char *name : {"dir/a.txt", "dir/A.txt", "dir/\u00c9.txt", "dir/\u00e9.txt"})
        f.File(QString::fromUtf8(name));
    QVERIFY(QFile::link(f.Path(QStringLiteral("dir/a.txt")), f.Path(QStringLiteral("link.txt"))));
    f.Open(f.Path(first));
    f.New();
    f.Open(f.Path(second));
    QCOMPARE(f.DocCount(), ignored ? 2 : 3);
    // Ignoring selects nothing and shows nothing.
    QCOMPARE(f.ActiveSlot(), ignored ? 1 : 2);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestDocuments::duplicateTestComesBeforeLimit()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("a.txt"));
    f.Open(path);
    for (int i = 1; i < TForm1::MaxDocs; ++i)
        f.New();
    QCOMPARE(f.DocCount(), 20);
    f.Open(path);
    f.OpenByPath(path);
    QVERIFY(f.ui.Shown.isEmpty());
    f.Open(f.File(QStringLiteral("b.txt")));
    QCOMPARE(f.ui.Texts(), QStringList{QStringLiteral("Max 20 Docs")});
    // Open asked for it: the first key answers.
    QVERIFY(!f.ui.Shown[0].GuardsTyping);
}

void TestDocuments::limitOfTwenty()
{
    FormFixture f;
    for (int i = 0; i < TForm1::MaxDocs + 1; ++i)
        f.New();
    QCOMPARE(f.DocCount(), 20);
    QCOMPARE(f.form->PageControl1->PageCount(), 20);
    QCOMPARE(f.ui.Shown.size(), 1);
    const TMessageBox box = f.ui.Shown.first();
    QCOMPARE(box.Text, QStringLiteral("Max 20 Docs"));
    QCOMPARE(box.Caption, QStringLiteral("Tovik"));
    QCOMPARE(box.Type, mtCustom);
    QCOMPARE(box.Buttons, QList<TMsgDlgBtn>{mbOK});
    QVERIFY(!box.GuardsTyping);
    // A path caller is refused as well, before its file is looked at.
    f.OpenByPath(f.Path(QStringLiteral("missing.txt")));
    QCOMPARE(f.ui.Texts().last(), QStringLiteral("Max 20 Docs"));
    QVERIFY(!f.ui.Shown.last().GuardsTyping);
}

// With 20 documents open, a burst of hand-offs: the paths that come while
// the first "Max 20 Docs" box is open are covered by it; once it is
// closed, the next one has a box of its own again.
void TestDocuments::burstOverTheLimitShowsOneBox()
{
    FormFixture f;
    for (int i = 0; i < TForm1::MaxDocs; ++i)
        f.New();
    const QString handle = f.form->Registry->Handle();
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths.append(f.File(QStringLiteral("%1.txt").arg(i)));
    int takenMeanwhile = 0;
    bool burstSent = false;
    f.ui.WhileShown = [&](const TMessageBox &) {
        if (std::exchange(burstSent, true))
            return;
        for (int i = 1; i < 5; ++i)
            takenMeanwhile += OnAnotherThread([&] {
                                  return PostHandOff(handle, {true, paths[i]});
                              }) == TDelivery::Taken;
    };
    QCOMPARE(OnAnotherThread([&] {
                 return PostHandOff(handle, {true, paths[0]});
             }),
             TDelivery::Taken);
    QTRY_VERIFY(burstSent);
    QCOMPARE(takenMeanwhile, 4);
    QCOMPARE(f.ui.Texts(), QStringList{"Max 20 Docs"});
    QCOMPARE(OnAnotherThread([&] {
                 return PostHandOff(handle, {true, paths[5]});
             }),
             TDelivery::Taken);
    QTRY_COMPARE(f.ui.Texts(), QStringList({"Max 20 Docs", "Max 20 Docs"}));
    QCOMPARE(f.DocCount(), 20);
    // They came unasked, maybe while the user typed: typing under way does
    // not close them unread.
    for (const TMessageBox &box : f.ui.Shown)
        QVERIFY(box.GuardsTyping);
}

// How a path comes to be opened.
enum class OpenedBy
{
    Dialog,     // the Open dialog
    PathCaller, // the recent files, the command line
    Drop,       // a file manager's drop on the window
    HandOff     // a second copy of the program
};
Q_DECLARE_METATYPE(OpenedBy)

// Opens `path` as `by` says; a hand-off returns once its box is up.
void openBy(FormFixture &f, OpenedBy by, const QString &path)
{
    switch (by) {
    case OpenedBy::Dialog:
        f.Open(path);
        return;
    case OpenedBy::PathCaller:
        f.OpenByPath(path);
        return;
    case OpenedBy::Drop: {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"),
                     QUrl::fromLocalFile(path).toEncoded() + "\r\n");
        QVERIFY(DropOn(f.form.get(), data));
        QTRY_COMPARE(f.ui.Shown.size(), 1);
        return;
    }
    case OpenedBy::HandOff:
        break;
    }
    const QString handle = f.form->Registry->Handle();
    QCOMPARE(OnAnotherThread([&] { return PostHandOff(handle, {true, path}); }), TDelivery::Taken);
    QTRY_COMPARE(f.ui.Shown.size(), 1);
}

void TestDocuments::notFound_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<OpenedBy>("by");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file, Open")
        << "/nonexistent/x.txt" << OpenedBy::Dialog << "File /nonexistent/x.txt not found.";
    QTest::newRow("missing file, path caller")
        << "/nonexistent/x.txt" << OpenedBy::PathCaller << "File /nonexistent/x.txt not found.";
    QTest::newRow("missing file, handed off")
        << "/nonexistent/x.txt" << OpenedBy::HandOff << "File /nonexistent/x.txt not found.";
    QTest::newRow("missing file, dropped")
        << "/nonexistent/x.txt" << OpenedBy::Drop << "File /nonexistent/x.txt not found.";
    QTest::newRow("a directory") << "/tmp" << OpenedBy::Dialog << "File /tmp not found.";
    QTest::newRow("empty, path caller") << "" << OpenedBy::PathCaller << "File  not found.";
    QTest::newRow("empty, handed off") << "" << OpenedBy::HandOff << "File  not found.";
}

void TestDocuments::notFound()
{
    QFETCH(QString, path);
    QFETCH(OpenedBy, by);
    QFETCH(QString, message);
    FormFixture f;
    openBy(f, by, path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.DocCount(), 0);
    QVERIFY(f.form->PageControl1->isHidden());
    QCOMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Text, message);
    QCOMPARE(f.ui.Shown[0].Caption, QStringLiteral("Information"));
    QCOMPARE(f.ui.Shown[0].Type, mtInformation);
    QCOMPARE(f.ui.Shown[0].Buttons, QList<TMsgDlgBtn>{mbOK});
    // A hand-off's or a drop's box comes up unasked, maybe while the user
    // types in the window: it opens once the typing has paused. The box of
    // a command of the user's own opens at once.
    QCOMPARE(f.ui.Shown[0].GuardsTyping, by == OpenedBy::HandOff || by == OpenedBy::Drop);
    QCOMPARE(f.NewFault(), QString());
}

// What opening a file tells (its error, a file cut short) is in a box
// that a hand-off brings up unasked: typing under way does not close it
// unread. Opened by the user's own command, the first key answers it.
void TestDocuments::whatAFileTellsOnOpening_data()
{
    QTest::addColumn<QString>("node"); // made in the scratch directory; empty: the path as it is
    QTest::addColumn<QString>("path");
    QTest::addColumn<OpenedBy>("by");
    QTest::addColumn<int>("docs"); // open after it
    QTest::addColumn<QString>("told");
    const QString fifo = QStringLiteral("Cannot open file %1\nIt is not a regular file.");
    const QString cut = QStringLiteral("Only the first 4 MB of %1 were read: the system gives no "
                                       "size for this file, and it holds more.");
    QTest::newRow("a FIFO, handed off") << "fifo"
                                        << "" << OpenedBy::HandOff << 0 << fifo;
    QTest::newRow("a FIFO, path caller") << "fifo"
                                         << "" << OpenedBy::PathCaller << 0 << fifo;
    QTest::newRow("cut short, handed off") << ""
                                           << "/proc/self/pagemap" << OpenedBy::HandOff << 1 << cut;
    QTest::newRow("a FIFO, dropped") << "fifo"
                                     << "" << OpenedBy::Drop << 0 << fifo;
    QTest::newRow("cut short, path caller")
        << ""
        << "/proc/self/pagemap" << OpenedBy::PathCaller << 1 << cut;
}

void TestDocuments::whatAFileTellsOnOpening()
{
    QFETCH(QString, node);
    QFETCH(QString, path);
    QFETCH(OpenedBy, by);
    QFETCH(int, docs);
    QFETCH(QString, told);
    FormFixture f;
    if (!node.isEmpty()) {
        path = f.Path(node);
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    openBy(f, by, path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.ui.Texts(), QStringList(told.arg(path)));
    QCOMPARE(f.ui.Shown[0].GuardsTyping, by == OpenedBy::HandOff || by == OpenedBy::Drop);
    QCOMPARE(f.DocCount(), docs);
}

void TestDocuments::untitledExemptOnlyWhenExact()
{
    FormFixture f;
    // A path caller with "Untitled" reads that file in the current directory.
    f.OpenByPath(QStringLiteral("Untitled"));
    QCOMPARE(f.ui.Shown.size(), 1);
    QVERIFY(f.ui.Shown[0].Text.startsWith(QStringLiteral("Cannot open file Untitled")));
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QCOMPARE(f.DocCount(), 0);

    f.File(QStringLiteral("Untitled"), "saved before");
    f.OpenByPath(QStringLiteral("Untitled"));
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("saved before"));
    QCOMPARE(f.form->old11->Hint(), QStringLiteral("Untitled"));

    // Another letter case is no exemption: it must exist.
    f.OpenByPath(QStringLiteral("untitled"));
    QCOMPARE(f.ui.Texts().last(), QStringLiteral("File untitled not found."));
    QCOMPARE(f.DocCount(), 1);
}

void TestDocuments::openDialogCancelled()
{
    FormFixture f;
    f.ui.CancelFileDialog();
    f.form->Open1->trigger();
    QCOMPARE(f.DocCount(), 0);
    QVERIFY(f.ui.Shown.isEmpty());
    QCOMPARE(f.ui.FileDialogs.size(), 1);
    QCOMPARE(f.ui.FileDialogs[0].Filter,
             QStringLiteral("Text files (*.txt)|*.TXT|All files (*.*)|*.*"));
    QCOMPARE(f.ui.FileDialogs[0].FilterIndex, 1);
    // As the desktop's dialog lists them: all files means every name.
    QCOMPARE(QtNameFilters(f.ui.FileDialogs[0].Filter),
             QStringList({"Text files (*.txt)", "All files (*)"}));
}

void TestDocuments::unreadableFileLeavesNothing()
{
    FormFixture f;
    f.New();
    // A file that opens but cannot be read: reading it fails with an I/O error.
    QString unreadable = QStringLiteral("/proc/self/mem");
    if (geteuid() != 0) {
        unreadable = f.File(QStringLiteral("secret.txt"));
        QFile::setPermissions(unreadable, {});
    }
    f.OpenByPath(unreadable);
    QCOMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Text.section('\n', 0, 0),
             QStringLiteral("Cannot open file ") + unreadable);
    QCOMPARE(f.ui.Shown[0].Caption, QStringLiteral("Tovik"));
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.form->PageControl1->PageCount(), 1);
    QCOMPARE(f.ActiveSlot(), 0);
    QVERIFY(!f.Sheet(1) && !f.Editor(1));
    QCOMPARE(f.RecentCount(), 0);
    QCOMPARE(f.form->findChildren<TTabSheet *>().size(), 1);
    // The next document takes the free slot and its names.
    QCOMPARE(f.NewFault(), QString());
    QCOMPARE(f.Sheet(1)->objectName(), QStringLiteral("TTabSheet1"));
}

void TestDocuments::changeTracking()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one\r\ntwo\r\n"));
    f.New();
    QCOMPARE(f.Changed(0), quint8(0));
    QCOMPARE(f.Changed(1), quint8(0));
    f.Type(1, QStringLiteral("x"));
    QCOMPARE(f.Changed(1), quint8(1));
    QCOMPARE(f.Changed(0), quint8(0));
    // An edit of a document in a background tab marks that document.
    f.form->PageControl1->SetActivePage(f.Sheet(1));
    f.Editor(0)->Lines.Put(1, "TWO");
    QCOMPARE(f.Changed(0), quint8(1));
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("one\r\nTWO\r\n"));
    // Undoing back to the saved text leaves the flag set.
    f.Editor(0)->Undo();
    QVERIFY(!f.Editor(0)->Modified());
    QCOMPARE(f.Changed(0), quint8(1));
}

void TestDocuments::wordWrapAtCreation()
{
    FormFixture f;
    f.New();
    f.form->CheckBox1->blockSignals(true);
    f.form->CheckBox1->SetChecked(true);
    f.form->CheckBox1->blockSignals(false);
    f.New();
    QVERIFY(!f.Editor(0)->WordWrap());
    QVERIFY(f.Editor(1)->WordWrap());
}

TOVIK_TEST_MAIN(TestDocuments)
#include "tst_documents.moc"
