// Copies of the real program: a second copy hands its file over to the
// running one and ends; copies started together end as one.
#include "support/FormFixture.h"

#include "platform/PageControl.h"
#include "platform/RichEdit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A copy of the program with its own runtime and settings directories.
std::unique_ptr<QProcess> startCopy(const QString &runtime, const QString &config,
                                    const QStringList &arguments, const QString &directory = {})
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    if (!directory.isEmpty())
        process->setWorkingDirectory(directory);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(TOVIK_BINARY), arguments);
    return process;
}

// Waits with the event loop running, so that a copy living in this test
// process can answer the other one.
bool endsWithZero(QProcess &process, int ms = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < ms)
        QTest::qWait(10);
    return process.state() == QProcess::NotRunning &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A socket file that nothing listens on, as a killed copy leaves it.
void makeStaleSocket(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    close(fd);
}

struct Scratch
{
    QTemporaryDir dir;
    QString runtime = dir.filePath(QStringLiteral("runtime"));
    QString config = dir.filePath(QStringLiteral("config"));
    Scratch()
    {
        QDir().mkpath(runtime + QStringLiteral("/tovik"));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(runtime + "/tovik",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString file(const QString &name, const QByteArray &bytes = "text\r\n") const
    {
        QFile out(dir.filePath(name));
        QDir().mkpath(QFileInfo(out).path());
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write");
        out.write(bytes);
        return dir.filePath(name);
    }
    QString settings() const { return config + QStringLiteral("/tovik/tovik.cfg"); }
};

} // namespace

class TestHandOff : public QObject
{
    Q_OBJECT
private slots:
    void relativePathFromAnotherDirectory();
    void secondCopyWithoutFileOnlyRaises();
    void emptyArgumentGivesNotFound();
    void staleSocketNeitherBlocksNorSwallows();
    void copyAloneReadsAndWritesItsSettings_data();
    void copyAloneReadsAndWritesItsSettings();
    void twoCopiesStartedTogetherEndAsOne();
    void fifoAsSettingsHoldsUpNoCopy();
};

void TestHandOff::relativePathFromAnotherDirectory()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("elsewhere/rel.txt"), "handed over");
    auto second = startCopy(f.RuntimePath(), f.Path("config2"), {"rel.txt"}, f.Path("elsewhere"));
    QVERIFY(second->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(f.form->DocCount, 1, 15000);
    QVERIFY(endsWithZero(*second));
    QCOMPARE(f.form->Sheets[0]->Hint(), path);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("handed over"));
    // The second copy neither read nor wrote settings.
    QVERIFY(!QFile::exists(f.Path("config2/tovik/tovik.cfg")));
}

void TestHandOff::secondCopyWithoutFileOnlyRaises()
{
    FormFixture f;
    f.form->showMinimized();
    auto second = startCopy(f.RuntimePath(), f.Path("config2"), {});
    QVERIFY(endsWithZero(*second));
    QTRY_VERIFY(!f.form->isMinimized());
    QCOMPARE(f.form->DocCount, 0);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestHandOff::emptyArgumentGivesNotFound()
{
    FormFixture f;
    auto second = startCopy(f.RuntimePath(), f.Path("config2"), {""});
    QVERIFY(endsWithZero(*second));
    QTRY_COMPARE(f.ui.Texts(), QStringList{"File  not found."});
}

void TestHandOff::staleSocketNeitherBlocksNorSwallows()
{
    Scratch scratch;
    const QString stale = scratch.runtime + QStringLiteral("/tovik/999999.sock");
    makeStaleSocket(stale);
    QVERIFY(QFileInfo::exists(stale));
    // A copy starts normally past it...
    auto first = startCopy(scratch.runtime, scratch.config, {scratch.file("a.txt")});
    QTest::qWait(1500);
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(stale));
    // ...and a second one hands over to that copy, not to the stale socket.
    makeStaleSocket(stale);
    auto second = startCopy(scratch.runtime, scratch.config, {scratch.file("b.txt")});
    QVERIFY(endsWithZero(*second));
    QTest::qWait(300);
    kill(pid_t(first->processId()), SIGTERM);
    QVERIFY(endsWithZero(*first));
    const QByteArray settings = contents(scratch.settings());
    QVERIFY2(settings.contains("b.txt\r\n") && settings.contains("a.txt\r\n"),
             settings.constData());
}

