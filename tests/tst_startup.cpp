// Start-up with the command line, shutdown in its order, hand-offs that
// arrive during a loop over the documents, and dropped files.
#include "support/Channel.h"
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/window/Activation.h"
#include "services/WindowRegistry.h"
#include "widgets/WindowsList.h"

#include <QApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <sys/resource.h>

namespace {

// The registry's handle is the path of the window's socket, so it serves both to connect and to
// test whether the socket exists.
QString socketOf(const FormFixture &f)
{
    return f.form->Registry->Handle();
}

// Descriptors this process can still open with a limit of `limit`.
int freeDescriptorsBelow(rlim_t limit)
{
    int open = 0;
    // The entries are named after the descriptor numbers. Those at or above the limit take no
    // place below it: with 0, 1, 2, 5 and 12 open, a limit of 10 counts four and leaves six.
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System))
        open += name.toUInt() < limit ? 1 : 0;
    return int(limit) - open;
}

// Writes bytes to the window's socket as they are and does not wait for an answer. A failed
// QVERIFY leaves only this function, not the test that called it.
void sendRaw(const QString &handle, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(handle);
    QVERIFY(socket.waitForConnected(2000));
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
}

// Drops `urls` on `target` as a file manager would.
bool drop(QWidget *target, const QList<QUrl> &urls, const QString &text = {})
{
    QMimeData data;
    // Each kind of data is set only if given, so a drop of plain text carries no list of URLs at
    // all.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    return DropOn(target, data);
}

// Drops a file that does not exist and waits for its box, which comes once
// the drop has finished: what the drops before it did has been done by then.
void dropAndWaitForTheBox(FormFixture &f)
{
    const qsizetype shown = f.ui.Shown.size();
    QVERIFY(drop(f.form.get(), {QUrl::fromLocalFile(f.Path(QStringLiteral("missing.txt")))}));
    // The box must not come up inside the drop itself. It follows from the event loop, which
    // QTRY_COMPARE keeps running. Callers have to count this one box in what they expect.
    QCOMPARE(f.ui.Shown.size(), shown);
    QTRY_COMPARE(f.ui.Shown.size(), shown + 1);
    QCOMPARE(f.ui.Shown.last().Text, QStringLiteral("File ") +
                                         f.Path(QStringLiteral("missing.txt")) +
                                         QStringLiteral(" not found."));
}

} // namespace

// Tests of the window go through FormFixture, whose `ui` records the message boxes and answers
// them. Window and tests share one thread, so whatever the window puts off happens only while a
// test runs the event loop, as the QTRY macros do.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void argument_data();
    void argument();
    void unreadableArgumentIsShown();
    void shutdownOrder();
    void failedSaveAtExitSkipsTheSettings();
    void handOffDuringCloseAllPrompt_data();
    void handOffDuringCloseAllPrompt();
    void handOffDuringClosePromptStaysInFront();
    void abandonedCloseServesAgain();
    void handOffTakenBeforeAnEarlyCloseIsKept();
    void handOffRaisesAndOpens();
    void garbageOnTheChannelChangesNothing();
    void channelListensAgainAfterRunningOutOfDescriptors();
    void dropOpensTheFirstFile();
    void dropOnAnEditorReachesTheWindow();
    void dropOfAnOpenFileChangesNothing();
    void dropWithoutFilesIsRefused();
    void channelMessages();
    void activationTokenTravels_data();
    void activationTokenTravels();
    void handOffWithoutTokenFromAnOlderCopy();
    void activationOfThePlatform_data();
    void activationOfThePlatform();
    void startupIdTime_data();
    void startupIdTime();
    void windowsListedMostRecentlyActiveFirst();
};

