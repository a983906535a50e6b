// Copies of the real program: a second copy hands its file over to the
// running one and ends only once that copy has taken it; otherwise it runs
// with the file itself. Copies started together end as one.
#include "support/Channel.h"
#include "support/ChildProcess.h"
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/FindDialogs.h"
#include "services/WindowRegistry.h"
#include "system/FileDescriptor.h"
#include "system/ThisUser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How a copy is started besides its directories: its current directory,
// how many files it may open at most (0: as this process), how long it
// waits for another copy's answer (0: the program's own deadline).
struct CopyOptions
{
    QString directory;
    rlim_t descriptors = 0;
    int replyTimeoutMs = 0;
    // Variables set in the copy's environment, "NAME=value".
    QStringList environment = {};
};

// Far longer than any test waits: a copy that waits out such a deadline
// fails the test.
constexpr int NeverMs = 120000;
// Short, for a copy that is meant to wait out its deadline.
constexpr int ShortMs = 1000;

// Set when this process has sent itself SIGCONT. kill() with the id 0, which
// QProcess gives for a copy that has ended, signals the whole process group:
// a stopped copy of any suite that runs at the same time goes on, and takes
// the files of the copies that test starts.
volatile sig_atomic_t continuedByItself = 0;

void noteContinue(int, siginfo_t *info, void *)
{
    if (info->si_code == SI_USER && info->si_pid == getpid())
        continuedByItself = 1;
}

// A copy of the program with its own runtime and settings directories.
std::unique_ptr<QProcess> startCopy(const QString &runtime, const QString &config,
                                    const QStringList &arguments, const CopyOptions &options = {})
{
    auto process = std::make_unique<QProcess>();
    if (const rlim_t descriptors = options.descriptors) {
        process->setChildProcessModifier([descriptors] {
            const rlimit limit{descriptors, descriptors};
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &variable : options.environment)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    if (options.replyTimeoutMs > 0)
        environment.insert(QStringLiteral("TOVIK_REPLY_TIMEOUT_MS"),
                           QString::number(options.replyTimeoutMs));
    process->setProcessEnvironment(environment);
    if (!options.directory.isEmpty())
        process->setWorkingDirectory(options.directory);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(TOVIK_BINARY), arguments);
    return process;
}

// Notes the widgets of `watched` in the order they are raised.
class RaiseOrder : public QObject
{
public:
    RaiseOrder(QWidgetList &raised, const QWidgetList &watched) : m_raised(raised)
    {
        for (QWidget *widget : watched)
            widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            m_raised.append(static_cast<QWidget *>(watched));
        return false;
    }

private:
    QWidgetList &m_raised;
};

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

// Opens a new file in the window, handed over by a second copy or by path
// (as a drop does); true once it is open.
bool openNewFile(FormFixture &f, bool handOff)
{
    const QString file = f.File(QStringLiteral("b.txt"));
    if (!handOff) {
        f.OpenByPath(file);
        return f.DocCount() == 1;
    }
    auto second = startCopy(f.RuntimePath(), f.Path("config2"), {file});
    return endsWithZero(*second) && QTest::qWaitFor([&] { return f.DocCount() == 1; });
}

// The sockets of the copies in `runtime`.
QStringList sockets(const QString &runtime)
{
    return QDir(runtime + QStringLiteral("/tovik"))
        .entryList({QStringLiteral("*.sock")}, QDir::System, QDir::Name);
}

// Waits until a copy has made a socket besides those in `before`; its path.
QString newSocket(const QString &runtime, const QStringList &before)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        for (const QString &name : sockets(runtime)) {
            if (!before.contains(name))
                return runtime + QStringLiteral("/tovik/") + name;
        }
        QTest::qWait(10);
    }
    return QString();
}

// A copy started without a file hands over to the running copy and ends:
// the running copy is up and serving. Called once that copy has its socket,
// so that it has decided to run before the new copy looks.
bool aCopyHandsOverIn(const QString &runtime)
{
    const std::unique_ptr<QProcess> copy =
        startCopy(runtime, runtime + QStringLiteral("/../config-raise"), {});
    return endsWithZero(*copy, 30000);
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

// Holds the copies' start lock, as a copy that was stopped while it
// started does.
class StartLockHolder
{
public:
    explicit StartLockHolder(const QString &runtime)
        : m_fd(open(QFile::encodeName(runtime + QStringLiteral("/tovik/start.lock")).constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~StartLockHolder()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Take() { return m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0; }
    void Release() { flock(m_fd, LOCK_UN); }

private:
    int m_fd;
};

// True once process `pid` has a descriptor open on a file whose path ends
// in `name`.
bool holdsOpen(qint64 pid, const QString &name)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd :
         descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget().endsWith(name))
            return true;
    }
    return false;
}

// Stand-ins for running copies that answer the state query only once every
// one of them has been asked, and take every hand-off. A copy that asks
// one after another waits on the first for ever.
class GatedPeers : public QObject
{
public:
    GatedPeers(const QString &runtime, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto *server = new QLocalServer(this);
            server->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server->listen(runtime + QStringLiteral("/tovik/gated-%1.sock").arg(i)))
                qFatal("cannot listen");
            connect(server, &QLocalServer::newConnection, this, [this, server] {
                while (QLocalSocket *connection = server->nextPendingConnection())
                    connect(connection, &QLocalSocket::readyRead, this,
                            [this, connection] { read(connection); });
            });
        }
    }
    // Every peer had been asked while each asker still waited.
    bool AllAskedAtOnce = false;
    QStringList Taken;
    // The activation token of each hand-off taken.
    QByteArrayList Tokens;

