// Bad input and faults: files that are not what they seem, saves that are
// killed or find the disk full, a settings file or a runtime directory that
// cannot be trusted.
#include "support/ChildProcess.h"
#include "support/FormFixture.h"
#include "support/SmallFileSystem.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "services/RuntimeDirectory.h"
#include "system/AvailableMemory.h"
#include "system/FileNames.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The address space limited to what this process uses now and `headroom`
// more (as under a memory cgroup), for as long as it lives.
struct AddressSpaceLimit
{
    // The count is taken when the object is made, so memory mapped later counts against the
    // headroom. Make it right before the step under test, and let its scope end before checks that
    // need memory of their own.
    explicit AddressSpaceLimit(qint64 headroom)
    {
        // RLIMIT_AS counts virtual address space, so this takes the first field of statm, the
        // whole program size in pages, and not the resident size. With 4096-byte pages, a field of
        // 50000 gives 204800000 bytes.
        const qint64 used =
            ReadFile(QStringLiteral("/proc/self/statm")).split(' ').value(0).toLongLong() *
            sysconf(_SC_PAGESIZE);
        // The old limits are read first because the destructor puts them back. If they cannot be
        // read, Set stays false and nothing is changed.
        if (getrlimit(RLIMIT_AS, &previous) != 0)
            return;
        // Just the soft limit is lowered. A process without privileges cannot raise a hard limit
        // again, so lowering that one too would make the restore fail and leave later tests under
        // the limit.
        const rlimit limited{rlim_t(used + headroom), previous.rlim_max};
        Set = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (Set)
            setrlimit(RLIMIT_AS, &previous);
    }
    // A copy would put the old limit back when it is destroyed, while the first object still
    // counts on the lower one.
    Q_DISABLE_COPY_MOVE(AddressSpaceLimit)
    rlimit previous{};
    // Tests verify this before they go on, since without the limit a large file could open
    // normally and the test would prove nothing.
    bool Set = false;
};

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data runs before its namesake
// and fills the table, and the namesake then runs once for each row.
class TestReliability : public QObject
{
    Q_OBJECT
private slots:
    void badFilesAreRefusedClearly_data();
    void badFilesAreRefusedClearly();
    void emptyFileOpens();
    void sizelessFilesAreReadInPart_data();
    void sizelessFilesAreReadInPart();
    void availableMemoryIsTheLeastThatIsLeft_data();
    void availableMemoryIsTheLeastThatIsLeft();
    void availableMemoryInARealCgroup();
    void lineBeyondTheAddressSpaceLimitIsRefused();
    void utf16FileUnderTheAddressSpaceLimit_data();
    void utf16FileUnderTheAddressSpaceLimit();
    void killedSaveLeavesOldFileWhole();
    void settingsOnFullDiskKeepOldFile();
    void pathsThatWouldSplitALineAreNotWritten();
    void hugeSettingsFileStartsNormally();
    void untrustedRuntimeDirectoryIsRefused_data();
    void untrustedRuntimeDirectoryIsRefused();
    void runtimeDirectoryKeepsTheBytesOfItsName();
};

// Makes, in the fixture's directory, the file that a test opens; its path,
// or none when it cannot be made.
using FileMaker = std::function<QString(FormFixture &f)>;
// Test data columns keep their values through Qt's meta-type system, so the function type has to
// be known there for addColumn and QFETCH.
Q_DECLARE_METATYPE(FileMaker)

