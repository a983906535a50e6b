// The command line: options, "--", and what the program does with them.
#include "app/CommandLine.h"
#include "app/Version.h"
#include "support/FormFixture.h"

#include "platform/controls/PageControl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

Q_DECLARE_METATYPE(TCommandLine::Action)

namespace {

struct Finished
{
    int code;
    QByteArray out;
    QByteArray err;
};

// Runs the program with no display at all.
Finished runHeadless(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOVIK_BINARY), arguments);
    process.waitForFinished(10000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Starts the program beside the fixture's window, as a second copy that
// hands its file to it.
void startBeside(const FormFixture &f, QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.RuntimePath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOVIK_BINARY), arguments);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void helpAndVersionNeedNoWindow_data();
    void helpAndVersionNeedNoWindow();
    void unknownOption();
    void optionsNeverReachTheRunningCopy();
    void fileNamedLikeAnOption();
    void noWarningWithoutRuntimeDirectory();
    void onlyTheFirstFileOpens();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<TCommandLine::Action>("action");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("nothing") << QStringList{} << TCommandLine::Run << QStringList{};
    QTest::newRow("a file") << QStringList{"a.txt"} << TCommandLine::Run << QStringList{"a.txt"};
    QTest::newRow("help") << QStringList{"--help"} << TCommandLine::Help << QStringList{};
    QTest::newRow("-h") << QStringList{"-h", "a.txt"} << TCommandLine::Help << QStringList{};
    QTest::newRow("version") << QStringList{"--version"} << TCommandLine::Version << QStringList{};
    QTest::newRow("unknown") << QStringList{"--frobnicate"} << TCommandLine::Error << QStringList{};
    QTest::newRow("-- ends options")
        << QStringList{"--", "--help", "-x"} << TCommandLine::Run << QStringList{"--help", "-x"};
    QTest::newRow("a lone dash is a name")
        << QStringList{"-"} << TCommandLine::Run << QStringList{"-"};
    QTest::newRow("empty argument kept") << QStringList{""} << TCommandLine::Run << QStringList{""};
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    const TCommandLine line = ParseCommandLine(arguments);
    QTEST(line.Request, "action");
    QTEST(line.Files, "files");
    QCOMPARE(line.Notice.isEmpty(), line.Files.size() < 2);
}

void TestCommandLine::helpAndVersionNeedNoWindow_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("--help") << "--help" << QByteArray("Usage: tovik");
    QTest::newRow("--version") << "--version" << QByteArray(TOVIK_TITLE "\n");
}

void TestCommandLine::helpAndVersionNeedNoWindow()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, start);
    const Finished finished = runHeadless({option});
    QCOMPARE(finished.code, 0);
    QVERIFY(finished.out.startsWith(start));
    QVERIFY(finished.err.isEmpty());
}

void TestCommandLine::unknownOption()
{
    const Finished finished = runHeadless({"--frobnicate", "a.txt"});
    QCOMPARE(finished.code, 2);
    QVERIFY(finished.out.isEmpty());
    QVERIFY(finished.err.contains("unknown option '--frobnicate'"));
    QVERIFY(finished.err.contains("Usage: tovik"));
}

// A copy started with an option answers it and ends without looking for a
// running copy. A plain copy started after them hands its file over, and
// it is the first file to arrive.
void TestCommandLine::optionsNeverReachTheRunningCopy()
{
    FormFixture f;
    const QString file = f.File(QStringLiteral("a.txt"));
    const QString handed = f.File(QStringLiteral("b.txt"));
    for (const QStringList &arguments :
         {QStringList{"--version", file}, {"--help", file}, {"--bad", file}, {handed}}) {
        QProcess process;
        startBeside(f, process, arguments);
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 15000);
    }
    QTRY_COMPARE(f.DocCount(), 1);
    QCOMPARE(f.Sheet(0)->Hint(), handed);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestCommandLine::fileNamedLikeAnOption()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("--help"));
    QProcess process;
    process.setWorkingDirectory(f.Path(QString()));
    startBeside(f, process, {"--", "--help"});
    QTRY_COMPARE_WITH_TIMEOUT(f.DocCount(), 1, 15000);
    QCOMPARE(f.Sheet(0)->Hint(), path);
    // It ends once this window has answered: the wait runs its event loop,
    // for as long as the copy takes to end on a loaded machine.
    while (process.state() != QProcess::NotRunning)
        QTest::qWait(10);
    QCOMPARE(process.exitCode(), 0);
}

// Without XDG_RUNTIME_DIR the copies meet in a private directory in the temp
// directory; Qt's warning about the missing variable is not printed.
void TestCommandLine::noWarningWithoutRuntimeDirectory()
{
    QTemporaryDir temp;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOVIK_BINARY));
    const QDir registry(temp.filePath(QStringLiteral("tovik-%1").arg(getuid())));
    QTRY_VERIFY_WITH_TIMEOUT(
        !registry.entryList({QStringLiteral("*.sock")}, QDir::System).isEmpty(), 15000);
    // Qt warns while the application is made, before the window registers.
    process.kill();
    QVERIFY(process.waitForFinished(15000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(!err.contains("XDG_RUNTIME_DIR"), err.constData());
}

// The command line takes one file: with more, the first opens as it would
// alone, and the program says on its error output that the others do not.
void TestCommandLine::onlyTheFirstFileOpens()
{
    FormFixture f;
    const QString first = f.File(QStringLiteral("a.txt"));
    const QString second = f.File(QStringLiteral("b.txt"));
    const QString third = f.File(QStringLiteral("c\xe9.txt"));
    const QStringList arguments = {"--", first, second, third};
    QCOMPARE(ParseCommandLine(arguments).Files, (QStringList{first, second, third}));
    QProcess process;
    startBeside(f, process, arguments);
    QTRY_COMPARE_WITH_TIMEOUT(f.DocCount(), 1, 15000);
    QCOMPARE(f.Sheet(0)->Hint(), first);
    QTRY_COMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("tovik: only the first file, '%1', is opened: the command line takes "
                            "one file\n")
                 .arg(first));
    QCOMPARE(f.DocCount(), 1);
}

TOVIK_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