private:
    void read(QLocalSocket *connection)
    {
        const qsizetype size = WholeFrame(connection->peek(MaxFrame + 4));
        if (size == 0)
            return;
        const std::optional<TChannelMessage> request = DecodeMessage(connection->read(size).mid(4));
        if (!request)
            return;
        TChannelMessage reply;
        if (request->MessageKind == TChannelMessage::HandOff) {
            Taken.append(request->Payload.Path);
            Tokens.append(request->Payload.Activation);
            reply.MessageKind = TChannelMessage::Taken;
            connection->write(Framed(reply));
            connection->disconnectFromServer();
            return;
        }
        m_asked.append(connection);
        if (m_asked.size() < findChildren<QLocalServer *>().size())
            return;
        AllAskedAtOnce = std::all_of(m_asked.begin(), m_asked.end(), [](QLocalSocket *asked) {
            return asked->state() == QLocalSocket::ConnectedState;
        });
        reply.MessageKind = TChannelMessage::State;
        reply.WindowState = {QStringLiteral("Tovik 1.9"), true, false, 0, false};
        for (QLocalSocket *asked : std::exchange(m_asked, {})) {
            asked->write(Framed(reply));
            asked->disconnectFromServer();
        }
    }

    QList<QPointer<QLocalSocket>> m_asked;
};

// A stand-in for a running copy that answers the state query as a copy
// does and then fails the hand-off in one of the ways a real copy can.
class FakePeer : public QObject
{
public:
    enum Behaviour
    {
        VanishesAfterQuery, // ends between the query and the hand-off
        DropsHandOff,       // reads the hand-off, closes without an answer and ends
        SilentOnHandOff,    // stays, but never answers the hand-off
        RefusesHandOff      // is closing: refuses and ends when told
    };
    FakePeer(const QString &runtime, Behaviour behaviour) : m_behaviour(behaviour)
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(runtime + QStringLiteral("/tovik/fake.sock")))
            qFatal("cannot listen");
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *connection = m_server.nextPendingConnection())
                connect(connection, &QLocalSocket::readyRead, this,
                        [this, connection] { read(connection); });
        });
    }
    // The second copy got as far as this peer's failure.
    bool Failed = false;
    // Ends: the socket goes, and so do the connections held open.
    void End()
    {
        m_server.close();
        for (QLocalSocket *connection : m_server.findChildren<QLocalSocket *>())
            connection->abort();
    }

private:
    void read(QLocalSocket *connection)
    {
        const qsizetype size = WholeFrame(connection->peek(MaxFrame + 4));
        if (size == 0)
            return;
        const std::optional<TChannelMessage> request = DecodeMessage(connection->read(size).mid(4));
        if (!request)
            return;
        TChannelMessage reply;
        if (request->MessageKind == TChannelMessage::QueryState) {
            reply.MessageKind = TChannelMessage::State;
            reply.WindowState = {QStringLiteral("Tovik 1.9"), true, false, 0, false};
            send(connection, reply);
            connection->disconnectFromServer();
            if (m_behaviour == VanishesAfterQuery) {
                Failed = true;
                End();
            }
            return;
        }
        Failed = true;
        switch (m_behaviour) {
        case VanishesAfterQuery:
        case DropsHandOff:
            End();
            break;
        case SilentOnHandOff:
            break;
        case RefusesHandOff:
            reply.MessageKind = TChannelMessage::Refused;
            send(connection, reply);
            break;
        }
    }
    static void send(QLocalSocket *connection, const TChannelMessage &message)
    {
        connection->write(Framed(message));
        connection->flush();
    }

    QLocalServer m_server;
    Behaviour m_behaviour;
};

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

// A copy with a file of its own that, once up and serving, is stopped as
// Ctrl+Z in its terminal stops it; at the end it goes on and is ended.
class StoppedCopy
{
public:
    explicit StoppedCopy(const Scratch &scratch)
        : m_copy(startCopy(scratch.runtime, scratch.config, {scratch.file("a.txt")})),
          m_runtime(scratch.runtime)
    {
    }
    ~StoppedCopy()
    {
        SignalChild(*m_copy, SIGCONT);
        SignalChild(*m_copy, SIGTERM);
        endsWithZero(*m_copy);
    }
    // The path of its socket once it is stopped; empty when it could not be.
    QString Stop()
    {
        const QString socket = newSocket(m_runtime, {});
        // The signal is sent before the stop takes effect.
        if (socket.isEmpty() || !aCopyHandsOverIn(m_runtime) || !SignalChild(*m_copy, SIGSTOP) ||
            !WaitUntilStopped(pid_t(m_copy->processId())))
            return QString();
        return socket;
    }

private:
    std::unique_ptr<QProcess> m_copy;
    QString m_runtime;
};

// Another user's id.
constexpr uid_t Nobody = 65534;