// Refused at once, from what the file is or from its size.
void TestReliability::badFilesAreRefusedClearly_data()
{
    // The column holds functions and not paths because the fixture, and with it the directory for
    // the files, is made anew for each row, after this table is filled.
    QTest::addColumn<FileMaker>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << FileMaker([](FormFixture &f) {
        const QString path = f.Path(QStringLiteral("pipe"));
        // A plain blocking open of a FIFO for reading waits until someone opens it for writing.
        // Nobody does here, so the type has to be looked at before such an open, or the test would
        // hang.
        return mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    }) << "It is not a regular file.";
    // This device gives zero bytes without end, so reading it to its end would not finish. The
    // fixture is not needed, as the path exists already.
    QTest::newRow("device") << FileMaker([](FormFixture &) { return QStringLiteral("/dev/zero"); })
                            << "It is not a regular file.";
    QTest::newRow("larger than the editor can hold") << FileMaker([](FormFixture &f) {
        const QString path = f.Path(QStringLiteral("huge.txt"));
        // One byte over the limit tests the boundary itself: a file of exactly
        // LargestLoadableFile() bytes is not covered by this row.
        QFile file(path);
        // Sparse: no disk used.
        return file.open(QIODevice::WriteOnly) && file.resize(LargestLoadableFile() + 1)
                   ? path
                   : QString();
    }) << "The file is too large";
}

void TestReliability::badFilesAreRefusedClearly()
{
    QFETCH(FileMaker, file);
    QFETCH(QString, reason);
    FormFixture f;
    const QString path = file(f);
    // A maker returns an empty path when it fails, which must stop the test here and not pass for
    // a refusal by the editor.
    QVERIFY2(!path.isEmpty(), "cannot make the file");
    f.Open(path);
    QCOMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QCOMPARE(f.ui.Shown[0].Text.section('\n', 0, 0), QStringLiteral("Cannot open file ") + path);
    // Line one of the message names the file and the rest gives the reason. Only its start is
    // compared, because the row for the large file lists just the beginning of the text.
    QVERIFY2(f.ui.Shown[0].Text.section('\n', 1).startsWith(reason),
             qPrintable(f.ui.Shown[0].Text));
    QCOMPARE(f.DocCount(), 0);
    // A refused file must leave no empty tab behind: the page control has to be in the same state
    // as with nothing opened.
    QCOMPARE(f.form->PageControl1->PageCount(), 0);
    QVERIFY(f.form->PageControl1->isHidden());
    // The busy cursor of the attempt is gone again.
    QVERIFY(!QGuiApplication::overrideCursor());
}

// Files that report size 0, the system's own under /proc: one that would
// never end is read only as far as its first few MB, and the user is told.
void TestReliability::sizelessFilesAreReadInPart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cutShort");
    // On a 64-bit system pagemap holds an 8-byte entry for each page of the address space, which
    // comes to far more than the part that is read.
    QTest::newRow("endless") << "/proc/self/pagemap" << true;
    QTest::newRow("short") << "/proc/self/status" << false;
}

void TestReliability::sizelessFilesAreReadInPart()
{
    QFETCH(QString, path);
    QFETCH(bool, cutShort);
    // Both rows rest on this: were a size reported, the file would no longer be the case this test
    // is about.
    QCOMPARE(QFileInfo(path).size(), 0);
    FormFixture f;
    f.OpenByPath(path);
    QCOMPARE(f.DocCount(), 1);
    // A file that ends within the part read is complete, so it must open without a message
    // although its size was reported as 0 as well.
    if (!cutShort) {
        QVERIFY(f.ui.Shown.isEmpty());
        QVERIFY(f.Editor(0)->Bytes().startsWith("Name:"));
        return;
    }
    // The cut is exact: 4L << 20 is 4194304 bytes.
    QCOMPARE(f.Editor(0)->Length(), 4L << 20);
    QCOMPARE(f.ui.Texts(),
             QStringList{"Only the first 4 MB of " + path +
                         " were read: the system gives no size for this file, and it holds more."});
    QCOMPARE(f.ui.Shown[0].Type, mtInformation);
}

using FakeFiles = QMap<QString, QByteArray>;

