// Unsaved text kept for recovery: the recovery files follow the changed
// documents and go when they are saved or closed; what a copy that ended
// without closing left behind is offered at the next start; bad recovery
// data is skipped. Real copies are killed after typing under Xvfb.
#include "support/ChildProcess.h"
#include "support/FormFixture.h"
#include "support/RealCopy.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "services/Journal.h"
#include "system/FileNames.h"
#include "system/ProcessState.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString Suffix = QStringLiteral(".recovery");

QStringList recoveryFiles(const QString &directory)
{
    return QDir(directory).entryList({QLatin1Char('*') + Suffix}, QDir::Files | QDir::System);
}

// The records of the recovery files in `directory`, by path.
QMap<QByteArray, TRecoveryRecord> records(const QString &directory)
{
    QMap<QByteArray, TRecoveryRecord> found;
    for (const QString &name : recoveryFiles(directory)) {
        if (const auto record = DecodeRecovery(ReadFile(directory + '/' + name)))
            found.insert(record->Path, *record);
    }
    return found;
}

// A copy that has ended: this process's number with another start time.
TCopyId endedCopy(quint64 offset = 1000)
{
    TCopyId copy = TCopyId::Current();
    copy.Started += offset;
    return copy;
}

TRecoveryRecord record(const QByteArray &path, const QString &caption, const QByteArray &text,
                       quint64 serial = 1, const TCopyId &writer = endedCopy())
{
    TRecoveryRecord r;
    r.Writer = writer;
    r.Serial = serial;
    r.WrittenMs = 1700000000000;
    r.Path = path;
    r.Caption = caption;
    r.Text = text;
    return r;
}

// A recovery file as the first version of its format has it (BLAKE2b-256
// checksum), written by that version's program.
QByteArray firstVersionFile()
{
    return QByteArray::fromHex(
        "544f56494b52454300000001000000ae0000002430663361396331652d356237642d346532612d396338"
        "622d316432653366346135623663000000000000109200000000000f120600000000000000030000018b"
        "cfe56800000000112f686f6d652f752f6e6f7465732e747874000000096e6f7465732e74787400000000"
        "00000801000000000001e240000000000000002a17979cfe3d85cd1500000020abcd59f6c15b21e40d6d"
        "2c1cde5eb337cb1b4b39d656dd10c91865824ff16774000000000000001a74797065640d0a6265666f72"
        "65207468652063726173680021003eb6ab82ff3254c5641cccc3c64af90392f93f93c9e13498d0ff97eb"
        "b41a47e2");
}

// Leaves `r` in the recovery directory as the copy that wrote it would.
QString leave(const QString &directory, const TRecoveryRecord &r)
{
    const QString name = r.Writer.Tag() + QStringLiteral("-%1").arg(r.Serial) + Suffix;
    WriteFile(directory + '/' + name, EncodeRecovery(r));
    return name;
}

// A half-written file of a copy that ended: a start removes it when it
// looks at the directory, so its absence tells that the start has done so.
// `name` has %1 where the copy's tag goes.
QString leaveSentinel(const QString &directory,
                      const QString &name = QStringLiteral("%1-1.recovery.tmp"))
{
    const QString path = directory + '/' + name.arg(endedCopy(77).Tag());
    WriteFile(path, "half");
    return path;
}

bool present(const QString &path)
{
    struct stat info = {};
    return lstat(EncodeFileName(path).constData(), &info) == 0;
}

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    return lstat(EncodeFileName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT
private slots:
    void recordRoundTrip_data();
    void recordRoundTrip();
    void badRecordsAreRefused_data();
    void firstVersionIsRead();
    void badRecordsAreRefused();
    void firstVersionSeedsAreRead();
    void copyIdentity();
    void recoveryFileFollowsTheChangedFlag();
    void closingRemovesTheFile_data();
    void closingRemovesTheFile();
    void windowGoneWithoutClosingKeepsTheFiles();
    void untrustedDirectoryIsRefused_data();
    void untrustedDirectoryIsRefused();
    void refusedWriteIsToldInItsPage();
    void leftBehindIsOffered_data();
    void leftBehindIsOffered();
    void filesOfARunningCopyAreLeftAlone_data();
    void filesOfARunningCopyAreLeftAlone();
    void filesOfAnEndedUncollectedCopyAreOffered();
    void whatDoesNotFitStaysForTheNextStart();
    void badRecoveryFilesAreSkipped_data();
    void badRecoveryFilesAreSkipped();
    void badRecoveryFileThatCannotBeRenamed();
    void copyThatHandsOverOffersNothing();
    void recoveredBesideItsOpenFile_data();
    void recoveredBesideItsOpenFile();
    void recoveredUtf16SavesBackAsUtf16_data();
    void recoveredUtf16SavesBackAsUtf16();
    void recoveredTextThatTheFileHolds_data();
    void recoveredTextThatTheFileHolds();
    void killedCopyComesBackByteExact();
    void killedWhileWritingInPlaceKeepsTheText();
    void terminationSignalKeepsThreeDocuments();
    void recoveredKnowsTheChangeKeptOver_data();
    void recoveredKnowsTheChangeKeptOver();
};

void TestRecovery::recordRoundTrip_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("new document, empty")
        << QByteArray("Untitled") << "Untitled" << QByteArray() << false;
    QTest::newRow("line ends, NUL and Latin-1")
        << QByteArray("/home/u/a.txt") << "a.txt" << QByteArray("a\r\nb\0c\rd\n\xe9", 11) << true;
    QTest::newRow("path that is not UTF-8")
        << QByteArray("/tmp/caf\xe9.txt") << "caf\\xE9.txt" << QByteArray("x") << true;
    QTest::newRow("a megabyte") << QByteArray("/big") << "big" << QByteArray(1 << 20, 'q') << true;
    QTest::newRow("UTF-16LE") << QByteArray("/le.txt") << "le.txt" << QByteArray("\xC3\xA9\r\n")
                              << true;
    QTest::newRow("UTF-16BE") << QByteArray("/be.txt") << "be.txt" << QByteArray("\0x", 2) << true;
}