// Runs `body` in a child process with the real and effective user ids
// given (the saved one stays root); its exit status, or -1.
int asUser(uid_t real, uid_t effective, const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(setresuid(real, effective, 0) == 0 ? body() : 2);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class TestHandOff : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void peerCountsByItsEffectiveUser_data();
    void peerCountsByItsEffectiveUser();
    void relativePathFromAnotherDirectory();
    void secondCopyWithoutFileOnlyRaises();
    void boxStaysAboveTheWindow_data();
    void boxStaysAboveTheWindow();
    void findDialogStaysAboveTheWindow_data();
    void findDialogStaysAboveTheWindow();
    void emptyArgumentGivesNotFound();
    void staleSocketNeitherBlocksNorSwallows();
    void copyAloneReadsAndWritesItsSettings_data();
    void copyAloneReadsAndWritesItsSettings();
    void twoCopiesStartedTogetherEndAsOne();
    void fifoAsSettingsHoldsUpNoCopy();
    void peerThatFailsTheHandOff_data();
    void peerThatFailsTheHandOff();
    void stoppedReceiverGetsNothing();
    void receiverClosingAtAPrompt_data();
    void receiverClosingAtAPrompt();
    void handOffsBeforeTheFirstShowFollowTheArgument();
    void connectionFloodLeavesTheChannel();
    void signalEndsACopyAtANotFoundBox_data();
    void signalEndsACopyAtANotFoundBox();
    void heldStartLockHoldsUpNoCopy();
    void requestToEndWhileStarting_data();
    void requestToEndWhileStarting();
    void burstBehindAStoppedCopy();
    void stoppedCopyWithAFullQueueIsSkipped();
    void copiesAreAskedAtOnce();
    void handOffCarriesTheStartupToken_data();
    void handOffCarriesTheStartupToken();
    void takenIsSentBeforeTheFileOpens();
    void lateHandOffIsDropped();
};

void TestHandOff::initTestCase()
{
    struct sigaction action = {};
    action.sa_sigaction = noteContinue;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    QCOMPARE(sigaction(SIGCONT, &action, nullptr), 0);
}

// The tests signal their own copies only, never the process group they run in.
void TestHandOff::cleanup()
{
    const bool continued = continuedByItself != 0;
    continuedByItself = 0;
    QVERIFY2(!continued, "a signal went to the whole process group");
}

void TestHandOff::peerCountsByItsEffectiveUser_data()
{
    QTest::addColumn<uint>("peerReal");
    QTest::addColumn<uint>("peerEffective");
    QTest::addColumn<uint>("real");
    QTest::addColumn<uint>("effective");
    QTest::addColumn<bool>("sameUser");
    QTest::newRow("the same user") << 0u << 0u << 0u << 0u << true;
    QTest::newRow("another user") << uint(Nobody) << uint(Nobody) << 0u << 0u << false;
    // A copy started set-user-ID runs as the program's owner, as the folders
    // it makes are that user's.
    QTest::newRow("two copies that run as another user than started them")
        << uint(Nobody) << 0u << uint(Nobody) << 0u << true;
    QTest::newRow("a peer of the user who started the copy alone")
        << uint(Nobody) << uint(Nobody) << uint(Nobody) << 0u << false;
}

