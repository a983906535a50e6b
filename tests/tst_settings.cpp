// The settings file: its reading rules and its writing, directly and
// through the window at start and at exit.
#include "persistence/SettingsFile.h"
#include "support/FormFixture.h"

#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "system/FileNames.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A device that gives `head`, then `fill` bytes of 'x', then `tail`, in
// reads of at most `piece` bytes, without holding the filler anywhere.
class Stream : public QIODevice
{
public:
    Stream(QByteArray head, qint64 fill, QByteArray tail, qint64 piece)
        : m_head(std::move(head)), m_fill(fill), m_tail(std::move(tail)), m_piece(piece)
    {
        // The device opens itself, so a test can pass a new Stream straight to ReadSettings.
        open(QIODevice::ReadOnly);
    }
    // Being sequential, the device has no size or seeking to offer, so the reader has to find the
    // end by reading.
    bool isSequential() const override { return true; }

protected:
    // m_at runs through head, filler and tail as if they were one block. With a head of 4 bytes
    // and a fill of 10, m_at = 6 gives inFill = 2 and inTail = -8, so up to 8 more 'x' are due
    // before the tail starts.
    qint64 readData(char *data, qint64 size) override
    {
        const qint64 want = qMin(size, m_piece);
        qint64 done = 0;
        // One read may cross from one part into the next, so each round copies only up to the end
        // of the current part.
        while (done < want) {
            const qint64 inFill = m_at - m_head.size();
            const qint64 inTail = inFill - m_fill;
            qint64 n = 0;
            if (inFill < 0) {
                n = qMin(want - done, -inFill);
                std::memcpy(data + done, m_head.constData() + m_at, size_t(n));
            } else if (inTail < 0) {
                n = qMin(want - done, -inTail);
                std::memset(data + done, 'x', size_t(n));
            } else {
                n = qMin(want - done, m_tail.size() - inTail);
                // The tail is used up. What was gathered so far is returned, which is 0 for a read
                // that starts at the end.
                if (n <= 0)
                    break;
                std::memcpy(data + done, m_tail.constData() + inTail, size_t(n));
            }
            done += n;
            m_at += n;
        }
        return done;
    }
    // QIODevice declares this pure virtual, so it must exist although the device is opened for
    // reading only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_head;
    qint64 m_fill;
    QByteArray m_tail;
    qint64 m_piece;
    // Bytes handed out so far, counted over all three parts. It is 64 bits wide because the filler
    // can be 1 GiB.
    qint64 m_at = 0;
};

// The process's peak resident size so far, in bytes.
qint64 peakMemory()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is a high-water mark and does not fall when memory is
    // freed.
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs first and fills a
// table, and the test of the same name then runs once for each row.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    // The same table as for parse(), so reading from a device has to give the same lines as
    // parsing the bytes in one go.
    void readInPieces_data() { parse_data(); }
    void readInPieces();
    void readsOnlyWhatItNeeds();
    void longLinesAreSkipped_data();
    void longLinesAreSkipped();
    void format_data();
    void format();
    void readAtStart_data();
    void readAtStart();
    void noFileThenWrittenAtExit();
    void readErrorAfterProbe();
    void unreadableFileStartsNormally_data();
    void unreadableFileStartsNormally();
    void failedWriteAtExitStillCloses();
};

// Each row expects six lines. Those the input does not reach are expected as empty, so callers can
// index all six without checking the length.
void TestSettings::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    QTest::newRow("written form") << QByteArray("1\r\n0\r\n/a\r\n")
                                  << L{"1", "0", "/a", "", "", ""};
    QTest::newRow("empty file") << QByteArray() << L{"", "", "", "", "", ""};
    // Without a CR no line ends, so the LFs stay in the first line and the other five are empty.
    QTest::newRow("LF-only is one line")
        << QByteArray("1\n1\n/a\n") << L{"1\n1\n/a\n", "", "", "", "", ""};
    QTest::newRow("CR alone ends a line")
        << QByteArray("1\r1\r\n\n") << L{"1", "1", "\n", "", "", ""};
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the "1" would become part of the escape.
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

void TestSettings::readInPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    // Small pieces put the borders of the reads inside the line ends. With 2, the first row
    // arrives as "1\r", "\n0" and so on, so the LF of a CR LF comes one read later than its CR and
    // must still not start a new line.
    for (qint64 piece : {1, 2, 3, 7}) {
        Stream stream(bytes, 0, {}, piece);
        QList<QByteArray> read;
        QVERIFY(ReadSettings(stream, read));
        QCOMPARE(read, lines);
    }
}