void TestRecovery::recordRoundTrip()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, caption);
    QFETCH(QByteArray, text);
    QFETCH(bool, loaded);
    TRecoveryRecord r = record(path, caption, text, 7, TCopyId::Current());
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    r.Encoding = row == QStringLiteral("UTF-16LE")   ? TTextEncoding::Utf16LE
                 : row == QStringLiteral("UTF-16BE") ? TTextEncoding::Utf16BE
                                                     : TTextEncoding::Bytes;
    if (loaded) {
        r.Loaded = {{2049, 123456, 42, 1700000000123456789, 1700000000987654321},
                    ContentHash("file")};
        const QByteArray large(SmallFile + 1, 'x');
        r.Noticed = {{2049, 123456, large.size(), 1700000000123456789, 1700000001000000000},
                     ContentHash(large)};
    }
    QString problem;
    const auto back = DecodeRecovery(EncodeRecovery(r), &problem);
    QVERIFY2(back, qPrintable(problem));
    QCOMPARE(*back, r);
    // The version before kept no change times.
    const auto third = DecodeRecovery(EncodeRecovery(r, 3), &problem);
    QVERIFY2(third, qPrintable(problem));
    QCOMPARE(third->Loaded.Stamp.ChangedNs, 0);
    QCOMPARE(third->Noticed.Stamp.ChangedNs, 0);
    QVERIFY(SameSizeAndTime(third->Loaded.Stamp, r.Loaded.Stamp));
    QCOMPARE(third->Noticed.Hash, r.Noticed.Hash);
    // Nor the encoding: the text was the file's bytes.
    const auto fourth = DecodeRecovery(EncodeRecovery(r, 4), &problem);
    QVERIFY2(fourth, qPrintable(problem));
    QCOMPARE(fourth->Encoding, TTextEncoding::Bytes);
    QCOMPARE(fourth->Text, r.Text);
}

// Files written before the checksum changed are read as they were written.
void TestRecovery::firstVersionIsRead()
{
    TRecoveryRecord expected =
        record("/home/u/notes.txt", "notes.txt", QByteArray("typed\r\nbefore the crash\0!", 26), 3);
    expected.Writer = {"0f3a9c1e-5b7d-4e2a-9c8b-1d2e3f4a5b6c", 4242, 987654};
    expected.Loaded = {{2049, 123456, 42, 1700000000123456789}, ContentHash("file")};
    expected.Noticed = expected.Loaded;
    QString problem;
    const auto read = DecodeRecovery(firstVersionFile(), &problem);
    QVERIFY2(read, qPrintable(problem));
    QCOMPARE(*read, expected);
    QCOMPARE(EncodeRecovery(expected, OldestRecoveryVersion), firstVersionFile());
    // What is written now is of the current version and as readable.
    const QByteArray current = EncodeRecovery(expected);
    QCOMPARE(qFromBigEndian<quint32>(current.constData() + 8), RecoveryVersion);
    // The second version's checksum is shorter than the first's.
    QVERIFY(EncodeRecovery(expected, 2).size() < firstVersionFile().size());
    QCOMPARE(DecodeRecovery(current).value_or(TRecoveryRecord()), expected);
}

void TestRecovery::badRecordsAreRefused_data()
{
    const QByteArray good = EncodeRecovery(record("/a.txt", "a.txt", "some text"));
    QByteArray otherVersion = good;
    otherVersion[11] = char(RecoveryVersion + 1);
    QByteArray flipped = good;
    flipped[flipped.size() - 40] ^= 1;
    // A header that claims more text than there is.
    TRecoveryRecord longer = record("/a.txt", "a.txt", "some text");
    const QByteArray header = RecoveryHeader(longer, 1 << 30);
    const QByteArray claimsMore = header + "some text" + RecoveryTrailer(header, "some text");
    // Well formed and with a good checksum, but with fields that cannot be.
    TRecoveryRecord noPath = record("", "a.txt", "x");
    TRecoveryRecord badCaption = record("/a", "a", "x");
    // A small file's version with the hash that a large file's has.
    TRecoveryRecord wrongHash = record("/a.txt", "a.txt", "x");
    wrongHash.Loaded = {{2049, 1, 4, 1, 1}, ContentHash(QByteArray(SmallFile + 1, 'x'))};
    // An encoding unknown.
    TRecoveryRecord unknownEncoding = record("/a.txt", "a.txt", "x");
    unknownEncoding.Encoding = TTextEncoding(3);
    const QByteArray badCaptionHeader = [&] {
        QByteArray bytes = RecoveryHeader(badCaption, 1);
        bytes[bytes.indexOf(QByteArray("\0\0\0\x01"
                                       "a",
                                       5)) +
              4] = '\xff';
        return bytes;
    }();

    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty") << QByteArray() << "it is empty";
    QTest::newRow("garbage") << QByteArray("not a recovery file at all, just words")
                             << "it is not a recovery file";
    QTest::newRow("other version")
        << otherVersion << "it was written by another version of the program";
    QTest::newRow("cut in the header") << good.left(30) << "it is truncated";
    QTest::newRow("cut in the text")
        << good.left(good.indexOf("some text") + 4) << "it is truncated";
    QTest::newRow("cut in the checksum") << good.chopped(5) << "it is truncated";
    QTest::newRow("a byte too many") << good + 'x' << "it is damaged";
    QTest::newRow("a changed byte") << flipped << "it is damaged";
    QByteArray oldFlipped = firstVersionFile();
    oldFlipped[oldFlipped.indexOf("crash")] = 'C';
    QTest::newRow("a changed byte, first version") << oldFlipped << "it is damaged";
    QTest::newRow("text length beyond the file") << claimsMore << "it is truncated";
    QTest::newRow("no path") << EncodeRecovery(noPath) << "it is damaged";
    QTest::newRow("a hash of the other kind") << EncodeRecovery(wrongHash) << "it is damaged";
    QTest::newRow("an encoding unknown") << EncodeRecovery(unknownEncoding) << "it is damaged";
    QTest::newRow("caption not UTF-8")
        << badCaptionHeader + "x" + RecoveryTrailer(badCaptionHeader, "x") << "it is damaged";
}

void TestRecovery::badRecordsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QString reason;
    QVERIFY(!DecodeRecovery(bytes, &reason));
    QCOMPARE(reason, problem);
}

// Records of the first version, which knew nothing of a change kept over:
// read with the file as loaded, and written again as the same record.
void TestRecovery::firstVersionSeedsAreRead()
{
    const QString seeds = QStringLiteral(TOVIK_RECOVERY_SEEDS);
    const QByteArray withChecksum = ReadFile(seeds + QStringLiteral("/record"));
    const QByteArray untitled = ReadFile(seeds + QStringLiteral("/untitled-without-checksum"));
    for (const QByteArray &bytes : {withChecksum, untitled + RecoveryTrailer(untitled, {})}) {
        QCOMPARE(bytes.mid(8, 4), QByteArray("\0\0\0\x01", 4));
        QString problem;
        const auto read = DecodeRecovery(bytes, &problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->Noticed, read->Loaded);
        QCOMPARE(DecodeRecovery(EncodeRecovery(*read)), read);
    }
    const auto file = DecodeRecovery(withChecksum);
    QCOMPARE(file->Path, QByteArray("/home/u/notes.txt"));
    QVERIFY(file->Loaded.Exists());
    QCOMPARE(file->Loaded.Hash.size(), 32);
    QVERIFY(!DecodeRecovery(untitled + RecoveryTrailer(untitled, {}))->Loaded.Exists());
}