// Both ends of the hand-off channel take a peer for the same user by its
// effective id, which the kernel reports for it.
void TestHandOff::peerCountsByItsEffectiveUser()
{
    QFETCH(uint, peerReal);
    QFETCH(uint, peerEffective);
    QFETCH(uint, real);
    QFETCH(uint, effective);
    QFETCH(bool, sameUser);
    if (geteuid() != 0)
        QSKIP("only root can take other users' ids");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = "tovik-peer-test-" + QByteArray::number(getpid());
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size())); // abstract
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const TFileDescriptor server(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    QVERIFY(server);
    QCOMPARE(bind(server.Get(), reinterpret_cast<const sockaddr *>(&address), length), 0);
    QCOMPARE(listen(server.Get(), 1), 0);
    // The peer's ids are those it had when it connected.
    QCOMPARE(asUser(peerReal, peerEffective,
                    [&] {
                        const TFileDescriptor client(socket(AF_UNIX, SOCK_STREAM, 0));
                        return ::connect(client.Get(), reinterpret_cast<const sockaddr *>(&address),
                                         length) == 0
                                   ? 0
                                   : 1;
                    }),
             0);
    const TFileDescriptor connection(accept4(server.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    QVERIFY(connection);
    QCOMPARE(asUser(real, effective, [&] { return PeerOfThisUser(connection.Get()) ? 0 : 1; }),
             sameUser ? 0 : 1);
}

void TestHandOff::relativePathFromAnotherDirectory()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("elsewhere/rel.txt"), "handed over");
    auto second = startCopy(f.RuntimePath(), f.Path("config2"), {"rel.txt"}, {f.Path("elsewhere")});
    QVERIFY(second->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(f.DocCount(), 1, 15000);
    QVERIFY(endsWithZero(*second));
    QCOMPARE(f.Sheet(0)->Hint(), path);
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
    QCOMPARE(f.DocCount(), 0);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestHandOff::boxStaysAboveTheWindow_data()
{
    QTest::addColumn<bool>("handOff"); // or a new page opened by path (a drop)
    QTest::newRow("a hand-off") << true;
    QTest::newRow("a new page") << false;
}

// A hand-off, or a new page, brings the window forward while a box is open
// over it (the offer at start, a save prompt): the box comes back above it
// with the keyboard, as no window manager may put it there.
void TestHandOff::boxStaysAboveTheWindow()
{
    QFETCH(bool, handOff);
    FormFixture f;
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Recover?"), QMessageBox::Yes | QMessageBox::No, f.form.get());
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QVERIFY(openNewFile(f, handOff));
    // The window system's answers to the requests to activate.
    QCoreApplication::processEvents();
    QCOMPARE(QGuiApplication::focusWindow(), box.windowHandle());
    QCOMPARE(QApplication::activeWindow(), &box);
}

void TestHandOff::findDialogStaysAboveTheWindow_data()
{
    QTest::addColumn<bool>("handOff"); // or a new page opened by path (a drop)
    QTest::addColumn<bool>("replace"); // the replace dialog, or the find dialog
    QTest::newRow("a hand-off, find") << true << false;
    QTest::newRow("a new page, replace") << false << true;
}

// The find and replace dialogs stay above the window that a hand-off or a
// new page brings forward, as no window manager may keep them there; the
// keyboard goes to the new document. Each raise is a change in the order
// of the windows, seen here in the order the requests were made.
void TestHandOff::findDialogStaysAboveTheWindow()
{
    QFETCH(bool, handOff);
    QFETCH(bool, replace);
    FormFixture f;
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    (replace ? f.form->Replace1 : f.form->Find1)->trigger();
    QWidget *dialog = replace ? static_cast<QWidget *>(f.form->ReplaceDialog1)
                              : static_cast<QWidget *>(f.form->FindDialog1);
    QVERIFY(dialog->isVisible());
    QWidgetList raised;
    RaiseOrder order(raised, {f.form.get(), dialog});
    QVERIFY(openNewFile(f, handOff));
    QVERIFY(raised.contains(f.form.get()));
    QCOMPARE(raised.last(), dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(QApplication::focusWidget(), f.Editor(0));
}

void TestHandOff::emptyArgumentGivesNotFound()
{
    FormFixture f;
    auto second = startCopy(f.RuntimePath(), f.Path("config2"), {""});
    QVERIFY(endsWithZero(*second));
    QTRY_COMPARE(f.ui.Texts(), QStringList{"File  not found."});
    // It comes up unasked: typing under way in the window does not close it.
    QVERIFY(f.ui.Shown[0].GuardsTyping);
}

void TestHandOff::staleSocketNeitherBlocksNorSwallows()
{
    Scratch scratch;
    const QString stale = scratch.runtime + QStringLiteral("/tovik/999999.sock");
    makeStaleSocket(stale);
    QVERIFY(QFileInfo::exists(stale));
    // A copy starts normally past it...
    const QStringList before = sockets(scratch.runtime);
    auto first = startCopy(scratch.runtime, scratch.config, {scratch.file("a.txt")});
    QVERIFY(!newSocket(scratch.runtime, before).isEmpty());
    QVERIFY(aCopyHandsOverIn(scratch.runtime));
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(stale));
    // ...and a second one hands over to that copy, not to the stale socket.
    makeStaleSocket(stale);
    auto second = startCopy(scratch.runtime, scratch.config, {scratch.file("b.txt")});
    QVERIFY(endsWithZero(*second));
    QVERIFY(SignalChild(*first, SIGTERM));
    QVERIFY(endsWithZero(*first));
    const QByteArray settings = ReadFile(scratch.settings());
    QVERIFY2(settings.contains("b.txt\r\n") && settings.contains("a.txt\r\n"),
             settings.constData());
}

void TestHandOff::copyAloneReadsAndWritesItsSettings_data()
{
    // Ending from outside closes the window as its close box does.
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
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
    QVERIFY(!newSocket(scratch.runtime, {}).isEmpty());
    QVERIFY(aCopyHandsOverIn(scratch.runtime));
    QCOMPARE(copy->state(), QProcess::Running);
    QVERIFY(SignalChild(*copy, signal));
    QVERIFY(endsWithZero(*copy));
    QCOMPARE(ReadFile(scratch.settings()),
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
    QVERIFY(aCopyHandsOverIn(scratch.runtime));
    QCOMPARE(running->state(), QProcess::Running);
    QVERIFY(SignalChild(*running, SIGTERM));
    QVERIFY(endsWithZero(*running));
    const QByteArray settings = ReadFile(scratch.settings());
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
    QVERIFY(SignalChild(*first, SIGTERM));
    QVERIFY(endsWithZero(*first));
    QVERIFY(QFileInfo(scratch.settings()).isFile());
    const QByteArray settings = ReadFile(scratch.settings());
    QVERIFY2(settings.contains(QFile::encodeName(a)) && settings.contains(QFile::encodeName(b)),
             settings.constData());
}

// The running copy goes away between the query and the hand-off, drops it,
// never answers it, or is closing: the second copy does not end as if the
// file were open, but runs with it itself.
void TestHandOff::peerThatFailsTheHandOff_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::newRow("vanishes after the query") << int(FakePeer::VanishesAfterQuery);
    QTest::newRow("drops the hand-off") << int(FakePeer::DropsHandOff);
    QTest::newRow("never answers the hand-off") << int(FakePeer::SilentOnHandOff);
    QTest::newRow("refuses, then ends") << int(FakePeer::RefusesHandOff);
}

void TestHandOff::peerThatFailsTheHandOff()
{
    QFETCH(int, behaviour);
    Scratch scratch;
    FakePeer peer(scratch.runtime, FakePeer::Behaviour(behaviour));
    const QString path = scratch.file("b.txt");
    const QStringList before = sockets(scratch.runtime);
    auto second = startCopy(scratch.runtime, scratch.config, {path}, {{}, 0, ShortMs});
    QVERIFY(!newSocket(scratch.runtime, before).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(peer.Failed, 15000);
    if (behaviour == FakePeer::RefusesHandOff) {
        // The refused copy waits for the closing one to end.
        QCOMPARE(second->state(), QProcess::Running);
        peer.End();
    }
    // It runs as the running copy: a third copy hands over to it, and its
    // file is in its settings when it ends.
    QVERIFY(aCopyHandsOverIn(scratch.runtime));
    QCOMPARE(second->state(), QProcess::Running);
    QVERIFY(SignalChild(*second, SIGTERM));
    QVERIFY(endsWithZero(*second));
    QVERIFY(ReadFile(scratch.settings()).contains(QFile::encodeName(path) + "\r\n"));
}

// A running copy that does not answer (stopped, as one stuck in a long save
// is) gets no file: the second copy runs with it itself.
void TestHandOff::stoppedReceiverGetsNothing()
{
    Scratch scratch;
    const QString a = scratch.file("a.txt");
    const QString b = scratch.file("b.txt");
    auto first = startCopy(scratch.runtime, scratch.config, {a});
    QVERIFY(!newSocket(scratch.runtime, {}).isEmpty());
    QVERIFY(aCopyHandsOverIn(scratch.runtime));
    QVERIFY(SignalChild(*first, SIGSTOP));
    const auto resume = qScopeGuard([&] { SignalChild(*first, SIGCONT); });
    // The signal is sent before the stop takes effect.
    QVERIFY(WaitUntilStopped(pid_t(first->processId())));
    const QString config2 = scratch.dir.filePath(QStringLiteral("config2"));
    const QStringList before = sockets(scratch.runtime);
    auto second = startCopy(scratch.runtime, config2, {b});
    QVERIFY(!newSocket(scratch.runtime, before).isEmpty());
    QVERIFY(aCopyHandsOverIn(scratch.runtime));
    QCOMPARE(second->state(), QProcess::Running);
    QVERIFY(SignalChild(*second, SIGTERM));
    QVERIFY(endsWithZero(*second));
    QVERIFY(ReadFile(config2 + QStringLiteral("/tovik/tovik.cfg")).contains(QFile::encodeName(b)));
    QVERIFY(SignalChild(*first, SIGCONT));
    QVERIFY(SignalChild(*first, SIGTERM));
    QVERIFY(endsWithZero(*first));
    QVERIFY(!ReadFile(scratch.settings()).contains(QFile::encodeName(b)));
}

// The running copy is closing and waits at its exit prompt (answered No) or
// at the box saying that its settings cannot be written: a second copy
// started meanwhile does not give its file to it, but opens it itself.
void TestHandOff::receiverClosingAtAPrompt_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("exit prompt") << "Save Untitled";
    QTest::newRow("settings cannot be written") << "Cannot write";
}

void TestHandOff::receiverClosingAtAPrompt()
{
    QFETCH(QString, box);
    FormFixture f;
    f.New();
    f.Type(0, QStringLiteral("x"));
    if (box.startsWith(QStringLiteral("Cannot write")))
        QDir().mkpath(f.SettingsPath()); // a directory where the file should be
    const QString handle = f.form->Registry->Handle();
    const QString path = f.File(QStringLiteral("b.txt"));
    QLocalSocket raced; // a sender that found the window before it began to close
    std::unique_ptr<QProcess> second;
    bool refused = false;
    bool runsItself = false;
    f.ui.WhileShown = [&](const TMessageBox &shown) {
        if (!shown.Text.startsWith(box))
            return;
        // The window refuses and holds the connection, and is no longer listed...
        const std::optional<TChannelMessage> answer = SendHandOff(raced, handle, path);
        refused = answer && answer->MessageKind == TChannelMessage::Refused &&
                  raced.state() == QLocalSocket::ConnectedState &&
                  !Listed(f.RuntimePath() + QStringLiteral("/tovik")).contains(handle);
        // ...so a copy started now runs with its file itself.
        const QStringList before = sockets(f.RuntimePath());
        second = startCopy(f.RuntimePath(), f.Path("config2"), {path});
        runsItself = !newSocket(f.RuntimePath(), before).isEmpty() &&
                     aCopyHandsOverIn(f.RuntimePath()) && second->state() == QProcess::Running;
    };
    f.ui.Answer(mrNo);
    f.form->close();
    QVERIFY(!f.form->isVisible());
    QVERIFY(refused);
    QVERIFY(runsItself);
    // The window has closed: the refused sender is let go, the file never
    // opened here, and the second copy has it.
    QTRY_COMPARE(raced.state(), QLocalSocket::UnconnectedState);
    QVERIFY(!QFileInfo::exists(handle));
    QCOMPARE(f.RecentCount(), 0);
    QVERIFY(SignalChild(*second, SIGTERM));
    QVERIFY(endsWithZero(*second));
    QVERIFY(ReadFile(f.Path("config2/tovik/tovik.cfg")).contains(QFile::encodeName(path)));
}

// Hand-offs that come while the running copy is still starting (its
// settings error box is up) are taken, and open after its own argument, in
// the order they came.
void TestHandOff::handOffsBeforeTheFirstShowFollowTheArgument()
{
    FormFixture f;
    f.form.reset();
    const QString own = f.File(QStringLiteral("own.txt"));
    const QStringList handed{f.File(QStringLiteral("first.txt")),
                             f.File(QStringLiteral("second.txt"))};
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), f.SettingsPath()));
    QStringList taken;
    f.ui.WhileShown = [&](const TMessageBox &shown) {
        if (!shown.Text.startsWith(QStringLiteral("Cannot read")))
            return;
        for (const QString &path : handed) {
            auto copy = startCopy(f.RuntimePath(), f.Path("config2"), {path});
            if (endsWithZero(*copy))
                taken.append(path);
        }
    };
    f.form = std::make_unique<TForm1>(f.ui, QStringList{own});
    QCOMPARE(taken, handed);
    QCOMPARE(f.DocCount(), 0);
    f.form->show();
    QTRY_COMPARE(f.DocCount(), 3);
    QCOMPARE(f.Sheet(0)->Hint(), own);
    QCOMPARE(f.Sheet(1)->Hint(), handed[0]);
    QCOMPARE(f.Sheet(2)->Hint(), handed[1]);
}