// What the process may still take, from the system's files (here a tree of
// files that stands in for /proc and /sys).
void TestReliability::availableMemoryIsTheLeastThatIsLeft_data()
{
    QTest::addColumn<FakeFiles>("files");
    QTest::addColumn<qint64>("available");
    // The figures are in units of 1024 bytes, so MemAvailable is 8192000000 bytes. It is the upper
    // bound in each row, and MemTotal must not be used in its place.
    const QByteArray meminfo = "MemTotal:       16000000 kB\nMemAvailable:    8000000 kB\n";
    // In a mountinfo line the fourth field is the part of the hierarchy that is mounted, the fifth
    // is where it is mounted, and the file system type follows the dash. Together with the path in
    // /proc/self/cgroup they tell where the group's files lie.
    const QByteArray mounted = "24 1 0:21 / / rw - ext4 /dev/sda1 rw\n"
                               "36 25 0:30 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
    const QByteArray group = "0::/user.slice/app.scope\n";
    const QString scope = QStringLiteral("/sys/fs/cgroup/user.slice/app.scope/");
    const QString slice = QStringLiteral("/sys/fs/cgroup/user.slice/");
    QTest::newRow("no cgroup v2") << FakeFiles{{"/proc/meminfo", meminfo},
                                               {"/proc/self/cgroup", "4:memory:/x\n"}}
                                  << qint64(8000000) * 1024;
    // 1073741824 less 536870912 in use leaves 536870912, and the 1000 bytes of inactive file cache
    // are added. The slice above says max and so does not lower the result.
    QTest::newRow("the cgroup's limit, its inactive file cache counted as free")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo", mounted},
                     {"/proc/self/cgroup", group},
                     {scope + "memory.max", "1073741824\n"},
                     {scope + "memory.current", "536870912\n"},
                     {scope + "memory.stat", "anon 400000000\ninactive_file 1000\n"},
                     {slice + "memory.max", "max\n"},
                     {slice + "memory.current", "600000000\n"}}
        << qint64(536870912 + 1000);
    // The process's own group has no limit, but the one above it leaves 600000000 - 500000000 =
    // 100000000. Looking only at the own group would give the system's 8192000000.
    QTest::newRow("a limit above the process's cgroup")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo", mounted},
                     {"/proc/self/cgroup", group},
                     {scope + "memory.max", "max\n"},
                     {scope + "memory.current", "500000000\n"},
                     {slice + "memory.max", "600000000\n"},
                     {slice + "memory.current", "500000000\n"}}
        << qint64(100000000);
    // The slice has no files at all here, which must count as no limit and not as a limit of zero.
    QTest::newRow("no limit: what the system has")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo", mounted},
                     {"/proc/self/cgroup", group},
                     {scope + "memory.max", "max\n"},
                     {scope + "memory.current", "500000000\n"}}
        << qint64(8000000) * 1024;
    // The mount begins at /user.slice, so that part is taken off the group's path:
    // /user.slice/app.scope is found at /sys/fs/cgroup/app.scope. What is left is 300000000 -
    // 100000000.
    QTest::newRow("a mount that shows part of the hierarchy")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo",
                      "36 25 0:30 /user.slice /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
                     {"/proc/self/cgroup", group},
                     {"/sys/fs/cgroup/app.scope/memory.max", "300000000\n"},
                     {"/sys/fs/cgroup/app.scope/memory.current", "100000000\n"}}
        << qint64(200000000);
    // cgroup v1, as older container hosts have it: the memory controller's
    // own hierarchy, beside the unified one.
    const QByteArray mountedV1 =
        "24 1 0:21 / / rw - ext4 /dev/sda1 rw\n"
        "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    // Each hierarchy has its own line, and the paths differ. Only the path on the memory line
    // leads to the v1 limits; /other belongs to the cpu controller.
    const QByteArray groupV1 = "5:cpu:/other\n4:memory:/docker/app\n0::/\n";
    const QString app = QStringLiteral("/sys/fs/cgroup/memory/docker/app/");
    const QString docker = QStringLiteral("/sys/fs/cgroup/memory/docker/");
    // Version 1 has no word for no limit and gives a huge number, here 2^63 - 4096. Less the usage
    // it is still far above what the system has, so it cannot be the least.
    const QByteArray noLimit = "9223372036854771712\n";
    // In v1 the total_ figure also covers the groups below, as the usage does, so 1000 is counted
    // and not 5: 629145600 - 209715200 + 1000 = 419431400.
    QTest::newRow("cgroup v1: the limit, its inactive file cache counted as free")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo", mountedV1},
                     {"/proc/self/cgroup", groupV1},
                     {app + "memory.limit_in_bytes", "629145600\n"},
                     {app + "memory.usage_in_bytes", "209715200\n"},
                     {app + "memory.stat", "inactive_file 5\ntotal_inactive_file 1000\n"},
                     {docker + "memory.limit_in_bytes", noLimit},
                     {docker + "memory.usage_in_bytes", "300000000\n"}}
        << qint64(629145600 - 209715200 + 1000);
    QTest::newRow("cgroup v1: a limit above the process's cgroup")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo", mountedV1},
                     {"/proc/self/cgroup", groupV1},
                     {app + "memory.limit_in_bytes", noLimit},
                     {app + "memory.usage_in_bytes", "209715200\n"},
                     {docker + "memory.limit_in_bytes", "400000000\n"},
                     {docker + "memory.usage_in_bytes", "300000000\n"}}
        << qint64(100000000);
    // The mount begins at the process's own group, so nothing is left of its path and the files
    // lie directly in the mount point.
    QTest::newRow("cgroup v1: a mount that shows part of the hierarchy")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo",
                      "40 36 0:36 /docker/app /sys/fs/cgroup/memory ro - cgroup cgroup "
                      "rw,memory\n"},
                     {"/proc/self/cgroup", groupV1},
                     {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "300000000\n"},
                     {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "100000000\n"}}
        << qint64(200000000);
    // The v1 group leaves 629145600 - 209715200 = 419430400 and the v2 group 300000000 - 100000000
    // = 200000000. Both must be looked at, whichever is found first.
    QTest::newRow("cgroup v1 and v2 both limit: the lesser")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo", mountedV1},
                     {"/proc/self/cgroup", "4:memory:/docker/app\n0::/app.scope\n"},
                     {app + "memory.limit_in_bytes", "629145600\n"},
                     {app + "memory.usage_in_bytes", "209715200\n"},
                     {"/sys/fs/cgroup/unified/app.scope/memory.max", "300000000\n"},
                     {"/sys/fs/cgroup/unified/app.scope/memory.current", "100000000\n"}}
        << qint64(200000000);
    // The files under cpu are a trap: taking that hierarchy for the memory one would give 100 - 0
    // = 100 bytes.
    QTest::newRow("cgroup v1 without the memory controller: what the system has")
        << FakeFiles{{"/proc/meminfo", meminfo},
                     {"/proc/self/mountinfo",
                      "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"},
                     {"/proc/self/cgroup", "5:cpu:/other\n"},
                     {"/sys/fs/cgroup/cpu/other/memory.limit_in_bytes", "100\n"},
                     {"/sys/fs/cgroup/cpu/other/memory.usage_in_bytes", "0\n"}}
        << qint64(8000000) * 1024;
    // 100 - 200 is negative, and the result must stop at 0, since a negative amount would mislead
    // whoever compares a size with it.
    QTest::newRow("over the limit: nothing") << FakeFiles{{"/proc/meminfo", meminfo},
                                                          {"/proc/self/mountinfo", mounted},
                                                          {"/proc/self/cgroup", group},
                                                          {scope + "memory.max", "100\n"},
                                                          {scope + "memory.current", "200\n"}}
                                             << qint64(0);
}