void TestRecovery::copyIdentity()
{
    const TCopyId self = TCopyId::Current();
    QCOMPARE(self.Process, qint64(getpid()));
    QVERIFY(!self.Boot.isEmpty());
    QVERIFY(self.IsRunning());
    QVERIFY(TCopyId::TagIsRunning(self.Tag()));
    // The same process number started at another time is another process,
    // and so is a process of another boot.
    QVERIFY(!endedCopy().IsRunning());
    QVERIFY(!TCopyId::TagIsRunning(endedCopy().Tag()));
    TCopyId otherBoot = self;
    otherBoot.Boot = "00000000-0000-0000-0000-000000000000";
    QVERIFY(!otherBoot.IsRunning());
    QProcess ended;
    ended.start(QStringLiteral("true"));
    QVERIFY(ended.waitForStarted());
    TCopyId gone = self;
    gone.Process = ended.processId();
    QVERIFY(ended.waitForFinished());
    QVERIFY(!gone.IsRunning());
}

void TestRecovery::recoveryFileFollowsTheChangedFlag()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("a.txt"), "line\r\n");
    f.Open(path);
    f.New();
    // Unchanged documents have no recovery file; not even the directory is
    // made before there is something to write.
    QVERIFY(!present(f.RecoveryPath()));

    f.Type(0, QStringLiteral("typed "));
    f.Type(1, QStringLiteral("new text"));
    QTRY_COMPARE_WITH_TIMEOUT(records(f.RecoveryPath()).size(), 2, 20000);
    auto found = records(f.RecoveryPath());
    QCOMPARE(found[EncodeFileName(path)].Text, QByteArray("typed line\r\n"));
    QCOMPARE(found[EncodeFileName(path)].Caption, QStringLiteral("a.txt"));
    QVERIFY(found[EncodeFileName(path)].Loaded.Exists());
    QCOMPARE(found["Untitled"].Text, QByteArray("new text"));
    QCOMPARE(found["Untitled"].Caption, QStringLiteral("Untitled"));
    QCOMPARE(found["Untitled"].Writer, TCopyId::Current());
    QCOMPARE(modeOf(f.RecoveryPath()), mode_t(0700));
    for (const QString &name : recoveryFiles(f.RecoveryPath()))
        QCOMPARE(modeOf(f.RecoveryPath() + '/' + name), mode_t(0600));

    // Later edits follow.
    f.Type(1, QStringLiteral(" and more"));
    QTRY_COMPARE_WITH_TIMEOUT(records(f.RecoveryPath())["Untitled"].Text,
                              QByteArray("new text and more"), 20000);

    // Saved: the file goes; the next edit brings it back.
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    f.form->Save1->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(records(f.RecoveryPath()).keys(), QList<QByteArray>{"Untitled"},
                              20000);
    f.Type(0, QStringLiteral("again "));
    QTRY_COMPARE_WITH_TIMEOUT(records(f.RecoveryPath()).value(EncodeFileName(path)).Text,
                              QByteArray("typed again line\r\n"), 20000);
    // Save As takes the new path.
    const QString other = f.Path(QStringLiteral("b.txt"));
    f.ui.ChooseFile(other);
    f.form->PageControl1->SetActivePage(f.Sheet(1));
    f.form->SaveAs1->trigger();
    f.Type(1, QStringLiteral("!"));
    QTRY_COMPARE_WITH_TIMEOUT(records(f.RecoveryPath()).value(EncodeFileName(other)).Caption,
                              QStringLiteral("b.txt"), 20000);
}

void TestRecovery::closingRemovesTheFile_data()
{
    QTest::addColumn<QString>("entry"); // the menu entry that closes
    QTest::addColumn<int>("answer");    // to the first prompt, for b.txt
    QTest::newRow("Close, answered No") << "Close1" << int(mrNo);
    QTest::newRow("Close, answered Yes") << "Close1" << int(mrYes);
    QTest::newRow("Close All") << "CloseAll1" << int(mrNo);
    QTest::newRow("Save All") << "SaveAll1" << int(mrNo);
    QTest::newRow("the window closes") << "Quit1" << int(mrNo);
}

