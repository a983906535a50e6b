// The settings file: its reading rules and its writing, directly and
// through the window at start and at exit.
#include "persistence/SettingsFile.h"
#include "support/FormFixture.h"

#include "platform/CheckBox.h"
#include "platform/MenuItem.h"
#include "platform/PageControl.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void readsOnlyWhatItNeeds();
    void format();
    void readAtStart_data();
    void readAtStart();
    void noFileThenWrittenAtExit();
    void readErrorAfterProbe();
    void unreadableFileStartsNormally_data();
    void unreadableFileStartsNormally();
    void failedWriteAtExitStillCloses();
};

void TestSettings::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("written form") << QByteArray("1\r\n0\r\n/a\r\n")
                                  << L{"1", "0", "/a", "", "", ""};
    QTest::newRow("empty file") << QByteArray() << L{"", "", "", "", "", ""};
    QTest::newRow("LF-only is one line")
        << QByteArray("1\n1\n/a\n") << L{"1\n1\n/a\n", "", "", "", "", ""};
    QTest::newRow("CR alone ends a line")
        << QByteArray("1\r1\r\n\n") << L{"1", "1", "\n", "", "", ""};
    QTest::newRow("Ctrl+Z ends the file") << QByteArray("1\r\n1\x1a"
                                                        "1\r\n/a\r\n")
                                          << L{"1", "1", "", "", "", ""};
    QTest::newRow("lines after line 6 are never read")
        << QByteArray("1\r\n1\r\n/a\r\n/b\r\n/c\r\n/d\r\n/e\r\n")
        << L{"1", "1", "/a", "/b", "/c", "/d"};
    QTest::newRow("a long line is read whole")
        << (QByteArray("0\r\n0\r\n/") + QByteArray(300, 'p') + "\r\n")
        << L{"0", "0", "/" + QByteArray(300, 'p'), "", "", ""};
}

void TestSettings::parse()
{
    QFETCH(QByteArray, bytes);
    QTEST(ParseSettings(bytes), "lines");
}

void TestSettings::readsOnlyWhatItNeeds()
{
    QByteArray bytes = "1\r\n1\r\n/a\r\n\r\n/c\r\n/d\r\n";
    bytes += QByteArray(8 << 20, 'z');
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QList<QByteArray> lines;
    QVERIFY(ReadSettings(buffer, lines));
    QCOMPARE(lines, (QList<QByteArray>{"1", "1", "/a", "", "/c", "/d"}));
    QVERIFY(buffer.pos() < 1 << 20);
}

void TestSettings::format()
{
    QCOMPARE(FormatSettings(true, false, {"/a b.txt", "/c"}),
             QByteArray("1\r\n0\r\n/a b.txt\r\n/c\r\n"));
    QCOMPARE(FormatSettings(false, true, {}), QByteArray("0\r\n1\r\n"));
    // A path that would split or end a line is left out.
    QCOMPARE(FormatSettings(false, false, {"/x\r\n1", "/y\nz", "/q\x1a", "/ok"}),
             QByteArray("0\r\n0\r\n/ok\r\n"));
}

void TestSettings::readAtStart_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("printDialog");
    QTest::addColumn<QStringList>("captions"); // empty: hidden
    QTest::addColumn<int>("recentCount");
    QTest::newRow("both on, no entries")
        << QByteArray("1\r\n1\r\n") << true << true << QStringList{"", "", "", ""} << 0;
    for (const char *line1 : {"1 ", "01", "true", ""})
        QTest::addRow("line 1 \"%s\"", line1) << (QByteArray(line1) + "\r\n0\r\n") << false << false
                                              << QStringList{"", "", "", ""} << 0;
    QTest::newRow("four entries of five")
        << QByteArray("0\r\n1\r\n/d/a.txt\r\n/d/b.txt\r\n/c\r\n/d/e.txt\r\n/f\r\n") << false << true
        << QStringList{"&1 a.txt", "&2 b.txt", "&3 c", "&4 e.txt"} << 4;
    QTest::newRow("gap keeps positions") << QByteArray("0\r\n0\r\n\r\n/docs/a.txt\r\n") << false
                                         << false << QStringList{"", "&2 a.txt", "", ""} << 1;
    QTest::newRow("LF-only line ends")
        << QByteArray("1\n1\n/a\n") << false << false << QStringList{"", "", "", ""} << 0;
    QTest::newRow("Ctrl+Z inside line 2")
        << QByteArray("1\r\n1\x1a\r\n/a\r\n") << true << true << QStringList{"", "", "", ""} << 0;
}

void TestSettings::readAtStart()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, captions);
    FormFixture f({1024, 768}, FormFixture::Settings(file));
    QTEST(f.form->CheckBox1->Checked(), "wrap");
    QTEST(f.form->CheckBox2->Checked(), "printDialog");
    QTEST(f.form->PrintDlgOn, "printDialog");
    QTEST(f.form->RecentCount, "recentCount");
    QStringList shown;
    for (TMenuItem *entry : {f.form->old11, f.form->old21, f.form->old31, f.form->old41})
        shown.append(entry->isVisible() ? entry->Caption() : QString());
    QCOMPARE(shown, captions);
    QCOMPARE(f.form->N2->isVisible(), f.form->RecentCount > 0);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestSettings::noFileThenWrittenAtExit()
{
    FormFixture f;
    QVERIFY(!QFile::exists(f.SettingsPath()));
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        f.Open(f.File(QLatin1String(name)));
    f.form->CheckBox1->SetChecked(true);
    f.ui.Answer(mrNo);
    f.form->close();
    QCOMPARE(contents(f.SettingsPath()), "1\r\n0\r\n" + QFile::encodeName(f.Path("e.txt")) +
                                             "\r\n" + QFile::encodeName(f.Path("d.txt")) + "\r\n" +
                                             QFile::encodeName(f.Path("c.txt")) + "\r\n" +
                                             QFile::encodeName(f.Path("b.txt")) + "\r\n");
}

void TestSettings::readErrorAfterProbe()
{
    // A file that opens but fails on reading: the error is shown and the
    // window starts all the same.
    FormFixture f({1024, 768},
                  [](const QString &path) { QFile::link(QStringLiteral("/proc/self/mem"), path); });
    QCOMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QVERIFY(f.ui.Shown[0].Text.startsWith(QStringLiteral("Cannot read ") + f.SettingsPath()));
    QVERIFY(f.form->isVisible());
    QVERIFY(!f.form->CheckBox1->Checked());
}

void TestSettings::unreadableFileStartsNormally_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a directory") << "directory";
    QTest::newRow("random bytes") << "random";
}

void TestSettings::unreadableFileStartsNormally()
{
    QFETCH(QString, kind);
    FormFixture f({1024, 768}, [kind](const QString &path) {
        if (kind == QLatin1String("directory")) {
            QDir().mkpath(path);
            return;
        }
        QByteArray bytes(4096, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) % 251);
        FormFixture::Settings(bytes)(path);
    });
    QVERIFY(f.ui.Shown.isEmpty());
    QVERIFY(f.form->isVisible());
}

void TestSettings::failedWriteAtExitStillCloses()
{
    FormFixture f;
    QDir().mkpath(f.SettingsPath()); // a directory where the file should be
    f.form->close();
    QVERIFY(!f.form->isVisible());
    QCOMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QVERIFY(f.ui.Shown[0].Text.startsWith(QStringLiteral("Cannot write ") + f.SettingsPath()));
}

TOVIK_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
