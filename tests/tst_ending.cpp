// Ending from outside at any moment: signals and the session's end while a
// command waits at a prompt, the session manager's questions, and a burst
// of hand-offs of paths that name no file.
#include "support/Channel.h"
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/window/SessionEnd.h"
#include "services/WindowRegistry.h"
#include "system/Termination.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// A signal sent to this process, or (0) the session manager's "die", which
// reaches the application as a Quit event. True once it has been handled.
bool requestEnd(TTermination &termination, int signal)
{
    if (signal == 0) {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        return true;
    }
    QSignalSpy received(&termination, &TTermination::SignalReceived);
    raise(signal);
    return received.wait(10000);
}

class FakeSession : public TSessionEnd
{
public:
    bool Allows = true;
    int Asked = 0;
    bool Cancelled = false;
    // Runs while the session manager decides, as Qt waits for its answer in
    // an event loop of its own.
    std::function<void()> WhileDeciding;
    bool AllowsInteraction() override
    {
        ++Asked;
        if (WhileDeciding)
            WhileDeciding();
        return Allows;
    }
    void Cancel() override { Cancelled = true; }
};

} // namespace

class TestEnding : public QObject
{
    Q_OBJECT
private slots:
    void requestAtAPromptWaitsForTheCommand_data();
    void requestAtAPromptWaitsForTheCommand();
    void sessionEndingAsksOnlyWhenAllowed_data();
    void sessionEndingAsksOnlyWhenAllowed();
    void sessionEndDoesNotAskAgain();
    void signalWhileTheSessionManagerDecides();
    void missingPathsShareOneBox();
};

void TestEnding::requestAtAPromptWaitsForTheCommand_data()
{
    // Two changed documents, a.txt and b.txt (the active one). The request
    // comes at the command's first prompt, which is answered No (or, for the
    // Save As dialog, with c.txt); every later prompt is answered Yes.
    QTest::addColumn<QString>("entry"); // the menu entry that runs the command
    QTest::addColumn<int>("request");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<QString>("savedAs");
    // Per prompt: whether it came unasked, from the request (not from the
    // command's own loop), so that typing under way does not answer it (an
    // N of a word would throw text away).
    QTest::addColumn<QList<bool>>("unasked");
    QTest::newRow("Close, SIGTERM")
        << "Close1" << int(SIGTERM) << QStringList{"Save b.txt", "Save a.txt"} << QString()
        << QList<bool>{false, true};
    QTest::newRow("Close, the session ends")
        << "Close1" << 0 << QStringList{"Save b.txt", "Save a.txt"} << QString()
        << QList<bool>{false, true};
    QTest::newRow("Close All, SIGHUP")
        << "CloseAll1" << int(SIGHUP) << QStringList{"Save b.txt", "Save a.txt"} << QString()
        << QList<bool>{false, false};
    QTest::newRow("Save All, SIGINT")
        << "SaveAll1" << int(SIGINT) << QStringList{"Save b.txt", "Save a.txt"} << QString()
        << QList<bool>{false, false};
    QTest::newRow("Save As dialog, SIGTERM")
        << "SaveAs1" << int(SIGTERM) << QStringList{"Save a.txt"} << QString("c.txt")
        << QList<bool>{true};
    // The request adds nothing to a close that is already running.
    QTest::newRow("exit-time close, SIGTERM")
        << "Quit1" << int(SIGTERM) << QStringList{"Save b.txt", "Save a.txt"} << QString()
        << QList<bool>{false, false};
}