// Far more connections at once than the running copy may open descriptors:
// those over its limit are closed at once, its channel stays, and the next
// hand-off reaches it.
void TestHandOff::connectionFloodLeavesTheChannel()
{
    constexpr rlim_t descriptors = 128;
    Scratch scratch;
    const QStringList before = sockets(scratch.runtime);
    auto first =
        startCopy(scratch.runtime, scratch.config, {scratch.file("a.txt")}, {{}, descriptors});
    const QString handle = newSocket(scratch.runtime, before);
    QVERIFY(!handle.isEmpty());
    QVERIFY(aCopyHandsOverIn(scratch.runtime));
    std::vector<std::unique_ptr<QLocalSocket>> flood(3 * descriptors);
    for (auto &connection : flood) {
        connection = std::make_unique<QLocalSocket>();
        connection->connectToServer(handle);
    }
    const auto closed = [&] {
        return std::count_if(flood.begin(), flood.end(), [](const auto &connection) {
            return connection->state() == QLocalSocket::UnconnectedState;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed() >= qsizetype(flood.size() - descriptors), 30000);
    QVERIFY(QFileInfo::exists(handle));
    flood.clear();
    const QString path = scratch.file("b.txt");
    auto second = startCopy(scratch.runtime, scratch.dir.filePath("config2"), {path});
    QVERIFY(endsWithZero(*second, 30000));
    QVERIFY(SignalChild(*first, SIGTERM));
    QVERIFY(endsWithZero(*first));
    QVERIFY(ReadFile(scratch.settings()).contains(QFile::encodeName(path)));
}

void TestHandOff::signalEndsACopyAtANotFoundBox_data()
{
    // The box shows a path that names no file: the copy's own argument,
    // shown while its window is first shown, or a path handed over to it.
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("start-up box, SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("start-up box, SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("start-up box, SIGINT") << int(SIGINT) << false;
    QTest::newRow("handed-over path, SIGTERM") << int(SIGTERM) << true;
}

// The box only informs: the request to end closes it, and the copy ends
// after the exit-time close, which writes the settings.
void TestHandOff::signalEndsACopyAtANotFoundBox()
{
    QFETCH(int, signal);
    QFETCH(bool, handedOver);
    Scratch scratch;
    const QString missing = scratch.dir.filePath(QStringLiteral("gone.txt"));
    auto copy = startCopy(scratch.runtime, scratch.config,
                          handedOver ? QStringList() : QStringList{missing});
    // Its socket is made once it catches the signals and looks for another
    // copy; it has decided to run once it lets go of the start lock (a
    // request to end before that ends it at once).
    QVERIFY(!newSocket(scratch.runtime, {}).isEmpty());
    StartLockHolder lock(scratch.runtime);
    QTRY_VERIFY_WITH_TIMEOUT(lock.Take(), 15000);
    lock.Release();
    if (handedOver) {
        auto second = startCopy(scratch.runtime, scratch.config, {missing});
        QVERIFY(endsWithZero(*second));
    }
    QVERIFY(SignalChild(*copy, signal));
    QVERIFY(endsWithZero(*copy, 30000));
    QCOMPARE(ReadFile(scratch.settings()), QByteArray("0\r\n0\r\n"));
}

// Something holds the start lock and does not let go (a copy stopped while
// it started): a new copy waits as long as for an answer, then runs with
// its file.
void TestHandOff::heldStartLockHoldsUpNoCopy()
{
    Scratch scratch;
    StartLockHolder holder(scratch.runtime);
    QVERIFY(holder.Take());
    const QString path = scratch.file("a.txt");
    auto copy = startCopy(scratch.runtime, scratch.config, {path}, {{}, 0, ShortMs});
    QVERIFY(!newSocket(scratch.runtime, {}).isEmpty());
    holder.Release();
    QVERIFY(aCopyHandsOverIn(scratch.runtime));
    QCOMPARE(copy->state(), QProcess::Running);
    QVERIFY(SignalChild(*copy, SIGTERM));
    QVERIFY(endsWithZero(*copy));
    QVERIFY(ReadFile(scratch.settings()).contains(QFile::encodeName(path) + "\r\n"));
}

void TestHandOff::requestToEndWhileStarting_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("atTheLock"); // else waiting for a running copy's answer
    QTest::newRow("at the start lock, SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("at the start lock, SIGINT") << int(SIGINT) << true;
    QTest::newRow("waiting for an answer, SIGTERM") << int(SIGTERM) << false;
}

// A copy asked to end while it waits during start-up ends at once, as the
// signal ends a program, without a window and without touching the
// settings or leaving its socket.
void TestHandOff::requestToEndWhileStarting()
{
    QFETCH(int, signal);
    QFETCH(bool, atTheLock);
    Scratch scratch;
    StartLockHolder holder(scratch.runtime);
    std::unique_ptr<FakePeer> peer;
    if (atTheLock)
        QVERIFY(holder.Take());
    else
        peer = std::make_unique<FakePeer>(scratch.runtime, FakePeer::SilentOnHandOff);
    auto copy =
        startCopy(scratch.runtime, scratch.config, {scratch.file("a.txt")}, {{}, 0, NeverMs});
    const auto stop = qScopeGuard([&] {
        copy->kill();
        copy->waitForFinished();
    });
    // It waits once it catches the signals: at the lock, with the lock's
    // file open; for the answer, once the peer has the hand-off.
    if (atTheLock)
        QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(copy->processId(), QStringLiteral("/start.lock")),
                                 15000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(peer->Failed, 15000);
    QVERIFY(SignalChild(*copy, signal));
    QTRY_COMPARE_WITH_TIMEOUT(copy->state(), QProcess::NotRunning, 15000);
    QCOMPARE(copy->exitStatus(), QProcess::CrashExit);
    QCOMPARE(copy->exitCode(), signal);
    QVERIFY(!QFileInfo::exists(scratch.settings()));
    QCOMPARE(sockets(scratch.runtime), atTheLock ? QStringList() : QStringList{"fake.sock"});
}

// The running copy is stopped (Ctrl+Z): copies started together behind it
// do not wait for it. One of them runs, the others hand over to it.
void TestHandOff::burstBehindAStoppedCopy()
{
    Scratch scratch;
    StoppedCopy stopped(scratch);
    QVERIFY(!stopped.Stop().isEmpty());
    const QString config = scratch.dir.filePath(QStringLiteral("burst"));
    QStringList files;
    std::vector<std::unique_ptr<QProcess>> burst;
    for (const char *name : {"b.txt", "c.txt", "d.txt", "e.txt"}) {
        files.append(scratch.file(QLatin1String(name)));
        burst.push_back(startCopy(scratch.runtime, config, {files.last()}, {{}, 0, NeverMs}));
    }
    const auto running = [&] {
        return std::count_if(burst.begin(), burst.end(), [](const auto &copy) {
            return copy->state() != QProcess::NotRunning;
        });
    };
    // Copies that asked the stopped one in turn, each waiting out the
    // program's own deadline, would take longer than this.
    QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 15000);
    QProcess *runner = nullptr;
    for (const auto &copy : burst) {
        if (copy->state() == QProcess::NotRunning)
            QCOMPARE(copy->exitCode(), 0);
        else
            runner = copy.get();
    }
    QVERIFY(SignalChild(*runner, SIGTERM));
    QVERIFY(endsWithZero(*runner));
    const QByteArray settings = ReadFile(config + QStringLiteral("/tovik/tovik.cfg"));
    for (const QString &file : files)
        QVERIFY2(settings.contains(QFile::encodeName(file) + "\r\n"), settings.constData());
}

// A stopped copy's queue of connections fills up with those of the copies
// started behind it, until connecting no longer completes at all: the next
// copy still skips it at once instead of trying to connect until its deadline.
void TestHandOff::stoppedCopyWithAFullQueueIsSkipped()
{
    Scratch scratch;
    StoppedCopy stopped(scratch);
    const QString socketPath = stopped.Stop();
    QVERIFY(!socketPath.isEmpty());

    std::vector<TFileDescriptor> queued;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    QVERIFY(path.size() < qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    for (;;) {
        TFileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        QVERIFY(bool(fd));
        if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
            0) {
            QCOMPARE(errno, EAGAIN);
            break;
        }
        queued.push_back(std::move(fd));
        QVERIFY(queued.size() < 10000);
    }

    const QString config = scratch.dir.filePath(QStringLiteral("next"));
    const QString file = scratch.file("b.txt");
    const QStringList before = sockets(scratch.runtime);
    auto next = startCopy(scratch.runtime, config, {file}, {{}, 0, NeverMs});
    const auto end = qScopeGuard([&] {
        SignalChild(*next, SIGTERM);
        endsWithZero(*next);
    });
    // It has decided to run with its own file once it lets go of the start
    // lock, long before its deadline.
    QVERIFY(!newSocket(scratch.runtime, before).isEmpty());
    StartLockHolder lock(scratch.runtime);
    QTRY_VERIFY_WITH_TIMEOUT(lock.Take(), 15000);
    lock.Release();
    QCOMPARE(next->state(), QProcess::Running);
    QVERIFY(SignalChild(*next, SIGTERM));
    QVERIFY(endsWithZero(*next));
    const QByteArray settings = ReadFile(config + QStringLiteral("/tovik/tovik.cfg"));
    QVERIFY2(settings.contains(QFile::encodeName(file) + "\r\n"), settings.constData());
}

// The running copies are asked together, not one after another: peers that
// answer only once all of them have been asked are all listed, and one of
// them takes the file.
void TestHandOff::copiesAreAskedAtOnce()
{
    Scratch scratch;
    GatedPeers peers(scratch.runtime, 3);
    const QString path = scratch.file("a.txt");
    auto copy = startCopy(scratch.runtime, scratch.config, {path}, {{}, 0, NeverMs});
    const auto stop = qScopeGuard([&] {
        copy->kill();
        copy->waitForFinished();
    });
    QVERIFY(endsWithZero(*copy, 30000));
    QVERIFY(peers.AllAskedAtOnce);
    QCOMPARE(peers.Taken, QStringList{path});
}

void TestHandOff::handOffCarriesTheStartupToken_data()
{
    QTest::addColumn<QString>("xdgToken");
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<QByteArray>("token");
    QTest::newRow("Wayland token") << "0123abcd"
                                   << "" << QByteArray("0123abcd");
    QTest::newRow("X11 startup id")
        << ""
        << "launcher-1-host_TIME77" << QByteArray("launcher-1-host_TIME77");
    QTest::newRow("none") << ""
                          << "" << QByteArray();
    // Left out; the hand-off itself still goes.
    QTest::newRow("not a token") << "a\tb"
                                 << "" << QByteArray();
}

// A second copy hands its activation token over with its file (on the
// offscreen platform it takes either variable).
void TestHandOff::handOffCarriesTheStartupToken()
{
    QFETCH(QString, xdgToken);
    QFETCH(QString, startupId);
    Scratch scratch;
    GatedPeers peers(scratch.runtime, 1);
    const QString path = scratch.file("a.txt");
    const QStringList environment{"XDG_ACTIVATION_TOKEN=" + xdgToken,
                                  "DESKTOP_STARTUP_ID=" + startupId};
    auto copy = startCopy(scratch.runtime, scratch.config, {path}, {{}, 0, NeverMs, environment});
    QVERIFY(endsWithZero(*copy, 30000));
    QCOMPARE(peers.Taken, QStringList{path});
    QTEST(peers.Tokens.value(0), "token");
}

// The receiver's answer is on its way before it does anything with the
// path: while the hand-off is being opened (here, while the box saying the
// file is missing is up), the sender already knows that it was taken.
void TestHandOff::takenIsSentBeforeTheFileOpens()
{
    FormFixture f;
    const QString missing = f.Path(QStringLiteral("missing.txt"));
    std::future<TDelivery> delivery;
    std::optional<TDelivery> knownWhileOpening;
    f.ui.WhileShown = [&](const TMessageBox &) {
        if (delivery.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            knownWhileOpening = delivery.get();
    };
    const QString handle = f.form->Registry->Handle();
    delivery = std::async(std::launch::async, [handle, missing] {
        return TWindowRegistry::Post(handle, {true, missing}, {});
    });
    QTRY_COMPARE_WITH_TIMEOUT(f.ui.Shown.size(), 1, 30000);
    QCOMPARE(f.ui.Texts(), QStringList{"File " + missing + " not found."});
    QCOMPARE(knownWhileOpening, std::optional(TDelivery::Taken));
}

// The receiver is held up past the sender's deadline after it answered the
// query; the sender gives up and runs with its file. The hand-off that the
// receiver reads later is dropped: the file does not open twice.
void TestHandOff::lateHandOffIsDropped()
{
    FormFixture f;
    auto *server = f.form->Registry->findChild<QLocalServer *>();
    QVERIFY(server);
    StartLockHolder lock(f.RuntimePath());
    int connections = 0;
    // The second connection is the hand-off: this copy does nothing until
    // the sender has decided to run itself, and so has let go of the lock.
    connect(server, &QLocalServer::newConnection, server, [&] {
        if (++connections != 2)
            return;
        const QDeadlineTimer patience(30000);
        while (!lock.Take() && !patience.hasExpired())
            QThread::msleep(10);
        lock.Release();
    });
    const QString late = f.File(QStringLiteral("late.txt"));
    const QString config = f.Path(QStringLiteral("config2"));
    auto sender = startCopy(f.RuntimePath(), config, {late}, {{}, 0, ShortMs});
    QTRY_VERIFY_WITH_TIMEOUT(connections >= 2, 30000);
    // A hand-off that comes after the late one opens, and the late one never.
    const QString next = f.File(QStringLiteral("next.txt"));
    QCOMPARE(PostHandOff(f.form->Registry->Handle(), {true, next}), TDelivery::Taken);
    QTRY_COMPARE(f.RecentCount(), 1);
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.Sheet(0)->Hint(), next);
    // The sender has the file.
    QVERIFY(aCopyHandsOverIn(f.RuntimePath()));
    QCOMPARE(sender->state(), QProcess::Running);
    QVERIFY(SignalChild(*sender, SIGTERM));
    QVERIFY(endsWithZero(*sender));
    QVERIFY(
        ReadFile(config + QStringLiteral("/tovik/tovik.cfg")).contains(QFile::encodeName(late)));
}

TOVIK_TEST_MAIN(TestHandOff)
#include "tst_handoff.moc"