void TestReliability::availableMemoryIsTheLeastThatIsLeft()
{
    QFETCH(FakeFiles, files);
    QFETCH(qint64, available);
    // A new directory for each row keeps the files of one row from being seen by the next. The
    // keys begin with a slash, so they can be put straight after its path.
    QTemporaryDir root;
    for (auto file = files.begin(); file != files.end(); ++file)
        WriteFile(root.path() + file.key(), file.value());
    QCOMPARE(AvailableMemory(root.path()), available);
}

// A real memory cgroup of 600 MB, of cgroup v1 or v2, made where the
// machine lets the test make one: the program started in it counts no more
// than the cgroup leaves it.
void TestReliability::availableMemoryInARealCgroup()
{
    constexpr qint64 limit = 600 << 20;
    QString group;
    QString limitFile;
    // The process id in the name keeps test runs at the same time from taking each other's group.
    const QString name = QStringLiteral("tovik-test-%1").arg(getpid());
    // The v1 hierarchy is tried first, and the loop stops at the first one in which a group can be
    // made.
    for (const auto &[hierarchy, file] :
         {std::pair(QStringLiteral("/sys/fs/cgroup/memory"),
                    QStringLiteral("memory.limit_in_bytes")),
          std::pair(QStringLiteral("/sys/fs/cgroup"), QStringLiteral("memory.max"))}) {
        // The root group of v2 has no memory.max of its own, so cgroup.subtree_control is what
        // shows that a v2 hierarchy is there.
        if (!QFile::exists(hierarchy + '/' + file) &&
            !QFile(hierarchy + QStringLiteral("/cgroup.subtree_control")).exists())
            continue;
        if (QDir(hierarchy).mkdir(name)) {
            group = hierarchy + '/' + name;
            limitFile = group + '/' + file;
            break;
        }
    }
    if (group.isEmpty())
        QSKIP("no memory cgroup can be made here");
    // A cgroup can be removed only when no process is left in it. The guard is declared before the
    // helper, so on an early return the QProcess is destroyed, and its program ended, before this
    // runs.
    const auto removed = qScopeGuard([&] { QDir().rmdir(group); });
    QFile setting(limitFile);
    // The write goes to QFile's buffer first, so a refusal by the kernel may show only at the
    // flush.
    if (!setting.open(QIODevice::WriteOnly) || setting.write(QByteArray::number(limit)) < 0 ||
        !setting.flush())
        QSKIP("the cgroup takes no memory limit here");
    setting.close();
    QProcess helper;
    // The shell puts itself into the group and then becomes the helper by exec, which keeps the
    // process id. The helper thus runs in the group from its first instruction. The second "sh" is
    // $0, so the group is $1 and the program $2.
    helper.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("echo $$ > \"$1/cgroup.procs\" && exec \"$2\" --available-memory"),
                  QStringLiteral("sh"), group, QStringLiteral(TOVIK_SAVEHELPER)});
    QVERIFY(helper.waitForFinished(-1));
    QCOMPARE(helper.exitCode(), 0);
    bool ok = false;
    const qint64 available = helper.readAllStandardOutput().trimmed().toLongLong(&ok);
    QVERIFY(ok);
    // The limit is 629145600 bytes, so the answer must lie above 314572800 and at most at the
    // limit. A helper that overlooked the group would be likely to report more.
    QVERIFY2(available <= limit, qPrintable(QString::number(available)));
    // What the helper itself takes is far less than half of it.
    QVERIFY2(available > limit / 2, qPrintable(QString::number(available)));
}