void TestEnding::requestAtAPromptWaitsForTheCommand()
{
    QFETCH(QString, entry);
    QFETCH(int, request);
    QFETCH(QStringList, prompts);
    QFETCH(QString, savedAs);
    QFETCH(QList<bool>, unasked);
    FormFixture f;
    TTermination termination;
    f.form->EndOnRequestsFrom(termination);
    const QString a = f.File(QStringLiteral("a.txt"));
    const QString b = f.File(QStringLiteral("b.txt"));
    f.Open(a);
    f.Open(b);
    f.Type(0, QStringLiteral("x"));
    f.Type(1, QStringLiteral("y"));

    bool handled = false;
    bool stillOpen = false;
    auto duringThePrompt = [&] {
        handled = requestEnd(termination, request);
        stillOpen = f.form->isVisible() && f.form->PageControl1->PageCount() == 2;
    };
    if (savedAs.isEmpty()) {
        f.ui.AnswerWith([&](const TMessageBox &) {
            duringThePrompt();
            return mrNo;
        });
    } else {
        f.ui.AnswerFileDialogWith([&](const TFileDialogRequest &) {
            duringThePrompt();
            return std::optional<TFileDialogAnswer>({f.Path(savedAs), 1});
        });
    }
    f.ui.Answer(mrYes);
    f.form->findChild<TMenuItem *>(entry)->trigger();
    QVERIFY(handled);
    QVERIFY2(stillOpen, "the window closed while the command waited");
    // Then the window closes as its close box would.
    QTRY_VERIFY(!f.form->isVisible());
    QCOMPARE(f.ui.Texts(), prompts);
    QList<bool> guarded;
    for (const TMessageBox &box : f.ui.Shown)
        guarded.append(box.GuardsTyping);
    QCOMPARE(guarded, unasked);
    QCOMPARE(ReadFile(a), QByteArray("xtext\r\n"));
    QCOMPARE(ReadFile(b), QByteArray("text\r\n"));
    if (!savedAs.isEmpty())
        QCOMPARE(ReadFile(f.Path(savedAs)), QByteArray("ytext\r\n"));
    QVERIFY(QFile::exists(f.SettingsPath()));
}

void TestEnding::sessionEndingAsksOnlyWhenAllowed_data()
{
    // a.txt and the active document, b.txt or a new one, are open; the
    // answers go to the prompts in turn (Yes on a new document opens the
    // Save dialog, which is cancelled).
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("newDocument");
    QTest::addColumn<bool>("allows");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QByteArray>("b");
    QTest::newRow("nothing changed: no interaction asked for")
        << false << false << true << QList<int>{} << QStringList{} << false
        << QByteArray("text\r\n");
    QTest::newRow("interaction not allowed: nothing shown")
        << true << false << false << QList<int>{} << QStringList{} << false
        << QByteArray("text\r\n");
    QTest::newRow("both declined")
        << true << false << true << QList<int>{mrNo, mrNo}
        << QStringList{"Save b.txt", "Save a.txt"} << false << QByteArray("text\r\n");
    QTest::newRow("one saved") << true << false << true << QList<int>{mrYes, mrNo}
                               << QStringList{"Save b.txt", "Save a.txt"} << false
                               << QByteArray("ytext\r\n");
    QTest::newRow("a document kept")
        << true << true << true << QList<int>{mrYes} << QStringList{"Save Untitled"} << true
        << QByteArray("text\r\n");
}

void TestEnding::sessionEndingAsksOnlyWhenAllowed()
{
    QFETCH(bool, edited);
    QFETCH(bool, newDocument);
    QFETCH(bool, allows);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, prompts);
    QFETCH(bool, cancelled);
    QFETCH(QByteArray, b);
    FormFixture f;
    const QString a = f.File(QStringLiteral("a.txt"));
    const QString bPath = f.File(QStringLiteral("b.txt"));
    f.Open(a);
    if (newDocument)
        f.New();
    else
        f.Open(bPath);
    if (edited) {
        f.Type(0, QStringLiteral("x"));
        f.Type(1, QStringLiteral("y"));
    }
    for (int answer : answers)
        f.ui.Answer(TModalResult(answer));
    if (newDocument)
        f.ui.CancelFileDialog();

    FakeSession session;
    session.Allows = allows;
    f.form->SessionEnding(session);
    QCOMPARE(session.Asked, edited ? 1 : 0);
    QCOMPARE(f.ui.Texts(), prompts);
    // They come unasked: typing under way does not answer them.
    for (const TMessageBox &box : f.ui.Shown)
        QVERIFY(box.GuardsTyping);
    QCOMPARE(session.Cancelled, cancelled);
    QVERIFY(f.ui.ScriptUsedUp());
    // Nothing is closed while the session is about to end.
    QVERIFY(f.form->isVisible());
    QCOMPARE(f.form->PageControl1->PageCount(), 2);
    QCOMPARE(ReadFile(a), QByteArray("text\r\n"));
    QCOMPARE(ReadFile(bPath), b);
}