void TestStartup::argument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("opened"); // relative to the scratch directory; empty: none
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("none") << QStringList{} << "" << QStringList{};
    QTest::newRow("relative path") << QStringList{"a.txt"} << "a.txt" << QStringList{};
    // b.txt is never created. If the second argument were looked at, a "not found" box would give
    // it away.
    QTest::newRow("later arguments ignored")
        << QStringList{"a.txt", "b.txt"} << "a.txt" << QStringList{};
    QTest::newRow("empty argument") << QStringList{""} << "" << QStringList{};
    // The place for the path is filled in by the test, because the scratch directory is not known
    // until the fixture exists.
    QTest::newRow("missing file") << QStringList{"missing.txt"} << ""
                                  << QStringList{"File %1 not found."};
}

void TestStartup::argument()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, opened);
    QFETCH(QStringList, shown);
    // The fixture's scratch directory is the current one while it starts.
    FormFixture f(
        {1024, 768},
        [](const QString &) {
            // Runs before the window starts, so the relative name lands in the scratch directory
            // and the file is there when the argument is opened.
            QFile file(QStringLiteral("a.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        },
        arguments);
    if (opened.isEmpty()) {
        QCOMPARE(f.DocCount(), 0);
    } else {
        QCOMPARE(f.DocCount(), 1);
        // The argument was relative, but the document and its entry among the recent files both
        // hold the full path.
        QCOMPARE(f.Sheet(0)->Hint(), f.Path(opened));
        QCOMPARE(f.form->old11->Hint(), f.Path(opened));
    }
    for (QString &text : shown)
        text = text.arg(f.Path(QStringLiteral("missing.txt")));
    QCOMPARE(f.ui.Texts(), shown);
    QCOMPARE(f.NewFault(), QString());
}

// The file exists but cannot be read, so the message differs from that for a missing one, and the
// window starts with no document.
void TestStartup::unreadableArgumentIsShown()
{
    FormFixture f({1024, 768}, {}, {QStringLiteral("/proc/self/mem")});
    QCOMPARE(f.ui.Shown.size(), 1);
    QVERIFY(f.ui.Shown[0].Text.startsWith(QStringLiteral("Cannot open file /proc/self/mem")));
    QVERIFY(f.form->isVisible());
    QCOMPARE(f.DocCount(), 0);
}

void TestStartup::shutdownOrder()
{
    FormFixture f;
    f.New();
    f.New();
    f.Type(0, QStringLiteral("a"));
    f.Type(1, QStringLiteral("b"));
    f.form->Help2->trigger();
    // A QPointer turns null when its widget is destroyed, which tells a freed help window from one
    // that is merely hidden.
    QPointer<QWidget> help = f.HelpWindow();
    QStringList seen;
    for (int i = 0; i < 2; ++i) {
        // One answer for each of the two changed documents. The function runs while its prompt is
        // up, so it records what has been done by that moment. It holds references to locals,
        // which is fine as close() finishes before they go.
        f.ui.AnswerWith([&](const TMessageBox &box) {
            seen.append(QStringLiteral("%1, help %2, settings %3")
                            .arg(box.Text, help ? "open" : "freed",
                                 QFile::exists(f.SettingsPath()) ? "written" : "not written"));
            return mrNo;
        });
    }
    f.form->close();
    // Help is gone before the first prompt, and the settings are still unwritten at the last one:
    // they are written only when every document has been dealt with.
    QCOMPARE(seen, QStringList({"Save Untitled, help freed, settings not written",
                                "Save Untitled, help freed, settings not written"}));
    QVERIFY(QFile::exists(f.SettingsPath()));
    QVERIFY(!f.form->isVisible());
}

void TestStartup::failedSaveAtExitSkipsTheSettings()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt")));
    f.Type(0, QStringLiteral("x"));
    // The directory of the new path does not exist, so the save that mrYes asks for must fail.
    f.Sheet(0)->SetHint(QStringLiteral("/nonexistent/a.txt"));
    f.ui.Answer(mrYes);
    f.form->close();
    // The failed save stops the whole close: the window stays, the document is kept and the
    // settings are not written.
    QVERIFY(f.form->isVisible());
    QVERIFY(!QFile::exists(f.SettingsPath()));
    QCOMPARE(f.DocCount(), 1);
}

// Close All, and Save All, which runs it.
void TestStartup::handOffDuringCloseAllPrompt_data()
{
    // The object name of the menu item, which the test looks up with findChild.
    QTest::addColumn<QString>("entry");
    QTest::newRow("Close All") << "CloseAll1";
    QTest::newRow("Save All") << "SaveAll1";
}

void TestStartup::handOffDuringCloseAllPrompt()
{
    QFETCH(QString, entry);
    FormFixture f;
    f.New();
    f.Type(0, QStringLiteral("x"));
    const QString arriving = f.File(QStringLiteral("arriving.txt"));
    // The checks sit in a lambda of their own because a failing QCOMPARE executes a plain
    // `return;`, which would not compile in a function that has to return the answer.
    f.ui.AnswerWith([&](const TMessageBox &) {
        // Taken at once, opened once the loop has ended.
        [&] {
            QCOMPARE(PostHandOff(socketOf(f), {true, arriving}), TDelivery::Taken);
            QCOMPARE(f.form->PageControl1->PageCount(), 1);
        }();
        return mrNo;
    });
    f.form->findChild<TMenuItem *>(entry)->trigger();
    QCOMPARE(f.ui.Texts(), QStringList{"Save Untitled"});
    // The loop has closed its only document and the new file is not open yet. It opens from the
    // event loop that the next line runs; opened any earlier, it could have been caught up in the
    // closing.
    QCOMPARE(f.DocCount(), 0);
    QTRY_COMPARE(f.DocCount(), 1);
    QCOMPARE(f.Sheet(0)->Hint(), arriving);
}

// Close is no loop over the documents: a hand-off that comes while its
// prompt waits opens at once, in front, and stays there once the document
// the prompt named has closed.
void TestStartup::handOffDuringClosePromptStaysInFront()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt")));
    f.Open(f.File(QStringLiteral("b.txt")));
    // The change makes b.txt, the active document, ask before it closes.
    f.Type(1, QStringLiteral("x"));
    const QString arriving = f.File(QStringLiteral("arriving.txt"));
    f.ui.AnswerWith([&](const TMessageBox &) {
        [&] {
            QCOMPARE(PostHandOff(socketOf(f), {true, arriving}), TDelivery::Taken);
            // Runs the event loop while the prompt is still waiting, so the file opens under it as
            // the third document and becomes the active one.
            QTRY_COMPARE(f.DocCount(), 3);
            QCOMPARE(f.ActiveSlot(), 2);
        }();
        return mrNo;
    });
    f.form->Close1->trigger();
    QCOMPARE(f.ui.Texts(), QStringList{"Save b.txt"});
    QCOMPARE(f.DocCount(), 2);
    QCOMPARE(f.Sheet(0)->Caption(), QStringLiteral("a.txt"));
    // With b.txt gone from slot 1, the new document moves from slot 2 to slot 1. The window has to
    // close the document it asked about, not the one that is active when the answer comes.
    QCOMPARE(f.Sheet(1)->Hint(), arriving);
    QCOMPARE(f.ActiveSlot(), 1);
}