// Under an address-space limit (as under a memory cgroup), a file with a
// line whose layout would not fit is refused before it is read whole, with
// a message, and the documents already open stay.
void TestReliability::lineBeyondTheAddressSpaceLimitIsRefused()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than any limit leaves");
#endif
    FormFixture f;
    const QString kept = f.File(QStringLiteral("kept.txt"), "kept");
    f.Open(kept);
    const QString path = f.Path(QStringLiteral("line.txt"));
    {
        QFile file(path);
        // Sparse: one line of 400 MB of NULs, no disk used.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(400 << 20));
    }
    {
        // The limit covers the opening alone. It ends with this block, so that the checks and the
        // fixture's cleanup have their memory again.
        const AddressSpaceLimit limit(1536LL << 20);
        QVERIFY(limit.Set);
        f.Open(path);
    }
    QCOMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QVERIFY2(f.ui.Shown[0].Text.contains(QStringLiteral("too long to edit")),
             qPrintable(f.ui.Shown[0].Text));
    // The count and the text together show that the refusal neither added a document nor harmed
    // the one open before.
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("kept"));
}

// Under an address-space limit, a UTF-16 file that the editor can hold opens
// and saves, and one whose text as UTF-8 would not fit is refused with a
// message; the documents already open stay. Either is read without a whole
// copy of it in another form.
void TestReliability::utf16FileUnderTheAddressSpaceLimit_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("share"); // of the largest file that opens
    QTest::addColumn<bool>("opens");
    // Each character here takes two bytes in UTF-16 and one in UTF-8, so a file of 0.7 of the
    // largest size becomes text of 0.35 of it.
    QTest::newRow("Latin, half its size as UTF-8")
        << QStringLiteral("The quick brown fox jumps over the lazy dog.\r\n") << 0.7 << true;
    // The line is 16 bytes in UTF-16, but 7 * 3 + 1 = 22 in UTF-8. A file of 0.9 of the largest
    // size thus grows to about 1.24 of it: its own size would pass, and only the size of its text
    // rules it out.
    QTest::newRow("CJK, half as large again as UTF-8")
        << QStringLiteral("\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3002\n") << 0.9 << false;
}

