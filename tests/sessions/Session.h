#pragma once

#include "sessions/Model.h"
#include "support/FormFixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QTemporaryDir>

#include <memory>

class QProcess;
class TRichEdit;
class XServer;
class TTermination;

// The real window in a session's own directory, with the files of
// TSessionModel::Initial, answering every question as the command in
// progress says; and the checks of the window and the disk against the
// model.
class TSession
{
public:
    TSession();
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    // Saves onto TSessionModel::Unwritable fail here (the file is
    // immutable for root, read-only in a read-only directory for others).
    bool CanFailSaves() const { return m_canFailSaves; }

    FormFixture Fixture;
    QString Path(const QString &name) const { return Fixture.Path(name); }
    TRichEdit *ActiveEditor() const;

    // The answers for the command about to run; the questions it raised.
    void Begin(const TAnswers &answers);
    // Lets the window deal with what the command left to its event loop
    // (the file watch), then checks everything against the model.
    void End(const TSessionModel &model);

    // Makes the main window the active one again, as a click on it does.
    void ActivateWindow();
    // The boxes with only OK shown during the step so far.
    QStringList ToldSoFar() const;

    // Waits until the window has seen a change of `name` on disk and dealt
    // with it; `watched` says whether a document holds the file.
    void SettleAfterOutsideChange(bool watched);

    // Closes the window as its close box does; true when it closed. Then
    // starts the program again in the same directory.
    bool CloseWindow();
    void StartAgain(const QStringList &arguments = {});
    // Kills the program once its recovery files are written, as kill -9
    // does (the files stay, their copy no longer runs), and starts it again
    // with `arguments`; returns once the recovery offer has been answered.
    void CrashAndStart(const QStringList &arguments);
    // A save of `text` to `name` made by a copy of the program (a helper
    // process) that is killed (SIGKILL) at `moment` ("bytes:N", "cut" or
    // "sync") while it writes the file in place, then the crash and start
    // of CrashAndStart.
    // Another copy of the program, a real one on an X server of its own
    // with its own runtime directory (it finds no window to hand over to)
    // and this session's state directory, opens `name`, is given `typed`
    // key by key, and is killed (SIGKILL) once its recovery file holds the
    // typing; then the crash and start of CrashAndStart. Only where
    // HasDisplay().
    void KillCopyAndStart(const QString &name, const QString &typed, const QStringList &arguments);
    // The X server of the run, made by its main.
    static void SetDisplay(XServer *display);
    static bool HasDisplay();
    void KillSaveAndStart(const QString &name, const QByteArray &text, const QString &moment,
                          const QStringList &arguments);

    // Real second processes and real signals (HandOffCommands.cpp,
    // SignalCommands.cpp). A second copy of the real program, started in the
    // session's directory with `argument` as the hand-off suites start it:
    // this window's runtime directory, settings and state of its own
    // (SecondCopyConfig) outside the session's files.
    std::unique_ptr<QProcess> StartSecondCopy(const QString &argument);
    QString SecondCopyConfig() const;
    // Runs the event loop, as a modal box does, until the copy has exited.
    void AwaitExit(QProcess &copy);
    // Sends `signal` to this process and runs the event loop until the
    // window has taken it.
    void Signal(int signal);
    // The answers of the step begin again from the first (the save prompts
    // and the Save dialog), for a round of questions the program starts.
    void RestartAnswers();

private:
    void connectTermination();
    std::unique_ptr<TTermination> m_termination;
    QTemporaryDir m_copyHome;

    void verify(const TSessionModel &model);
    void verifyFiles(const TSessionModel &model);
    void answerBoxes();
    void crashAndStart(const QStringList &arguments);

    bool m_canFailSaves = false;
    TAnswers m_answers;
    int m_prompts = 0;
    int m_saveAs = 0;
    qsizetype m_shown = 0;
    bool m_putBackOffered = false;
    QStringList m_unexpected;
};