void TestRecovery::closingRemovesTheFile()
{
    QFETCH(QString, entry);
    QFETCH(int, answer);
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt")));
    f.Open(f.File(QStringLiteral("b.txt")));
    f.Type(0, QStringLiteral("one"));
    f.Type(1, QStringLiteral("two"));
    QTRY_COMPARE_WITH_TIMEOUT(recoveryFiles(f.RecoveryPath()).size(), 2, 20000);
    // b.txt is asked about first, then a.txt.
    f.ui.Answer(TModalResult(answer));
    f.ui.Answer(mrNo);
    TMenuItem *command = f.form->findChild<TMenuItem *>(entry);
    command->trigger();
    if (f.form->PageControl1->PageCount() == 1) {
        // Close closed one: the other document keeps its file.
        QTRY_COMPARE_WITH_TIMEOUT(records(f.RecoveryPath()).keys(),
                                  QList<QByteArray>{EncodeFileName(f.Path("a.txt"))}, 20000);
        command->trigger();
    }
    QCOMPARE(f.ui.Texts(), (QStringList{"Save b.txt", "Save a.txt"}));
    QTRY_VERIFY_WITH_TIMEOUT(recoveryFiles(f.RecoveryPath()).isEmpty(), 20000);
    QCOMPARE(ReadFile(f.Path("b.txt")),
             answer == mrYes ? QByteArray("twotext\r\n") : QByteArray("text\r\n"));
    // Nothing at all is left in the directory.
    QVERIFY(QDir(f.RecoveryPath())
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// As when the application is told to quit without closing its window.
void TestRecovery::windowGoneWithoutClosingKeepsTheFiles()
{
    FormFixture f;
    f.New();
    f.Type(0, QStringLiteral("unsaved"));
    f.form->FlushJournal();
    QCOMPARE(recoveryFiles(f.RecoveryPath()).size(), 1);
    f.form.reset();
    QCOMPARE(records(f.RecoveryPath())["Untitled"].Text, QByteArray("unsaved"));
}

// The recovery directory is made where the window looks for it, in a way
// that must not be trusted; a link leads to "elsewhere" beside it.
void TestRecovery::untrustedDirectoryIsRefused_data()
{
    QTest::addColumn<Untrusting>("make");
    QTest::addColumn<QString>("reason");
    QTest::newRow("others can write to it") << Untrusting([](const QString &directory) {
        return QDir().mkpath(directory) && OpenToOthers(directory);
    }) << "/state/tovik/recovery is not private: other users can write to it (mode 0777).";
    QTest::newRow("a symbolic link") << Untrusting([](const QString &directory) {
        const QString elsewhere = QFileInfo(directory).path() + QStringLiteral("/elsewhere");
        return QDir().mkpath(elsewhere) && QFile::link(elsewhere, directory);
    }) << "/state/tovik/recovery is a symbolic link: it must be a folder of the user's own.";
    QTest::newRow("the state directory above it open to others")
        << Untrusting([](const QString &directory) {
               return QDir().mkpath(directory) && OpenToOthers(QFileInfo(directory).path());
           })
        << "/state/tovik is not private: other users can write to it (mode 0777).";
    if (geteuid() == 0)
        QTest::newRow("another user's") << Untrusting([](const QString &directory) {
            return QDir().mkpath(directory) && GiveToAnotherUser(directory);
        }) << "/state/tovik/recovery is not private: it belongs to another user.";
}

void TestRecovery::untrustedDirectoryIsRefused()
{
    QFETCH(Untrusting, make);
    QFETCH(QString, reason);
    FormFixture f({1024, 768}, {}, {},
                  [&](FormFixture &fixture) { QVERIFY(make(fixture.RecoveryPath())); });
    QTRY_COMPARE(f.ui.Shown.size(), 1);
    QVERIFY2(f.ui.Shown[0].Text.startsWith(
                 QStringLiteral("Unsaved changes cannot be kept for recovery: ")),
             qPrintable(f.ui.Shown[0].Text));
    QVERIFY2(f.ui.Shown[0].Text.endsWith(reason), qPrintable(f.ui.Shown[0].Text));
    QCOMPARE(f.ui.Shown[0].Caption, QStringLiteral("Information"));
    // Unasked, as when a write fails a second after typing: typing under
    // way does not close it.
    QVERIFY(f.ui.Shown[0].GuardsTyping);
    // Editing goes on; nothing is written there.
    f.New();
    f.Type(0, QStringLiteral("text"));
    f.form->FlushJournal();
    QVERIFY(recoveryFiles(f.RecoveryPath()).isEmpty());
    QVERIFY(QDir(f.Path(QStringLiteral("state/tovik/elsewhere"))).isEmpty());
    QCOMPARE(f.Changed(0), quint8(1));
}

// A recovery file that cannot be written once the window runs (the
// directory became a link) is told in the page of its document, not in a
// box, and only once.
void TestRecovery::refusedWriteIsToldInItsPage()
{
    FormFixture f;
    f.New();
    f.New();
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    const QString directory = f.RecoveryPath();
    QDir(directory).removeRecursively();
    QVERIFY(QDir().mkpath(f.Path(QStringLiteral("state/tovik/elsewhere"))));
    QVERIFY(QFile::link(f.Path(QStringLiteral("state/tovik/elsewhere")), directory));
    f.Type(1, QStringLiteral("text"));
    f.form->FlushJournal();
    QTRY_VERIFY(f.Notice(1));
    QVERIFY2(f.NoticeText(1).startsWith(
                 QStringLiteral("Unsaved changes cannot be kept for recovery: ") + directory),
             qPrintable(f.NoticeText(1)));
    QCOMPARE(f.NoticeAnswers(1), QStringList{"OK"});
    QVERIFY(!f.Notice(0));
    QCOMPARE(f.ui.Shown.size(), 0);
    f.Type(0, QStringLiteral("more"));
    f.form->FlushJournal();
    // The failure comes queued, and is told from a queued call.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!f.Notice(0));
    QCOMPARE(f.ui.Shown.size(), 0);
    QVERIFY(QDir(f.Path(QStringLiteral("state/tovik/elsewhere"))).isEmpty());
}

void TestRecovery::leftBehindIsOffered_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes") << int(mrYes);
    QTest::newRow("No") << int(mrNo);
    QTest::newRow("Escape or the close box") << int(mrCancel);
}

void TestRecovery::leftBehindIsOffered()
{
    QFETCH(int, answer);
    QTemporaryDir other;
    const QString argument = other.filePath(QStringLiteral("arg.txt"));
    WriteFile(argument, "argument\n");
    const QByteArray path = EncodeFileName(other.filePath(QStringLiteral("a.txt")));
    const QByteArray text("unsaved\r\nwith \0 and \xe9", 21);
    QStringList left;
    bool shownAfterArgument = false;
    FormFixture f({1024, 768}, {}, {argument}, [&](FormFixture &fixture) {
        // Two copies that ended, listed in the order they ran and opened.
        const QString directory = fixture.RecoveryPath();
        left << leave(directory, record("Untitled", "Untitled", "new one", 2, endedCopy(5)))
             << leave(directory, record(path, "a.txt", text, 1, endedCopy(5)))
             << leave(directory, record("Untitled", "Untitled", "older", 9, endedCopy(2)));
        fixture.ui.AnswerWith([&shownAfterArgument, answer, shown = &fixture](const TMessageBox &) {
            shownAfterArgument = shown->form->isVisible() && shown->DocCount() == 1;
            return TModalResult(answer);
        });
    });
    QTRY_COMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Text,
             QStringLiteral("Recover unsaved changes to: Untitled, a.txt, Untitled?"));
    QCOMPARE(f.ui.Shown[0].Default, mbYes);
    QCOMPARE(f.ui.Shown[0].Caption, QStringLiteral("Information"));
    QCOMPARE(f.ui.Shown[0].Buttons, (QList<TMsgDlgBtn>{mbYes, mbNo}));
    // Escape and the close box answer neither Yes nor No.
    QCOMPARE(f.ui.Shown[0].Escape, mbCancel);
    // No throws the unsaved text away: keys typed as it appears do not
    // answer it.
    QVERIFY(f.ui.Shown[0].GuardsTyping);
    QVERIFY(shownAfterArgument);
    if (answer == mrCancel) {
        // Nothing recovered and nothing thrown away: the next start offers
        // the same files again.
        QCOMPARE(f.DocCount(), 1);
        QCOMPARE(records(f.RecoveryPath())[path].Text, text);
        for (const QString &name : left)
            QVERIFY(QFile::exists(f.RecoveryPath() + '/' + name));
        f.ui.Answer(mrYes);
        f.form.reset();
        f.form = std::make_unique<TForm1>(f.ui);
        f.form->show();
        QTRY_COMPARE(f.ui.Shown.size(), 2);
        QCOMPARE(f.ui.Shown[1].Text, f.ui.Shown[0].Text);
        QTRY_COMPARE(f.DocCount(), 3);
        QCOMPARE(f.Editor(1)->Bytes(), text);
        return;
    }
    // The files of the ended copies are gone either way.
    for (const QString &name : left)
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(f.RecoveryPath() + '/' + name), 20000);
    if (answer == mrNo) {
        QCOMPARE(f.DocCount(), 1);
        QVERIFY(recoveryFiles(f.RecoveryPath()).isEmpty());
        return;
    }
    QCOMPARE(f.DocCount(), 4);
    QCOMPARE(f.Sheet(1)->Hint(), QStringLiteral("Untitled"));
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("older"));
    QCOMPARE(f.Sheet(2)->Hint(), DecodeFileName(path));
    QCOMPARE(f.Sheet(2)->Caption(), QStringLiteral("a.txt"));
    QCOMPARE(f.Editor(2)->Bytes(), text);
    QCOMPARE(f.Editor(3)->Bytes(), QByteArray("new one"));
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(f.Changed(i), quint8(1));
        QVERIFY(f.ChangedMark(i));
    }
    QCOMPARE(f.Changed(0), quint8(0));
    QVERIFY(!f.ChangedMark(0));
    // They are this copy's unsaved changes now, kept in files of its own.
    QTRY_COMPARE_WITH_TIMEOUT(recoveryFiles(f.RecoveryPath()).size(), 3, 20000);
    QCOMPARE(records(f.RecoveryPath())[path].Writer, TCopyId::Current());
    QCOMPARE(records(f.RecoveryPath())[path].Text, text);
    // Closing asks.
    f.form->PageControl1->SetActivePage(f.Sheet(2));
    f.ui.Answer(mrNo);
    f.form->Close1->trigger();
    QCOMPARE(f.ui.Shown.last().Text, QStringLiteral("Save a.txt"));
}