void TestReliability::utf16FileUnderTheAddressSpaceLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than any limit leaves");
#endif
    QFETCH(QString, line);
    QFETCH(double, share);
    QFETCH(bool, opens);
    FormFixture f;
    f.Open(f.File(QStringLiteral("kept.txt"), "kept"));
    const QString path = f.Path(QStringLiteral("utf16.txt"));
    // The encoder writes no byte order mark unless asked, which is needed here because the units
    // are repeated. The mark is written once, at the start of the file.
    const QByteArray units = QStringEncoder(QStringConverter::Utf16LE)(line);
    qint64 lines = 0;
    {
        const AddressSpaceLimit limit(640LL << 20);
        QVERIFY(limit.Set);
        const QByteArray block = units.repeated(4096);
        // The largest size is asked for with the limit already in force, as it is for the opening
        // below. Dividing by the block size rounds down to whole blocks, so the file ends with a
        // complete line.
        const qint64 blocks = qint64(double(LargestLoadableFile()) * share) / block.size();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xFE");
        for (qint64 written = 0; written < blocks; ++written)
            QCOMPARE(file.write(block), block.size());
        file.close();
        lines = blocks * 4096;
        f.Open(path);
        // Typing and saving also happen under the limit, so the way back to UTF-16 is tested as
        // well as the reading.
        if (opens) {
            f.Type(1, QStringLiteral("x"));
            f.form->Save1->trigger();
        }
    }
    if (opens) {
        QVERIFY(f.ui.Shown.isEmpty());
        QCOMPARE(f.DocCount(), 2);
        QCOMPARE(f.Sheet(1)->HintNote(), QStringLiteral("UTF-16LE"));
        // The length counts UTF-8 bytes: the typed x and 46 for each line of the Latin row.
        QCOMPARE(f.Editor(1)->Length(), 1 + lines * line.toUtf8().size());
        // The length 4 is given because the literal holds a NUL, at which QByteArray would
        // otherwise stop. The expected bytes are built whole, which is why this comes after the
        // limit has ended.
        QVERIFY(ReadFile(path) == QByteArray("\xFF\xFEx\0", 4) + units.repeated(lines));
    } else {
        QCOMPARE(f.ui.Shown.size(), 1);
        QCOMPARE(f.ui.Shown[0].Type, mtError);
        QVERIFY2(
            f.ui.Shown[0].Text.section('\n', 1).startsWith(QStringLiteral("The file is too large")),
            qPrintable(f.ui.Shown[0].Text));
        QCOMPARE(f.DocCount(), 1);
    }
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("kept"));
}

void TestReliability::emptyFileOpens()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("empty.txt"), QByteArray());
    f.Open(path);
    QCOMPARE(f.DocCount(), 1);
    f.Type(0, QStringLiteral("x"));
    // An empty file has no line end to follow, so this also fixes what a new line becomes: \r\n.
    QTest::keyClick(f.Editor(0), Qt::Key_Return);
    f.form->Save1->trigger();
    QCOMPARE(ReadFile(path), QByteArray("x\r\n"));
}