void TestSettings::longLinesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("fill"); // bytes of 'x' after the head
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    // The most the reader keeps of one line, 1048576 bytes. The rest of a longer line is dropped,
    // but the lines after it keep their numbers.
    const qsizetype limit = 1 << 20;
    const QByteArray cut(limit, 'x');
    QTest::newRow("first line of 7 MiB")
        << QByteArray() << qint64(7 << 20) << QByteArray("\r\n1\r\n/a\r\n/b\r\n/c\r\n/d\r\n")
        << L{cut, "1", "/a", "/b", "/c", "/d"};
    // The head's last "/" belongs to the long line and counts towards the limit, so only limit - 1
    // bytes of filler follow it in the expected line.
    QTest::newRow("a path line of 20 MiB")
        << QByteArray("1\r\n1\r\n/a\r\n/") << qint64(20 << 20) << QByteArray("\r\n/c\r\n/d\r\n")
        << L{"1", "1", "/a", "/" + cut.first(limit - 1), "/c", "/d"};
    QTest::newRow("first line of 1 GiB")
        << QByteArray() << (qint64(1) << 30) << QByteArray("\r\n1\r\n/a\r\n")
        << L{cut, "1", "/a", "", "", ""};
    QTest::newRow("Ctrl+Z in the skipped part ends the file")
        << QByteArray("1\r\n") << qint64(3 << 20) << QByteArray("\x1a\r\n1\r\n")
        << L{"1", cut, "", "", "", ""};
}

void TestSettings::longLinesAreSkipped()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, fill);
    QFETCH(QByteArray, tail);
    // Taken before the stream is read. As the peak never falls, the difference counts only growth
    // beyond what the process had already reached.
    const qint64 before = peakMemory();
    Stream stream(head, fill, tail, 1 << 20);
    QList<QByteArray> lines;
    QVERIFY(ReadSettings(stream, lines));
    QTEST(lines, "lines");
    // Whatever the line's length, the reader holds at most its limit of it.
    QVERIFY2(peakMemory() - before < 64 << 20,
             qPrintable(QStringLiteral("%1 MB more").arg((peakMemory() - before) >> 20)));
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
    // Reading may run ahead by a block, but must stop far short of the 8 MiB behind the last line.
    QVERIFY(buffer.pos() < 1 << 20);
}

void TestSettings::format_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("printDialog");
    QTest::addColumn<QStringList>("recent");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("switches and paths") << true << false << QStringList{"/a b.txt", "/c"}
                                        << QByteArray("1\r\n0\r\n/a b.txt\r\n/c\r\n");
    QTest::newRow("no paths") << false << true << QStringList{} << QByteArray("0\r\n1\r\n");
    // The first name holds the single byte E9, which is no valid UTF-8, and the second the same
    // letter as C3 A9. Both must come out as the bytes they stand for and not be merged into one
    // spelling.
    QTest::newRow("each path as its bytes")
        << false << false << QStringList{DecodeFileName("/caf\xe9"), QStringLiteral("/caf\u00e9")}
        << QByteArray("0\r\n0\r\n/caf\xe9\r\n/caf\xc3\xa9\r\n");
    // The second path begins with an LF, so the bytes hold CR LF LF. The reader may take only one
    // LF as part of the line end, or the path would lose its first character.
    QTest::newRow("an LF stands in a line") << false << false << QStringList{"/y\nz", "\n/x"}
                                            << QByteArray("0\r\n0\r\n/y\nz\r\n\n/x\r\n");
    // A path that would end its line or the file is left out.
    QTest::newRow("CR or Ctrl+Z left out")
        << false << false << QStringList{"/x\r\n1", "/q\x1a", "/w\r", "/ok"}
        << QByteArray("0\r\n0\r\n/ok\r\n");
}

