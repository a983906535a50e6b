#pragma once

#include "app/TForm1.h"
#include "support/ScriptedUi.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

class QMimeData;
class TNoticeBar;
class TRichEdit;
class TTabSheet;

// How long a test waits for a notice that the watch on files brings: it
// comes within a fraction of a second, so a notice that has not come in a
// few seconds is not coming, and the test says so then.
inline constexpr int NoticeWaitMs = 5000;

// A shown main window on a scripted interaction, with a scratch directory
// that is the current directory while the fixture lives and holds the
// settings file (made, when asked, before the window is created).
class FormFixture
{
public:
    using Preparation = std::function<void(const QString &settingsPath)>;
    // `beforeForm` runs once the directories are in place, just before the
    // window is created (to script the first prompts, or to leave files in
    // the recovery directory).
    explicit FormFixture(QSize screen = {1024, 768}, const Preparation &prepareSettings = {},
                         const QStringList &arguments = {},
                         const std::function<void(FormFixture &)> &beforeForm = {});
    // A preparation that writes `bytes` as the settings file.
    static Preparation Settings(const QByteArray &bytes);
    ~FormFixture();

    ScriptedUi ui;
    std::unique_ptr<TForm1> form;

    // Creates a file in the scratch directory and returns its full path.
    QString File(const QString &name, const QByteArray &bytes = "text\r\n");
    QString Path(const QString &name) const;
    QString SettingsPath() const { return Path(QStringLiteral("config/tovik/tovik.cfg")); }
    // The private runtime directory: the copies' sockets are in its "tovik".
    QString RuntimePath() const { return Path(QStringLiteral("runtime")); }
    // $XDG_STATE_HOME: copies kept aside while a file is written in place
    // are in its "tovik", the recovery files in "tovik/recovery".
    QString StatePath() const { return Path(QStringLiteral("state")); }
    QString RecoveryPath() const { return Path(QStringLiteral("state/tovik/recovery")); }

    void New();
    // Opens through the Open command's dialog.
    void Open(const QString &path);
    // Opens as the path callers do (the command line, a drop, a hand-off,
    // a recent file).
    void OpenByPath(const QString &path);
    void Type(int slot, const QString &text);
    // Gives the New command and says what went wrong: empty when it made one
    // more document, untitled and empty, and showed nothing. An open that
    // left its state behind shows here, as New then reads a file or fails.
    QString NewFault();
    TRichEdit *Editor(int slot) const;
    int ActiveSlot() const;
    // The help window among the program's windows, shown or not; none while
    // there is none.
    QWidget *HelpWindow() const;

    // The window's state that tests look at, where nothing on the screen
    // shows it (the form lets only this fixture see it).
    int DocCount() const { return form->DocCount; }
    TTabSheet *Sheet(int slot) const { return form->Sheets[slot]; }
    quint8 Changed(int slot) const { return form->Changed[slot]; }
    // Whether the tab of the slot bears the mark of unsaved changes.
    bool ChangedMark(int slot) const;
    // How the mark on that tab, as drawn, stands out from the tab's face
    // beside it: their contrast ratio, 1 (none) to 21 (black on white).
    double MarkContrast(int slot) const;
    // The notice open in the page of the slot (none while none is open),
    // its text (empty then) and the answers its buttons give.
    TNoticeBar *Notice(int slot) const;
    QString NoticeText(int slot) const;
    QStringList NoticeAnswers(int slot) const;
    // Clicks the notice's button whose caption is `answer` ("&" left out);
    // false when there is no such button.
    bool AnswerNotice(int slot, const QString &answer);
    int RecentCount() const { return form->RecentCount; }
    bool PrintDlgOn() const { return form->PrintDlgOn; }
    TPrinter *Printer() const { return form->Printer.get(); }
    QList<THandOff> PendingHandOffs() const { return form->PendingHandOffs; }
    // A check of the open files against the disk is due.
    bool DiskCheckDue() const { return form->DiskCheckTimer && form->DiskCheckTimer->isActive(); }

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    QByteArray m_previousConfig;
    QByteArray m_previousRuntime;
    QByteArray m_previousState;
};

Q_DECLARE_METATYPE(FormFixture::Preparation)

// Writes a file on the path's own bytes (see DecodeFileName), making its
// folders; reads one back, "<missing>" when it cannot.
void WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

// `count` numbered lines, "line <n>" from n = `first` on, each ended by
// `lineBreak`.
QByteArray NumberedLines(int count, QByteArrayView lineBreak = "\n", int first = 0);

// Ways to make a directory one that others could tamper with, each true
// when done: open it to everyone's writes, or give it to another user
// (which only root can).
using Untrusting = std::function<bool(const QString &directory)>;
Q_DECLARE_METATYPE(Untrusting)
bool OpenToOthers(const QString &directory);
bool GiveToAnotherUser(const QString &directory);

// Drops `data` on `target` as a file manager would: a drag that enters,
// then the drop if the drag was taken. True when the drop was taken.
bool DropOn(QWidget *target, const QMimeData &data);

// A test's main: a QApplication named "tovik", prepared as the program's.
#define TOVIK_TEST_MAIN(TestClass)                                                                 \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        PrepareTestApplication();                                                                  \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

void PrepareTestApplication();