void TestReliability::killedSaveLeavesOldFileWhole()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The block closes the file, so the old text is out of QFile's buffer before the helper
        // starts.
        file.write("the old contents\r\n");
    }
    // Each wait for the helper lasts as long as its work, which grows with
    // the machine's load.
    QProcess helper;
    helper.start(QStringLiteral(TOVIK_SAVEHELPER), {target, QStringLiteral("400")});
    // The helper's line is awaited before its descriptors are looked at, so the program has
    // started and is about to save.
    QVERIFY(helper.waitForReadyRead(-1));
    QCOMPARE(helper.readLine(), QByteArray("saving\n"));
    // Killed once the new text has begun to reach the disk: the helper holds
    // a new file in that directory (unnamed until it is complete) that is
    // no longer empty.
    const std::filesystem::path descriptors = "/proc/" + std::to_string(helper.processId()) + "/fd";
    // Each entry in the fd directory is a link to an open file. A file without a name still shows
    // a path in its directory there, and stat through the link reaches it, so its size can be read
    // before it has a name.
    const auto writing = [&] {
        // The helper may close a descriptor or end during the look. An error from opening the
        // directory or reading a link then gives nothing to match, and is no failure of the test.
        std::error_code ignored;
        for (const auto &fd : std::filesystem::directory_iterator(descriptors, ignored)) {
            const QString name = QString::fromStdString(read_symlink(fd.path(), ignored));
            struct stat info = {};
            if (name.startsWith(dir.path() + QLatin1Char('/')) && name != target &&
                ::stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
                return true;
        }
        return false;
    };
    // The second condition ends the wait when the helper is gone without having been seen writing;
    // otherwise the loop would run forever.
    while (!writing() && !HasEnded(pid_t(helper.processId())))
        QThread::msleep(1);
    QVERIFY2(writing(), "the save did not begin to write");
    QVERIFY(SignalChild(helper, SIGKILL));
    QVERIFY(helper.waitForFinished(-1));
    // The first line was read already, so this is what came after it. A save that had finished
    // would have replaced the old text and tested nothing.
    QVERIFY2(!helper.readAll().contains("saved"), "the save finished before it was killed");
    QCOMPARE(ReadFile(target), QByteArray("the old contents\r\n"));
}

void TestReliability::settingsOnFullDiskKeepOldFile()
{
    const SmallFileSystem config(QStringLiteral("16k"));
    if (!config.Mounted())
        QSKIP("cannot mount a small file system here (needs root)");
    FormFixture f;
    // The old settings are written before the disk is filled, as there would be no room for them
    // afterwards.
    QDir().mkpath(config.FilePath(QStringLiteral("tovik")));
    const QString settings = config.FilePath(QStringLiteral("tovik/tovik.cfg"));
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\r\n0\r\n");
    }
    {
        QFile filler(config.FilePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        // The flush after each KB makes the disk's refusal visible at once; without it the bytes
        // would wait in QFile's buffer. The loop ends at the first write or flush that fails.
        while (filler.write(QByteArray(1024, 'f')) > 0 && filler.flush()) {
        }
    }
    qputenv("XDG_CONFIG_HOME", config.Path().toLocal8Bit());
    // A recent file with a long path, so the new settings cannot fit.
    f.Open(f.File(QString(200, 'p') + QStringLiteral(".txt")));
    f.form->close();
    // The window must close although the settings could not be saved, with one message and without
    // keeping the user in the program.
    QVERIFY(!f.form->isVisible());
    QCOMPARE(f.ui.Shown.size(), 1);
    QVERIFY2(f.ui.Shown[0].Text.contains(QStringLiteral("No space left on device")),
             qPrintable(f.ui.Shown[0].Text));
    QCOMPARE(ReadFile(settings), QByteArray("1\r\n0\r\n"));
}