void TestEnding::sessionEndDoesNotAskAgain()
{
    FormFixture f;
    TTermination termination;
    f.form->EndOnRequestsFrom(termination);
    const QString a = f.File(QStringLiteral("a.txt"));
    const QString b = f.File(QStringLiteral("b.txt"));
    const QString c = f.File(QStringLiteral("c.txt"));
    f.Open(a);
    f.Open(b);
    f.Open(c);
    for (int slot = 0; slot < 3; ++slot)
        f.Type(slot, QStringLiteral("x"));
    FakeSession session;
    f.ui.Answer(mrNo);
    f.ui.Answer(mrNo);
    f.ui.Answer(mrNo);
    f.form->SessionEnding(session);
    QVERIFY(!session.Cancelled);
    // b.txt changes again before the session ends: its answer no longer holds.
    f.Type(1, QStringLiteral("y"));
    f.ui.Answer(mrNo);
    QVERIFY(requestEnd(termination, 0));
    QTRY_VERIFY(!f.form->isVisible());
    QCOMPARE(f.ui.Texts(), QStringList({"Save c.txt", "Save b.txt", "Save a.txt", "Save b.txt"}));
    QVERIFY(f.ui.ScriptUsedUp());
}

// A signal that comes while the session manager decides whether the user
// may be asked waits until the session's questions are done.
void TestEnding::signalWhileTheSessionManagerDecides()
{
    FormFixture f;
    TTermination termination;
    f.form->EndOnRequestsFrom(termination);
    const QString a = f.File(QStringLiteral("a.txt"));
    f.Open(a);
    f.Type(0, QStringLiteral("x"));
    FakeSession session;
    bool handled = false;
    bool stillOpen = false;
    session.WhileDeciding = [&] {
        handled = requestEnd(termination, SIGTERM);
        stillOpen = f.form->isVisible() && f.form->PageControl1->PageCount() == 1;
    };
    // Declined as the session is about to end, and again at the close the
    // signal asked for: a signal is not the session's end.
    f.ui.Answer(mrNo);
    f.ui.Answer(mrNo);
    f.form->SessionEnding(session);
    QVERIFY(handled);
    QVERIFY2(stillOpen, "the window closed while the session manager decided");
    QVERIFY(!session.Cancelled);
    QTRY_VERIFY(!f.form->isVisible());
    QCOMPARE(f.ui.Texts(), QStringList({"Save a.txt", "Save a.txt"}));
    QCOMPARE(ReadFile(a), QByteArray("text\r\n"));
}

void TestEnding::missingPathsShareOneBox()
{
    FormFixture f;
    const QString handle = f.form->Registry->Handle();
    QStringList missing;
    for (int i = 0; i < 2000; ++i)
        missing.append(f.Path(QStringLiteral("gone/%1.txt").arg(i)));
    const QString lastLine = QStringLiteral("1995 more files not found.");
    // The hand-offs come from another thread, as from a burst of copies; the
    // first box stays open until the last has been added to it.
    bool first = true;
    bool folded = false;
    f.ui.WhileShown = [&](const TMessageBox &box) {
        if (!std::exchange(first, false) || !box.LiveText)
            return;
        QEventLoop untilFolded;
        QTimer::singleShot(60000, &untilFolded, &QEventLoop::quit);
        connect(box.LiveText, &TBoxText::Changed, &untilFolded, [&](const QString &text) {
            if (text.endsWith(lastLine))
                untilFolded.quit();
        });
        untilFolded.exec();
        folded = box.LiveText->Text().endsWith(lastLine);
    };
    const int taken = OnAnotherThread([&] {
        int count = 0;
        for (const QString &path : missing)
            count += PostHandOff(handle, {true, path}) == TDelivery::Taken;
        return count;
    });
    QCOMPARE(taken, 2000);
    QTRY_VERIFY(!first);
    QVERIFY(folded);
    QCOMPARE(f.ui.Shown.size(), 1);
    QStringList expected;
    for (int i = 0; i < 5; ++i)
        expected.append("File " + missing[i] + " not found.");
    expected.append(lastLine);
    QCOMPARE(f.ui.Shown[0].Text, expected.join('\n'));
    QCOMPARE(f.ui.Shown[0].Caption, QStringLiteral("Information"));
    // Once it is closed, the next path that names no file has a box of its
    // own again, in the form for one file.
    QCOMPARE(OnAnotherThread([&] {
                 return PostHandOff(handle, {true, missing[0]});
             }),
             TDelivery::Taken);
    QTRY_COMPARE(f.ui.Shown.size(), 2);
    QCOMPARE(f.ui.Shown[1].Text, "File " + missing[0] + " not found.");
    QCOMPARE(f.DocCount(), 0);
}

TOVIK_TEST_MAIN(TestEnding)
#include "tst_ending.moc"