// A close that is abandoned (a save failed) lets the refused senders go,
// and the window is listed and served again.
void TestStartup::abandonedCloseServesAgain()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt")));
    f.Type(0, QStringLiteral("x"));
    f.Sheet(0)->SetHint(QStringLiteral("/nonexistent/a.txt"));
    const QString arriving = f.File(QStringLiteral("arriving.txt"));
    // Declared outside the answer function, because the connection must outlast the prompt: its
    // end is checked after the close has been given up.
    QLocalSocket sender;
    f.ui.AnswerWith([&](const TMessageBox &) {
        [&] {
            // While the window is closing it does not take the file but answers Refused, and the
            // connection stays open after that.
            const std::optional<TChannelMessage> answer =
                SendHandOff(sender, socketOf(f), arriving);
            QVERIFY(answer);
            QCOMPARE(answer->MessageKind, TChannelMessage::Refused);
        }();
        return mrYes;
    });
    f.form->close();
    QVERIFY(f.form->isVisible());
    // Giving up the close drops the refused sender, which can then try again.
    QTRY_COMPARE(sender.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(Listed(f.RuntimePath() + QStringLiteral("/tovik")), QStringList{socketOf(f)});
    // The file that was refused during the close is now taken and opened.
    QCOMPARE(PostHandOff(socketOf(f), {true, arriving}), TDelivery::Taken);
    QTRY_COMPARE(f.DocCount(), 2);
    QCOMPARE(f.Sheet(1)->Hint(), arriving);
}