void TestRecovery::filesOfARunningCopyAreLeftAlone_data()
{
    // %1: the tag of the copy writing it.
    QTest::addColumn<QString>("halfWrittenName");
    QTest::newRow("as an earlier version named it") << "%1-9.recovery.tmp";
    QTest::newRow("hidden, with letters of its own") << ".%1-9.recovery.Ab3dEf9h.tmp";
}

void TestRecovery::filesOfARunningCopyAreLeftAlone()
{
    QFETCH(QString, halfWrittenName);
    QString name;
    QString halfWritten;
    QString sentinel;
    FormFixture f({1024, 768}, {}, {}, [&](FormFixture &fixture) {
        const QString directory = fixture.RecoveryPath();
        name = leave(directory,
                     record("/x/a.txt", "a.txt", "another window's", 1, TCopyId::Current()));
        halfWritten = directory + '/' + halfWrittenName.arg(TCopyId::Current().Tag());
        WriteFile(halfWritten, "being written");
        sentinel = leaveSentinel(directory, halfWrittenName);
    });
    // The half-written file of the copy that ended goes; the running copy's
    // files stay, and nothing is offered.
    QTRY_VERIFY(!present(sentinel));
    QCOMPARE(f.ui.Shown.size(), 0);
    QCOMPARE(f.DocCount(), 0);
    QVERIFY(QFile::exists(f.RecoveryPath() + '/' + name));
    QVERIFY(QFile::exists(halfWritten));
}

// A copy that has been killed but not yet collected by its parent (a
// zombie) runs no more: a start in between offers its files.
void TestRecovery::filesOfAnEndedUncollectedCopyAreOffered()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    QVERIFY(child > 0);
    const auto collect = qScopeGuard([child] { waitpid(child, nullptr, 0); });
    QTRY_VERIFY(ProcessState(child) && ProcessState(child)->Ended());
    TCopyId zombie = TCopyId::Current();
    zombie.Process = child;
    zombie.Started = ProcessState(child)->Started;
    QVERIFY(!zombie.IsRunning());
    QVERIFY(!TCopyId::TagIsRunning(zombie.Tag()));
    FormFixture f({1024, 768}, {}, {}, [&](FormFixture &fixture) {
        leave(fixture.RecoveryPath(), record("/x/a.txt", "a.txt", "unsaved", 1, zombie));
        fixture.ui.Answer(mrYes);
    });
    QTRY_COMPARE(f.ui.Texts(), QStringList{"Recover unsaved changes to: a.txt?"});
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("unsaved"));
}

void TestRecovery::whatDoesNotFitStaysForTheNextStart()
{
    QTemporaryDir kept;
    const QString argument = kept.filePath(QStringLiteral("open.txt"));
    WriteFile(argument, "open\n");
    QStringList names;
    {
        FormFixture f({1024, 768}, {}, {argument}, [&](FormFixture &fixture) {
            for (int i = 1; i <= 21; ++i)
                names << leave(fixture.RecoveryPath(),
                               record(QStringLiteral("/d/%1.txt").arg(i).toUtf8(),
                                      QStringLiteral("%1.txt").arg(i), "t", quint64(i)));
            fixture.ui.Answer(mrYes);
        });
        QTRY_COMPARE(f.ui.Shown.size(), 2);
        // The argument took the first place.
        QCOMPARE(f.DocCount(), 20);
        QCOMPARE(f.Sheet(19)->Caption(), QStringLiteral("19.txt"));
        QCOMPARE(f.ui.Shown[1].Text,
                 QStringLiteral("Not recovered, as 20 documents are open: 20.txt, 21.txt. They "
                                "are offered again at the next start."));
        QCOMPARE(f.ui.Shown[1].Buttons, QList<TMsgDlgBtn>{mbOK});
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(f.RecoveryPath() + '/' + names[18]), 20000);
        for (int i : {19, 20}) {
            QVERIFY(QFile::exists(f.RecoveryPath() + '/' + names[i]));
            QVERIFY(QFile::rename(f.RecoveryPath() + '/' + names[i], kept.filePath(names[i])));
        }
    }
    FormFixture next({1024, 768}, {}, {}, [&](FormFixture &fixture) {
        QDir().mkpath(fixture.RecoveryPath());
        for (int i : {19, 20})
            QFile::rename(kept.filePath(names[i]), fixture.RecoveryPath() + '/' + names[i]);
        fixture.ui.Answer(mrYes);
    });
    QTRY_COMPARE(next.ui.Shown.size(), 1);
    QCOMPARE(next.ui.Shown[0].Text, QStringLiteral("Recover unsaved changes to: 20.txt, 21.txt?"));
    QCOMPARE(next.Sheet(1)->Hint(), QStringLiteral("/d/21.txt"));
}

// Leaves a bad recovery file at `bad` in `directory`; true when done.
using BadFileMaker = std::function<bool(const QString &directory, const QString &bad)>;
Q_DECLARE_METATYPE(BadFileMaker)

void TestRecovery::badRecoveryFilesAreSkipped_data()
{
    QTest::addColumn<BadFileMaker>("make");
    QTest::addColumn<QString>("reason");
    const auto encoded = [] { return EncodeRecovery(record("/d/bad.txt", "bad.txt", "text", 2)); };
    QTest::newRow("garbage") << BadFileMaker([](const QString &, const QString &bad) {
        WriteFile(bad, QByteArray(5000, '\x7f'));
        return true;
    }) << "it is not a recovery file";
    QTest::newRow("truncated") << BadFileMaker([encoded](const QString &, const QString &bad) {
        WriteFile(bad, encoded().left(encoded().size() / 2));
        return true;
    }) << "it is truncated";
    QTest::newRow("empty") << BadFileMaker([](const QString &, const QString &bad) {
        WriteFile(bad, {});
        return true;
    }) << "it is empty";
    QTest::newRow("a FIFO") << BadFileMaker([](const QString &, const QString &bad) {
        return mkfifo(EncodeFileName(bad).constData(), 0600) == 0;
    }) << "it is not a regular file";
    QTest::newRow("a directory") << BadFileMaker([](const QString &, const QString &bad) {
        return QDir().mkdir(bad);
    }) << "it is not a regular file";
    QTest::newRow("a symbolic link") << BadFileMaker([](const QString &directory,
                                                        const QString &bad) {
        return QFile::link(directory + '/' + leave(directory, record("/d/x", "x", "t", 3)), bad);
    }) << "it is a symbolic link";
    if (geteuid() == 0)
        QTest::newRow("another user's") << BadFileMaker([encoded](const QString &,
                                                                  const QString &bad) {
            WriteFile(bad, encoded());
            return chown(EncodeFileName(bad).constData(), getpwnam("nobody")->pw_uid, 0) == 0;
        }) << "it belongs to another user";
    else
        QTest::newRow("unreadable") << BadFileMaker([encoded](const QString &, const QString &bad) {
            WriteFile(bad, encoded());
            return chmod(EncodeFileName(bad).constData(), 0) == 0;
        }) << "it cannot be opened: Permission denied";
}