void TestSettings::format()
{
    QFETCH(bool, wrap);
    QFETCH(bool, printDialog);
    QFETCH(QStringList, recent);
    QFETCH(QByteArray, bytes);
    QCOMPARE(FormatSettings(wrap, printDialog, recent), bytes);
    // What is written reads back, by the reader of the start, as the same
    // switches and paths.
    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines;
    QVERIFY(ReadSettings(file, lines));
    QCOMPARE(lines[0] == "1", wrap);
    QCOMPARE(lines[1] == "1", printDialog);
    QStringList read;
    // The paths start at the third line and end at the first empty one.
    for (int k = 2; k < SettingsLines && !lines[k].isEmpty(); ++k)
        read.append(DecodeFileName(lines[k]));
    // Compared as bytes and not with `recent`, because in the row with left-out paths the list
    // read back is rightly shorter than the one given.
    QCOMPARE(FormatSettings(wrap, printDialog, read), bytes);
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
    // Only a line that is exactly "1" turns a switch on. A trailing space, a leading zero, a word
    // or an empty line leaves it off.
    for (const char *line1 : {"1 ", "01", "true", ""})
        QTest::addRow("line 1 \"%s\"", line1) << (QByteArray(line1) + "\r\n0\r\n") << false << false
                                              << QStringList{"", "", "", ""} << 0;
    QTest::newRow("four entries of five")
        << QByteArray("0\r\n1\r\n/d/a.txt\r\n/d/b.txt\r\n/c\r\n/d/e.txt\r\n/f\r\n") << false << true
        << QStringList{"&1 a.txt", "&2 b.txt", "&3 c", "&4 e.txt"} << 4;
    QTest::newRow("gap keeps positions") << QByteArray("0\r\n0\r\n\r\n/docs/a.txt\r\n") << false
                                         << false << QStringList{"", "&2 a.txt", "", ""} << 1;
    // The "&" of the name is doubled, since a single one in a menu caption marks the shortcut
    // letter.
    QTest::newRow("\"&\" in a name") << QByteArray("0\r\n0\r\n/d/R&D plan.txt\r\n") << false
                                     << false << QStringList{"&1 R&&D plan.txt", "", "", ""} << 1;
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
    QTEST(f.PrintDlgOn(), "printDialog");
    QTEST(f.RecentCount(), "recentCount");
    QStringList shown;
    // A hidden entry is noted as a null string, which compares equal to the "" in the table.
    for (TMenuItem *entry : {f.form->old11, f.form->old21, f.form->old31, f.form->old41})
        shown.append(entry->isVisible() ? entry->Caption() : QString());
    QCOMPARE(shown, captions);
    // N2 shows only when there is at least one entry.
    QCOMPARE(f.form->N2->isVisible(), f.RecentCount() > 0);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestSettings::noFileThenWrittenAtExit()
{
    FormFixture f;
    // Starting without a file does not create one. It first appears when the window closes.
    QVERIFY(!QFile::exists(f.SettingsPath()));
    // Five files for four places: the newest comes first and a.txt, opened first, drops out.
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        f.Open(f.File(QLatin1String(name)));
    f.form->CheckBox1->SetChecked(true);
    f.ui.Answer(mrNo);
    f.form->close();
    QCOMPARE(ReadFile(f.SettingsPath()), "1\r\n0\r\n" + QFile::encodeName(f.Path("e.txt")) +
                                             "\r\n" + QFile::encodeName(f.Path("d.txt")) + "\r\n" +
                                             QFile::encodeName(f.Path("c.txt")) + "\r\n" +
                                             QFile::encodeName(f.Path("b.txt")) + "\r\n");
}

// On Linux /proc/self/mem behaves this way: it opens, but a read at offset 0 fails because nothing
// is mapped there.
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

// Read as a file, a FIFO or a device would hold up the start for good.
void TestSettings::unreadableFileStartsNormally_data()
{
    using Preparation = FormFixture::Preparation;
    QTest::addColumn<Preparation>("settings");
    QTest::newRow("a directory") << Preparation([](const QString &path) { QDir().mkpath(path); });
    // Opening a FIFO for reading waits until some process opens it for writing, which here never
    // happens.
    QTest::newRow("a FIFO") << Preparation([](const QString &path) {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    });
    QTest::newRow("a device") << Preparation(
        [](const QString &path) { QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path)); });
    QByteArray random(4096, Qt::Uninitialized);
    // The bytes are the same in every run. 7919 % 251 is 138, so they start 0, 138, 25; as 251 is
    // prime, each run of 251 bytes holds every value from 0 to 250, CR, LF and Ctrl+Z among them.
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919) % 251);
    QTest::newRow("random bytes") << FormFixture::Settings(random);
}

void TestSettings::unreadableFileStartsNormally()
{
    QFETCH(FormFixture::Preparation, settings);
    FormFixture f({1024, 768}, settings);
    QVERIFY(f.ui.Shown.isEmpty());
    QVERIFY(f.form->isVisible());
}

void TestSettings::failedWriteAtExitStillCloses()
{
    FormFixture f;
    // Made after the start, so that reading finds no file and only the writing at exit fails.
    // Unlike a failed save of a document, this shows an error but does not keep the window open.
    QDir().mkpath(f.SettingsPath()); // a directory where the file should be
    f.form->close();
    QVERIFY(!f.form->isVisible());
    QCOMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QVERIFY(f.ui.Shown[0].Text.startsWith(QStringLiteral("Cannot write ") + f.SettingsPath()));
}

TOVIK_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