// A hand-off taken while the window is still starting (its settings error
// box is up), and a close before the window was ever shown, as a
// termination request then makes: the file still opens, and so reaches the
// recent files.
void TestStartup::handOffTakenBeforeAnEarlyCloseIsKept()
{
    FormFixture f;
    // The fixture's first window has to go, so that a second one can start on the same directories
    // with the broken settings in place.
    f.form.reset();
    const QString arriving = f.File(QStringLiteral("arriving.txt"));
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), f.SettingsPath()));
    std::optional<TDelivery> delivery;
    // Called while a box is up, here from within the constructor of TForm1. `f.form` is not set by
    // then, so the socket is found by listing the directory and not with socketOf().
    f.ui.WhileShown = [&](const TMessageBox &shown) {
        const QString directory = f.RuntimePath() + QStringLiteral("/tovik/");
        const QStringList sockets = QDir(directory).entryList({"*.sock"}, QDir::System);
        if (shown.Text.startsWith(QStringLiteral("Cannot read")) && sockets.size() == 1)
            delivery = PostHandOff(directory + sockets[0], {true, arriving});
    };
    f.form = std::make_unique<TForm1>(f.ui);
    // An optional that was never set is unequal to Taken, so this also fails if the error box did
    // not come or no socket was found.
    QCOMPARE(delivery, TDelivery::Taken);
    // Removes the link, not its target, so that the exit writes an ordinary file that can be read
    // back.
    QVERIFY(QFile::remove(f.SettingsPath()));
    f.form->close();
    // The close must work off the waiting hand-off first. Only a file that was opened can stand
    // among the recent files when the settings are written.
    QVERIFY(f.PendingHandOffs().isEmpty());
    QFile settings(f.SettingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains(QFile::encodeName(arriving)));
}

void TestStartup::handOffRaisesAndOpens()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("a.txt"));
    // Minimised first, so that the raise can be seen in the window's state.
    f.form->showMinimized();
    QCOMPARE(PostHandOff(socketOf(f), {true, path}), TDelivery::Taken);
    QTRY_COMPARE(f.DocCount(), 1);
    QVERIFY(!f.form->isMinimized());
    // The path of an open document changes nothing; a raise-only hand-off
    // opens nothing.
    QCOMPARE(PostHandOff(socketOf(f), {true, path}), TDelivery::Taken);
    QCOMPARE(PostHandOff(socketOf(f), {false, QString()}), TDelivery::Taken);
    // Taken says only that the window has accepted a hand-off. Once none is pending, both have
    // been carried out and the count below is final.
    QTRY_VERIFY(f.PendingHandOffs().isEmpty());
    QCOMPARE(f.DocCount(), 1);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestStartup::garbageOnTheChannelChangesNothing()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("a.txt"));
    sendRaw(socketOf(f), "garbage that is no message at all");
    sendRaw(socketOf(f), Framed("TOVK but not really"));
    sendRaw(socketOf(f), QByteArray::fromHex("7fffffff") + QByteArray(1000, 'x'));
    sendRaw(socketOf(f), Framed(QByteArray(4, '\0')).left(6));
    // This connection sends nothing and stays open, so it takes up a place at the server while the
    // others come and go.
    QLocalSocket silent;
    silent.connectToServer(socketOf(f));
    QVERIFY(silent.waitForConnected(2000));
    for (int i = 0; i < 1000; ++i) {
        QLocalSocket socket;
        socket.connectToServer(socketOf(f));
        QVERIFY(socket.waitForConnected(2000));
        socket.disconnectFromServer();
        // The server lives in this thread. Without this call it could not accept the connections,
        // and they would pile up in its queue.
        QCoreApplication::processEvents();
    }
    // A real hand-off still works while the silent connection stays open.
    QCOMPARE(PostHandOff(socketOf(f), {true, path}), TDelivery::Taken);
    QTRY_COMPARE(f.DocCount(), 1);
    // The silent connection is dropped after a while; by then all the
    // garbage has been read, and none of it opened anything.
    QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QLocalSocket::UnconnectedState, 6000);
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.Sheet(0)->Hint(), path);
    QVERIFY(f.ui.Shown.isEmpty());
}