void TestRecovery::badRecoveryFilesAreSkipped()
{
    QFETCH(BadFileMaker, make);
    QFETCH(QString, reason);
    const QString name = endedCopy().Tag() + QStringLiteral("-2") + Suffix;
    QString bad;
    FormFixture f({1024, 768}, {}, {}, [&](FormFixture &fixture) {
        const QString directory = fixture.RecoveryPath();
        bad = directory + '/' + name;
        leave(directory, record("/d/good.txt", "good.txt", "kept", 1));
        QVERIFY(make(directory, bad));
        fixture.ui.Answer(mrYes);
    });
    QTRY_COMPARE(f.ui.Shown.size(), 2);
    QCOMPARE(f.ui.Shown[0].Text,
             QStringLiteral("The recovery file %1 cannot be read (%2); it was renamed to %3.")
                 .arg(bad, reason, name + QStringLiteral(".unreadable")));
    QCOMPARE(f.ui.Shown[0].Buttons, QList<TMsgDlgBtn>{mbOK});
    QVERIFY(f.ui.Shown[1].Text.startsWith(QStringLiteral("Recover unsaved changes to: good.txt")));
    QCOMPARE(f.Sheet(0)->Caption(), QStringLiteral("good.txt"));
    // Set aside, so that the next start does not tell again.
    QVERIFY(!present(bad));
    QVERIFY(present(bad + QStringLiteral(".unreadable")));
}

// A name to set the file aside under that is taken by a directory: the
// user is told that the file stays, not that it was renamed.
void TestRecovery::badRecoveryFileThatCannotBeRenamed()
{
    const QString name = endedCopy().Tag() + QStringLiteral("-2") + Suffix;
    QString bad;
    FormFixture f({1024, 768}, {}, {}, [&](FormFixture &fixture) {
        bad = fixture.RecoveryPath() + '/' + name;
        WriteFile(bad, QByteArray(5000, '\x7f'));
        QVERIFY(QDir().mkpath(bad + QStringLiteral(".unreadable/inside")));
    });
    QTRY_COMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Text,
             QStringLiteral("The recovery file %1 cannot be read (it is not a recovery file); it "
                            "could not be renamed to %2: Is a directory.")
                 .arg(bad, name + QStringLiteral(".unreadable")));
    QVERIFY(present(bad));
}

void TestRecovery::copyThatHandsOverOffersNothing()
{
    QString sentinel;
    FormFixture f({1024, 768}, {}, {},
                  [&](FormFixture &fixture) { sentinel = leaveSentinel(fixture.RecoveryPath()); });
    QTRY_VERIFY(!present(sentinel));
    const QString path = f.File(QStringLiteral("handed.txt"), "handed");
    const QString name =
        leave(f.RecoveryPath(), record("/d/left.txt", "left.txt", "left behind", 1));
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.RuntimePath());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), f.Path(QStringLiteral("config2")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), f.StatePath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TOVIK_BINARY), {path});
    QVERIFY(second.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(f.DocCount(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(QFile::exists(f.RecoveryPath() + '/' + name));
    QCOMPARE(f.ui.Shown.size(), 0);
}

void TestRecovery::recoveredBesideItsOpenFile_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("typeWhileOffered");
    QTest::newRow("into the open tab, unchanged") << 1 << false;
    QTest::newRow("beside the open tab, changed meanwhile") << 1 << true;
    QTest::newRow("two of the same file") << 2 << false;
}

// Recovered text for a file that is open goes into its tab when that tab is
// unchanged; beside a tab with changes of its own it opens in a tab of its
// own, and each Save then asks before writing over the other's text.
void TestRecovery::recoveredBesideItsOpenFile()
{
    QFETCH(int, records);
    QFETCH(bool, typeWhileOffered);
    QTemporaryDir other;
    const QString path = other.filePath(QStringLiteral("a.txt"));
    WriteFile(path, "file\n");
    FormFixture f({1024, 768}, {}, {path}, [&](FormFixture &fixture) {
        for (int i = 1; i <= records; ++i) {
            TRecoveryRecord r = record(EncodeFileName(path), "a.txt",
                                       "recovered " + QByteArray::number(i) + '\n', quint64(i));
            r.Loaded = VersionOf(FileStamp(path), "file\n");
            leave(fixture.RecoveryPath(), r);
        }
        fixture.ui.AnswerWith([&, shown = &fixture](const TMessageBox &) {
            if (typeWhileOffered)
                QTest::keyClicks(shown->Editor(0), QStringLiteral("typed "));
            return mrYes;
        });
    });
    QTRY_COMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Texts().first().left(28), QStringLiteral("Recover unsaved changes to: "));
    const int tabs = typeWhileOffered ? 2 : records;
    QTRY_COMPARE(f.DocCount(), tabs);
    const QByteArray first = typeWhileOffered ? "typed file\n" : "recovered 1\n";
    QCOMPARE(f.Editor(0)->Bytes(), first);
    if (tabs == 2) {
        QCOMPARE(f.Sheet(1)->Hint(), path);
        QCOMPARE(f.Editor(1)->Bytes(), typeWhileOffered ? "recovered 1\n" : "recovered 2\n");
    }
    for (int i = 0; i < tabs; ++i)
        QCOMPARE(f.Changed(i), quint8(1));
    // The recovered text is there to save, with no question.
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    f.form->Save1->trigger();
    QCOMPARE(ReadFile(path), first);
    QCOMPARE(f.ui.Shown.size(), 1);
    if (tabs == 1) {
        return;
    }
    // The other tab was told, and its Save asks.
    f.form->PageControl1->SetActivePage(f.Sheet(1));
    QTRY_COMPARE(f.NoticeText(1),
                 QStringLiteral("a.txt (tab 2) was changed by another program. Reload it and "
                                "lose your changes?"));
    QVERIFY(f.AnswerNotice(1, QStringLiteral("Keep my text")));
    QCOMPARE(f.ui.Shown.size(), 1);
    f.ui.Answer(mrNo);
    f.form->Save1->trigger();
    QCOMPARE(f.ui.Texts().last(),
             QStringLiteral("a.txt was changed by another program since it was opened. "
                            "Overwrite it?"));
    QCOMPARE(ReadFile(path), first);
}