void TestHandOff::copyAloneReadsAndWritesItsSettings_data()
{
    // Ending from outside closes the window as its close box does.
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestHandOff::copyAloneReadsAndWritesItsSettings()
{
    QFETCH(int, signal);
    Scratch scratch;
    QDir().mkpath(scratch.config + QStringLiteral("/tovik"));
    {
        QFile file(scratch.settings());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\r\n1\r\n/gone/old.txt\r\n");
    }
    const QString path = scratch.file("a.txt");
    auto copy = startCopy(scratch.runtime, scratch.config, {path});
    QTest::qWait(1500);
    QCOMPARE(copy->state(), QProcess::Running);
    kill(pid_t(copy->processId()), signal);
    QVERIFY(endsWithZero(*copy));
    QCOMPARE(contents(scratch.settings()),
             "1\r\n1\r\n" + QFile::encodeName(path) + "\r\n/gone/old.txt\r\n");
}

void TestHandOff::twoCopiesStartedTogetherEndAsOne()
{
    Scratch scratch;
    const QString a = scratch.file("a.txt");
    const QString b = scratch.file("b.txt");
    auto first = startCopy(scratch.runtime, scratch.config, {a});
    auto second = startCopy(scratch.runtime, scratch.config, {b});
    QElapsedTimer timer;
    timer.start();
    while (first->state() != QProcess::NotRunning && second->state() != QProcess::NotRunning &&
           timer.elapsed() < 15000)
        QTest::qWait(20);
    QProcess *ended = first->state() == QProcess::NotRunning ? first.get() : second.get();
    QProcess *running = ended == first.get() ? second.get() : first.get();
    QCOMPARE(ended->exitCode(), 0);
    QTest::qWait(1000);
    QCOMPARE(running->state(), QProcess::Running);
    QTest::qWait(300);
    kill(pid_t(running->processId()), SIGTERM);
    QVERIFY(endsWithZero(*running));
    const QByteArray settings = contents(scratch.settings());
    QVERIFY2(settings.contains(QFile::encodeName(a)) && settings.contains(QFile::encodeName(b)),
             settings.constData());
}

// A FIFO where the settings file should be counts as no settings file: the
// copy starts, and a later copy, which waits until the first has decided to
// run, hands over to it.
void TestHandOff::fifoAsSettingsHoldsUpNoCopy()
{
    Scratch scratch;
    QDir().mkpath(scratch.config + QStringLiteral("/tovik"));
    QCOMPARE(mkfifo(QFile::encodeName(scratch.settings()).constData(), 0600), 0);
    const QString a = scratch.file("a.txt");
    const QString b = scratch.file("b.txt");
    auto first = startCopy(scratch.runtime, scratch.config, {a});
    std::unique_ptr<QProcess> second;
    const auto stop = qScopeGuard([&] {
        for (QProcess *copy : {first.get(), second.get()}) {
            if (copy && copy->state() != QProcess::NotRunning) {
                copy->kill();
                copy->waitForFinished();
            }
        }
    });
    const QDir sockets(scratch.runtime + QStringLiteral("/tovik"));
    QTRY_VERIFY_WITH_TIMEOUT(!sockets.entryList({"*.sock"}, QDir::System).isEmpty(), 15000);
    second = startCopy(scratch.runtime, scratch.config, {b});
    QVERIFY(endsWithZero(*second));
    // Only a regular file is written: with the FIFO gone, the settings are
    // written at exit.
    QVERIFY(QFile::remove(scratch.settings()));
    kill(pid_t(first->processId()), SIGTERM);
    QVERIFY(endsWithZero(*first));
    QVERIFY(QFileInfo(scratch.settings()).isFile());
    const QByteArray settings = contents(scratch.settings());
    QVERIFY2(settings.contains(QFile::encodeName(a)) && settings.contains(QFile::encodeName(b)),
             settings.constData());
}

TOVIK_TEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