// When accepting a connection fails for want of descriptors, the server
// stops and its socket goes; once descriptors are free again, the window is
// reachable again.
void TestStartup::channelListensAgainAfterRunningOutOfDescriptors()
{
    QTemporaryDir runtime;
    const QString directory = runtime.filePath(QStringLiteral("tovik"));
    QDir().mkpath(directory);
    // mkpath leaves the rights to the umask, so they are set to the owner alone before the
    // registry listens there.
    QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tovik 1.9"));
    TWindowRegistry registry(&window, LookOf(window));
    QVERIFY(registry.Listen(directory));

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A failed check returns early. Without the guard the tests that follow would run with the low
    // limit.
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &saved); });
    rlimit low = saved;
    // Finds the smallest limit that leaves six descriptors free. With 0 to 9 open, that is 16.
    // Only the soft limit is lowered, since a process without privileges could not raise the hard
    // one again.
    low.rlim_cur = 0;
    while (freeDescriptorsBelow(low.rlim_cur) < 6)
        ++low.rlim_cur;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
    // The connections take the last descriptors before the server accepts.
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    // On a Unix socket a connect succeeds as soon as it is queued, before the server accepts.
    // Eight clients for six free descriptors therefore leave none for the server's side of a
    // connection.
    for (int i = 0; i < 8; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(registry.Handle());
    }
    QTRY_VERIFY2(!QFileInfo::exists(registry.Handle()), "the flood did not stop the server");
    // Closing the clients gives their descriptors back, which is what the server needs to listen
    // again.
    flood.clear();
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(registry.Handle()), 10000);
    QCOMPARE(PostHandOff(registry.Handle(), {false, QString()}), TDelivery::Taken);
}

void TestStartup::dropOpensTheFirstFile()
{
    FormFixture f;
    const QString a = f.File(QStringLiteral("a.txt"));
    const QString b = f.File(QStringLiteral("b.txt"));
    const QString c = f.File(QStringLiteral("c.txt"));
    QVERIFY(drop(f.form.get(),
                 {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)}));
    QTRY_COMPARE(f.DocCount(), 1);
    // The box of this later drop shows that the first one is finished, so b.txt and c.txt would be
    // open by now if they were to be opened.
    dropAndWaitForTheBox(f);
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(f.Sheet(0)->Hint(), a);
    QCOMPARE(f.NewFault(), QString());
}

void TestStartup::dropOnAnEditorReachesTheWindow()
{
    FormFixture f;
    f.New();
    const QString a = f.File(QStringLiteral("a.txt"));
    // The drop goes to the viewport, the widget under the pointer when something is dropped on the
    // text. The editor must not insert the path but leave the drop to the window.
    QVERIFY(drop(f.Editor(0)->viewport(), {QUrl::fromLocalFile(a)}));
    QTRY_COMPARE(f.DocCount(), 2);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray());
}