// A UTF-16 document's unsaved text comes back as its text, in a tab of its
// own or in the unchanged tab of its file, and is saved as UTF-16 again,
// with no question: the recovered document knows its file's bytes.
void TestRecovery::recoveredUtf16SavesBackAsUtf16_data()
{
    QTest::addColumn<bool>("fileOpen");
    QTest::newRow("in a tab of its own") << false;
    QTest::newRow("in the open tab of its file") << true;
}

void TestRecovery::recoveredUtf16SavesBackAsUtf16()
{
    QFETCH(bool, fileOpen);
    QTemporaryDir other;
    const QString path = other.filePath(QStringLiteral("u.txt"));
    const QByteArray file("\xFF\xFEo\0l\0\r\0\n\0", 10);
    WriteFile(path, file);
    TRecoveryRecord left;
    {
        FormFixture killed;
        killed.Open(path);
        QTest::sendKeyEvent(QTest::Click, killed.Editor(0), Qt::Key_unknown,
                            QStringLiteral("\u00e9"), Qt::NoModifier);
        killed.form->FlushJournal();
        killed.form.reset();
        left = records(killed.RecoveryPath()).value(EncodeFileName(path));
    }
    QCOMPARE(left.Text, QByteArray("\xC3\xA9ol\r\n"));
    left.Writer = endedCopy();
    FormFixture f({1024, 768}, {}, fileOpen ? QStringList{path} : QStringList(),
                  [&](FormFixture &fixture) {
                      leave(fixture.RecoveryPath(), left);
                      fixture.ui.Answer(mrYes);
                  });
    QTRY_COMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.Editor(0)->Bytes(), left.Text);
    QCOMPARE(f.Sheet(0)->HintNote(), QStringLiteral("UTF-16LE"));
    f.form->Save1->trigger();
    QCOMPARE(ReadFile(path), QByteArray("\xFF\xFE\xE9\0o\0l\0\r\0\n\0", 12));
    QCOMPARE(f.ui.Shown.size(), 1);
}

void TestRecovery::recoveredTextThatTheFileHolds_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("into its open tab") << true << QByteArray("saved text, longer\n");
    QTest::newRow("in a tab of its own") << false << QByteArray("saved text, longer\n");
    // Told by its bytes, not only by a hash.
    QTest::newRow("a large file") << true << QByteArray(SmallFile + 10, 'x');
}

// A copy killed while it saved (an in-place write that had written all of
// the new bytes) leaves a recovery file whose text the file already holds,
// and which knows the file as it was before that save. The file is no
// other program's change: nothing asks to reload it or before saving it.
void TestRecovery::recoveredTextThatTheFileHolds()
{
    QFETCH(bool, open);
    QFETCH(QByteArray, saved);
    QTemporaryDir other;
    const QString path = other.filePath(QStringLiteral("a.txt"));
    WriteFile(path, "old text\n");
    const TFileVersion before = VersionOf(FileStamp(path), "old text\n");
    QVERIFY(QFile::remove(path));
    WriteFile(path, saved);
    FormFixture f({1024, 768}, {}, open ? QStringList{path} : QStringList{},
                  [&](FormFixture &fixture) {
                      TRecoveryRecord r = record(EncodeFileName(path), "a.txt", saved);
                      r.Loaded = before;
                      leave(fixture.RecoveryPath(), r);
                      fixture.ui.Answer(mrYes);
                  });
    QTRY_COMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Texts().first(), QStringLiteral("Recover unsaved changes to: a.txt?"));
    QTRY_VERIFY(f.DocCount() >= 1 && f.Sheet(f.DocCount() - 1)->Hint() == path);
    const int n = f.DocCount() - 1;
    QVERIFY(f.Editor(n)->Bytes() == saved);
    QCOMPARE(f.Changed(n), quint8(1));
    f.form->PageControl1->SetActivePage(f.Sheet(n));
    f.Type(n, QStringLiteral("and "));
    f.form->Save1->trigger();
    QVERIFY(ReadFile(path) == "and " + saved);
    QCOMPARE(f.ui.Texts(), QStringList{QStringLiteral("Recover unsaved changes to: a.txt?")});
}

void TestRecovery::killedCopyComesBackByteExact()
{
    const XServer x;
    if (x.Display().isEmpty())
        QSKIP("needs Xvfb and xdotool (scripts/install-deps.sh installs them)");
    RealCopy copy;
    const QString path = copy.dir.filePath(QStringLiteral("a.txt"));
    const QByteArray bytes("first line\r\nsecond\0line \xe9\r\nlast\rend", 34);
    WriteFile(path, bytes);
    const QString window = copy.Start(x, QStringLiteral(TOVIK_BINARY), {path});
    QVERIFY(!window.isEmpty());
    QVERIFY(x.Type(window, QStringLiteral("typed ")));
    const QByteArray expected = "typed " + bytes;
    QTRY_COMPARE_WITH_TIMEOUT(records(copy.recovery).value(EncodeFileName(path)).Text, expected,
                              30000);
    QVERIFY(SignalChild(copy.process, SIGKILL));
    QVERIFY(copy.process.waitForFinished());

    FormFixture f({1024, 768}, {}, {}, [&](FormFixture &fixture) {
        copy.HandOverFiles(fixture.RecoveryPath());
        fixture.ui.Answer(mrYes);
    });
    QTRY_COMPARE(f.DocCount(), 1);
    QCOMPARE(f.ui.Texts(), QStringList{QStringLiteral("Recover unsaved changes to: a.txt?")});
    QCOMPARE(f.Editor(0)->Bytes(), expected);
    QCOMPARE(f.Sheet(0)->Hint(), path);
    QCOMPARE(f.Changed(0), quint8(1));
    QCOMPARE(ReadFile(path), bytes);
}

// A copy killed while it writes a file in place (one with a second hard
// link), the save given right after the typing: unless the save got to its
// end, the text it was writing is in the recovery file, offered after the
// file's old contents at the next start.
void TestRecovery::killedWhileWritingInPlaceKeepsTheText()
{
    const XServer x;
    if (x.Display().isEmpty())
        QSKIP("needs Xvfb and xdotool (scripts/install-deps.sh installs them)");
    RealCopy copy;
    const QString path = copy.dir.filePath(QStringLiteral("a.txt"));
    const QByteArray line = "a line of a file that has two names\n";
    const QByteArray bytes = line.repeated((64 << 20) / line.size());
    WriteFile(path, bytes);
    QCOMPARE(::link(EncodeFileName(path).constData(),
                    EncodeFileName(copy.dir.filePath(QStringLiteral("b.txt"))).constData()),
             0);
    const QString window = copy.Start(x, QStringLiteral(TOVIK_BINARY), {path});
    QVERIFY(!window.isEmpty());
    QVERIFY(x.Type(window, QStringLiteral("typed ")));
    QVERIFY(x.Tool({"key", "--delay", "100", "alt+f", "s"}));
    // Killed once the new bytes have begun to go over the old ones.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const QDeadlineTimer deadline(60000);
    while (file.seek(0) && file.read(6) != "typed " && !deadline.hasExpired()) {
    }
    QVERIFY(SignalChild(copy.process, SIGKILL));
    QVERIFY(copy.process.waitForFinished());
    QVERIFY(!deadline.hasExpired());

    const QByteArray expected = "typed " + bytes;
    const QStringList unfinished =
        QDir(copy.state + QStringLiteral("/tovik")).entryList({QStringLiteral("*.inplace")});
    if (unfinished.isEmpty())
        QVERIFY(ReadFile(path) == expected);
    else
        QVERIFY(records(copy.recovery).value(EncodeFileName(path)).Text == expected);
}