void TestReliability::pathsThatWouldSplitALineAreNotWritten()
{
    FormFixture f;
    const QString plain = f.File(QStringLiteral("plain.txt"));
    f.Open(plain);
    // File names may hold line ends. Written as it is, this one would become three lines in the
    // settings, the last two of which could be read as entries of their own.
    f.Open(f.File(QStringLiteral("evil\r\n1\r\n1.txt")));
    // 0x1A is the old DOS mark for the end of a text file, so a reader that honours it would stop
    // in the middle of this path.
    f.Open(f.File(QStringLiteral("stop\x1a.txt")));
    // All three are recent files while the window is open; the two odd ones are left out only when
    // the list is written.
    QCOMPARE(f.RecentCount(), 3);
    f.form->close();
    QCOMPARE(ReadFile(f.SettingsPath()), "0\r\n0\r\n" + QFile::encodeName(plain) + "\r\n");
}

void TestReliability::hugeSettingsFileStartsNormally()
{
    rusage before = {};
    getrusage(RUSAGE_SELF, &before);
    // The function gets the path of the settings file and fills it before the form reads it, which
    // the check of CheckBox1 below depends on.
    FormFixture f({1024, 768}, [](const QString &path) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("1\r\n");
            file.resize(qint64(1) << 30); // sparse 1 GiB, all NUL bytes after line 1
        }
    });
    // Line 2 is the rest of the file, NUL bytes without a line end: read to
    // its end, and never held whole.
    rusage after = {};
    getrusage(RUSAGE_SELF, &after);
    // On Linux ru_maxrss is the peak in units of 1024 bytes, so 64 << 10 allows a growth of 64 MB,
    // far below the 1 GiB of the file.
    QVERIFY2(after.ru_maxrss - before.ru_maxrss < 64 << 10, "the settings file was held whole");
    QVERIFY(f.form->CheckBox1->Checked());
    QVERIFY(!f.form->CheckBox2->Checked());
    QCOMPARE(f.RecentCount(), 0);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestReliability::untrustedRuntimeDirectoryIsRefused_data()
{
    QTest::addColumn<Untrusting>("untrust");
    QTest::newRow("others can write") << Untrusting(OpenToOthers);
    // Only root may give a directory to another user, so without those rights the row is left out
    // and not reported as failed.
    if (geteuid() == 0)
        QTest::newRow("another user owns it") << Untrusting(GiveToAnotherUser);
}

void TestReliability::untrustedRuntimeDirectoryIsRefused()
{
    QFETCH(Untrusting, untrust);
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", previous); });
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString directory = runtime.filePath(QStringLiteral("tovik"));
    // The directory is accepted before it is tampered with, which shows that the refusal after it
    // comes from untrust and not from the place itself.
    QCOMPARE(RegistryDirectory(), directory);
    QVERIFY(untrust(directory));
    QCOMPARE(RegistryDirectory(), QString());
    // The window still starts and works, on its own.
    FormFixture f;
    // Set again after the fixture is made, so that the form below looks in the directory spoiled
    // above, whatever the fixture did with the variable.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    TForm1 alone(f.ui);
    // The form must neither pass its work to another window nor register itself, so its handle
    // stays empty.
    QVERIFY(!alone.HandedOver());
    QVERIFY(alone.Registry->Handle().isEmpty());
}

// An XDG_RUNTIME_DIR whose name is not UTF-8 is the directory it names.
void TestReliability::runtimeDirectoryKeepsTheBytesOfItsName()
{
    QTemporaryDir parent;
    // The byte 0xFF cannot occur in UTF-8. An ordinary conversion to QString would replace it, and
    // the path would then name another directory.
    const QByteArray runtime = EncodeFileName(parent.path()) + "/run\xff";
    // The system call takes the bytes as they are, so the test's own directory does not depend on
    // the conversion being tested.
    QVERIFY(mkdir(runtime.constData(), 0700) == 0);
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    // The inner directory goes first, because rmdir removes only empty ones. The guard is declared
    // after parent and so runs before the temporary directory is cleared.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", previous);
        rmdir((runtime + "/tovik").constData());
        rmdir(runtime.constData());
    });
    qputenv("XDG_RUNTIME_DIR", runtime);
    // The path is compared as bytes after the way through QString and back, so a loss in either
    // direction shows.
    QCOMPARE(EncodeFileName(RegistryDirectory()), runtime + "/tovik");
}

TOVIK_TEST_MAIN(TestReliability)
#include "tst_reliability.moc"