void TestStartup::dropOfAnOpenFileChangesNothing()
{
    FormFixture f;
    const QString a = f.File(QStringLiteral("a.txt"));
    f.Open(a);
    // The new document takes slot 1 and is active, so the checks below can tell whether the drop
    // switched back to a.txt.
    f.New();
    QVERIFY(drop(f.form.get(), {QUrl::fromLocalFile(a)}));
    dropAndWaitForTheBox(f);
    QCOMPARE(f.DocCount(), 2);
    QCOMPARE(f.ActiveSlot(), 1);
    // The only box is that of the missing file.
    QCOMPARE(f.ui.Shown.size(), 1);
}

void TestStartup::dropWithoutFilesIsRefused()
{
    FormFixture f;
    // A web address is no local file, and a path given as plain text is no file drop. Both must be
    // refused outright, so that the source learns nothing was taken.
    QVERIFY(!drop(f.form.get(), {QUrl(QStringLiteral("https://example.org/a.txt"))}));
    QVERIFY(!drop(f.form.get(), {}, QStringLiteral("/etc/hostname")));
    dropAndWaitForTheBox(f);
    QCOMPARE(f.DocCount(), 0);
    QCOMPARE(f.ui.Shown.size(), 1);
}

void TestStartup::channelMessages()
{
    TChannelMessage handOff;
    handOff.MessageKind = TChannelMessage::HandOff;
    // The space and the accented letter check that the path survives being turned into bytes and
    // back.
    handOff.Payload = {true, QStringLiteral("/a b/\u00e9.txt")};
    const std::optional<TChannelMessage> decoded = DecodeMessage(EncodeMessage(handOff));
    QVERIFY(decoded);
    QCOMPARE(decoded->Payload, handOff.Payload);
    TChannelMessage state;
    state.MessageKind = TChannelMessage::State;
    state.WindowState = {QStringLiteral("Tovik 1.9"), true, false, 12345};
    QCOMPARE(DecodeMessage(EncodeMessage(state))->WindowState, state.WindowState);
    // Truncated, extended, wrong magic, unknown kind, a path without the flag.
    const QByteArray bytes = EncodeMessage(handOff);
    QVERIFY(!DecodeMessage(bytes.left(bytes.size() - 1)));
    QVERIFY(!DecodeMessage(bytes + "x"));
    QVERIFY(!DecodeMessage(QByteArray("XOVK") + bytes.mid(4)));
    QByteArray unknown = bytes;
    // The kind is at index 5, behind the four bytes of the magic and one more byte;
    // handOffWithoutTokenFromAnOlderCopy writes out the same layout.
    unknown[5] = 9;
    QVERIFY(!DecodeMessage(unknown));
    // The path itself stays in the payload, so the message contradicts itself and must not decode.
    handOff.Payload.HasPath = false;
    QVERIFY(!DecodeMessage(EncodeMessage(handOff)));
    // The answers to a hand-off, and a closing window's state.
    for (const TChannelMessage::Kind kind : {TChannelMessage::Taken, TChannelMessage::Refused}) {
        TChannelMessage answer;
        answer.MessageKind = kind;
        QCOMPARE(DecodeMessage(EncodeMessage(answer))->MessageKind, kind);
    }
    state.WindowState.Closing = true;
    QVERIFY(DecodeMessage(EncodeMessage(state))->WindowState.Closing);
}

void TestStartup::activationTokenTravels_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("Wayland token") << QByteArray("8a1c263034bb2dd73e3794f88354f795") << true;
    QTest::newRow("X11 startup id") << QByteArray("tovik-12-host_TIME4711") << true;
    // The limit itself is still allowed; one byte more is not.
    QTest::newRow("longest") << QByteArray(MaxActivationToken, 'x') << true;
    QTest::newRow("too long") << QByteArray(MaxActivationToken + 1, 'x') << false;
    QTest::newRow("line break") << QByteArray("a\nXDG_ACTIVATION_TOKEN=b") << false;
    // The length is given because a plain C string would end at the NUL and leave "a", which is a
    // valid token.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
}