void TestRecovery::terminationSignalKeepsThreeDocuments()
{
    const XServer x;
    if (x.Display().isEmpty())
        QSKIP("needs Xvfb and xdotool (scripts/install-deps.sh installs them)");
    RealCopy copy;
    const QString path = copy.dir.filePath(QStringLiteral("a.txt"));
    WriteFile(path, "file\n");
    const QString window = copy.Start(x, QStringLiteral(TOVIK_BINARY), {path});
    QVERIFY(!window.isEmpty());
    // Typed one after the other without waiting: each new document (File,
    // New) takes the keys after it.
    QVERIFY(x.Type(window, QStringLiteral("one ")));
    QVERIFY(x.Tool({"key", "--delay", "100", "alt+f", "n"}));
    QVERIFY(x.Type(window, QStringLiteral("two")));
    QVERIFY(x.Tool({"key", "--delay", "100", "alt+f", "n"}));
    QVERIFY(x.Type(window, QStringLiteral("three")));
    QVERIFY(SignalChild(copy.process, SIGTERM));
    // The close asks about the last document; the session ends it there.
    QVERIFY(!x.Window(QStringLiteral("Information")).isEmpty());
    QVERIFY(SignalChild(copy.process, SIGKILL));
    QVERIFY(copy.process.waitForFinished());

    QStringList texts;
    for (const QString &name : recoveryFiles(copy.recovery))
        texts.append(
            QString::fromLatin1(DecodeRecovery(ReadFile(copy.recovery + '/' + name))->Text));
    texts.sort();
    QCOMPARE(texts, (QStringList{"one file\n", "three", "two"}));
}

void TestRecovery::recoveredKnowsTheChangeKeptOver_data()
{
    QTest::addColumn<bool>("keepTime");
    QTest::addColumn<bool>("byLink");
    QTest::addColumn<bool>("recordFirst");
    QTest::addColumn<bool>("whileKilled");
    QTest::newRow("rewritten") << false << false << false << false;
    QTest::newRow("rewritten after the record was written") << false << false << true << false;
    QTest::newRow("same size, the old time put back") << true << false << false << false;
    QTest::newRow("same size, the old time put back, after the record was written")
        << true << false << true << false;
    QTest::newRow("same size, the old time put back, opened by a link")
        << true << true << false << false;
    QTest::newRow("same size, the old time put back while no copy ran")
        << true << false << false << true;
}

// Another program rewrites a changed document's file, the notice asking to
// reload it is answered "Keep my text", and the copy is killed: the recovered document knows the
// file as the killed copy did, so that it does not ask about that change
// again and its Save asks before writing over it. A rewrite while no copy
// ran is asked about once the document is back.
void TestRecovery::recoveredKnowsTheChangeKeptOver()
{
    QFETCH(bool, keepTime);
    QFETCH(bool, byLink);
    QFETCH(bool, recordFirst);
    QFETCH(bool, whileKilled);
    FormFixture f;
    const QString path = f.File(QStringLiteral("b.txt"), "file b\r\n");
    const QString link = f.Path(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(QStringLiteral("b.txt"), link));
    const QString opened = byLink ? link : path;
    const QString caption = QFileInfo(opened).fileName();
    const QString reloadQuestion =
        QStringLiteral("%1 was changed by another program. Reload it and lose your changes?")
            .arg(caption);
    f.OpenByPath(opened);
    QCOMPARE(f.DocCount(), 1);
    f.Type(0, QStringLiteral("mine "));
    if (recordFirst)
        QTRY_COMPARE_WITH_TIMEOUT(records(f.RecoveryPath()).size(), 1, 20000);
    const QByteArray theirs = keepTime ? "ZZZZZZZZ" : "theirs\n";
    const auto otherProgramWrites = [&] {
        struct stat before = {};
        if (stat(EncodeFileName(path).constData(), &before) != 0)
            return false;
        WriteFile(path, theirs);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        return !keepTime || utimensat(AT_FDCWD, EncodeFileName(path).constData(), times, 0) == 0;
    };
    const TFileStamp stamp = FileStamp(path);
    if (!whileKilled) {
        QVERIFY(otherProgramWrites());
        QTRY_COMPARE_WITH_TIMEOUT(f.NoticeText(0), reloadQuestion, NoticeWaitMs);
        QVERIFY(f.AnswerNotice(0, QStringLiteral("Keep my text")));
        QCOMPARE(f.ui.Shown.size(), 0);
    }
    f.form->FlushJournal();

    // Killed: its recovery files stay, of a copy that no longer runs.
    const QList<TRecoveryRecord> left = records(f.RecoveryPath()).values();
    QCOMPARE(left.size(), 1);
    f.form.reset();
    for (const QString &name : recoveryFiles(f.RecoveryPath()))
        QVERIFY(QFile::remove(f.RecoveryPath() + '/' + name));
    TRecoveryRecord killed = left.first();
    killed.Writer = endedCopy();
    leave(f.RecoveryPath(), killed);
    if (whileKilled)
        QVERIFY(otherProgramWrites());
    QCOMPARE(SameSizeAndTime(FileStamp(path), stamp), keepTime);

    f.ui.Shown.clear();
    f.ui.Answer(mrYes);
    f.form = std::make_unique<TForm1>(f.ui, QStringList());
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    f.form->activateWindow();
    QTRY_COMPARE(f.DocCount(), 1);
    QTRY_VERIFY(f.form->isActiveWindow() && !f.DiskCheckDue());
    f.form->CheckDiskFiles();
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("mine file b\r\n"));
    const QStringList asked{QStringLiteral("Recover unsaved changes to: %1?").arg(caption)};
    QCOMPARE(f.ui.Texts(), asked);
    QCOMPARE(f.NoticeText(0), whileKilled ? reloadQuestion : QString());
    if (whileKilled)
        QVERIFY(f.AnswerNotice(0, QStringLiteral("Keep my text")));

    f.ui.Answer(mrNo);
    f.form->Save1->trigger();
    QCOMPARE(f.ui.Texts().mid(asked.size()),
             QStringList{QStringLiteral("%1 was changed by another program since it was opened. "
                                        "Overwrite it?")
                             .arg(caption)});
    QCOMPARE(ReadFile(path), theirs);
    QCOMPARE(f.Changed(0), quint8(1));
}

TOVIK_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