// A hand-off carries the sender's activation token; one that cannot be a
// token makes the message malformed.
void TestStartup::activationTokenTravels()
{
    QFETCH(QByteArray, token);
    QFETCH(bool, decodes);
    TChannelMessage handOff;
    handOff.MessageKind = TChannelMessage::HandOff;
    handOff.Payload = {true, QStringLiteral("/a.txt"), token};
    handOff.ReplyBy = 99;
    const std::optional<TChannelMessage> decoded = DecodeMessage(EncodeMessage(handOff));
    QCOMPARE(bool(decoded), decodes);
    if (decoded)
        QCOMPARE(decoded->Payload, handOff.Payload);
    // The check on its own must agree with what decoding the message decided.
    QCOMPARE(IsActivationToken(token), decodes);
}

// A hand-off as a copy without activation tokens sends it still reads, as
// one without a token; an empty token is never sent.
void TestStartup::handOffWithoutTokenFromAnOlderCopy()
{
    // Written field by field and not with EncodeMessage, so the test fails if the layout changes:
    // magic, a byte of 3, the kind, the path flag, the path's bytes and ReplyBy.
    QByteArray old;
    QDataStream out(&old, QIODevice::WriteOnly);
    // A fixed stream version keeps the bytes the same whichever Qt version the program is built
    // with.
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(0x544F564B) << quint8(3) << quint8(TChannelMessage::HandOff) << true
        << QByteArray("/a.txt") << qint64(99);
    const std::optional<TChannelMessage> decoded = DecodeMessage(old);
    QVERIFY(decoded);
    QCOMPARE(decoded->Payload, (THandOff{true, QStringLiteral("/a.txt"), {}}));
    QCOMPARE(decoded->ReplyBy, 99);
    TChannelMessage message = *decoded;
    // A message without a token encodes to the very same bytes, so the token field is left out and
    // not written as empty.
    QCOMPARE(EncodeMessage(message), old);
    QDataStream more(&old, QIODevice::Append);
    more.setVersion(QDataStream::Qt_6_0);
    // A null array is written as a bare length field of four bytes. A token field that is there
    // but holds nothing makes the message malformed.
    more << QByteArray();
    QVERIFY(!DecodeMessage(old));
}

void TestStartup::activationOfThePlatform_data()
{
    // On Wayland only the XDG token counts and on X11 only the startup id, even if the other is
    // all there is. Other platforms take the token if it is set and the startup id if not.
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("xdgToken");
    QTest::addColumn<QByteArray>("startupId");
    QTest::addColumn<QByteArray>("taken");
    QTest::newRow("Wayland") << "wayland" << QByteArray("w") << QByteArray("x_TIME1")
                             << QByteArray("w");
    // Platform names with a suffix count as Wayland too, so comparing with "wayland" alone would
    // not do.
    QTest::newRow("Wayland, EGL") << "wayland-egl" << QByteArray("w") << QByteArray()
                                  << QByteArray("w");
    QTest::newRow("Wayland, only a startup id")
        << "wayland" << QByteArray() << QByteArray("x_TIME1") << QByteArray();
    QTest::newRow("X11") << "xcb" << QByteArray("w") << QByteArray("x_TIME1")
                         << QByteArray("x_TIME1");
    QTest::newRow("X11, only a Wayland token")
        << "xcb" << QByteArray("w") << QByteArray() << QByteArray();
    QTest::newRow("other, both") << "offscreen" << QByteArray("w") << QByteArray("x")
                                 << QByteArray("w");
    QTest::newRow("other, a startup id")
        << "offscreen" << QByteArray() << QByteArray("x") << QByteArray("x");
}

void TestStartup::activationOfThePlatform()
{
    QFETCH(QString, platform);
    QFETCH(QByteArray, xdgToken);
    QFETCH(QByteArray, startupId);
    QTEST(ActivationFor(platform, xdgToken, startupId), "taken");
}

void TestStartup::startupIdTime_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<quint32>("time");
    QTest::newRow("launcher's") << QByteArray("xterm-1234-host-0_TIME81234") << quint32(81234);
    // Only the number behind the last "_TIME" counts, since the text before it is free and may
    // contain the same mark.
    QTest::newRow("last of two") << QByteArray("a_TIME1_TIME22") << quint32(22);
    // Zero stands for no time, whether the mark is missing, no number follows it or the id is
    // empty.
    QTest::newRow("none") << QByteArray("xterm-1234-host-0") << quint32(0);
    QTest::newRow("not a number") << QByteArray("a_TIMEnow") << quint32(0);
    QTest::newRow("empty") << QByteArray() << quint32(0);
}

void TestStartup::startupIdTime()
{
    QFETCH(QByteArray, id);
    QTEST(StartupIdTime(id), "time");
}

// Three copies' windows in one runtime directory: the list shows the
// visible ones with a title, the most recently active first.
void TestStartup::windowsListedMostRecentlyActiveFirst()
{
    QTemporaryDir runtime;
    const QString directory = runtime.filePath(QStringLiteral("tovik"));
    QDir().mkpath(directory);
    QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // `self` is the window whose list is built. Like `untitled` it gets no title below.
    QWidget older, newer, hidden, closing, untitled, self;
    for (QWidget *window : {&older, &newer, &hidden, &closing})
        window->setWindowTitle(QStringLiteral("Tovik 1.9"));
    // Declared after the widgets, so the registries are destroyed before the windows they point
    // to.
    std::vector<std::unique_ptr<TWindowRegistry>> registries;
    // The order fixes the indices used below: 0 is older, 1 newer, 2 hidden, 3 closing, 4 untitled
    // and 5 self.
    for (QWidget *window : {&older, &newer, &hidden, &closing, &untitled, &self}) {
        registries.push_back(std::make_unique<TWindowRegistry>(window, LookOf(*window)));
        QVERIFY(registries.back()->Listen(directory));
    }
    // This window is shown below like the others, so only its withdrawal can keep it off the list.
    registries[3]->Withdraw();
    for (QWidget *shown : {&older, &newer, &closing, &untitled, &self})
        shown->show();
    // Shown first and then hidden, so the registry has to follow the change and cannot rely on the
    // window having been visible once.
    hidden.show();
    hidden.hide();
    // Activations are told apart by the clock's milliseconds.
    const auto clockMovesOn = [] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > now);
    };
    // Without the wait, the activation of `newer` could carry the same millisecond as an earlier
    // one, and the order of the list would be left to chance.
    clockMovesOn();
    // The event is sent by hand, so the test does not depend on a window manager giving the focus.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&newer, &activate);

    TWindowsList list(*registries.back(), nullptr);
    const auto refresh = [&list] {
        // The registries live in this thread and need its event loop to answer, so the refresh
        // that asks them runs in another.
        OnAnotherThread([&list] {
            list.RefreshList();
            return true;
        });
    };
    refresh();
    // Left are `newer` and `older`. The hidden, the withdrawn and the untitled window are missing,
    // and so is `self`.
    QCOMPARE(list.TheWindowsList.size(), 2);
    QCOMPARE(list.HandleAt(0), registries[1]->Handle());
    QCOMPARE(list.HandleAt(1), registries[0]->Handle());
    list.AcceptEmptyNames = true;
    refresh();
    // With empty names accepted only `untitled` is added. `self` has no title either and is
    // visible, yet still does not list itself.
    QCOMPARE(list.TheWindowsList.size(), 3);
}

TOVIK_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
