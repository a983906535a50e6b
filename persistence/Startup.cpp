// Start-up, dropped files and the start of closing.
#include "app/TForm1.h"

#include "services/RuntimeDirectory.h"
#include "system/FileNames.h"
#include "system/Termination.h"

#include <QCloseEvent>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QTimer>

void TForm1::FormCreate(QObject *)
{
    setAcceptDrops(true);
    DocCount = 0;
    PrintDlgOn = false;
    Printer->Title.clear();
    PlaceWindow();
    SetDialogFilters();
    TakeArgument();

    // Deciding whether another copy runs happens under a lock, so that of two
    // copies started together one runs and the other hands over to it. When
    // the lock does not come in time (its holder is stopped), this copy goes
    // on without it. A request to end meanwhile ends the copy here.
    const QString directory = RegistryDirectory();
    const TStartLock lock(directory);
    if (!EndRequested() && Registry->Listen(directory))
        connect(Registry, &TWindowRegistry::HandOffReceived, this, &TForm1::AppMessage);
    if (!EndRequested() && HandOverToRunningCopy())
        return;
    if (EndRequested()) {
        Registry->Close();
        EndingAtStart = true;
        return;
    }
    ReadLog();
}

// The first argument after the program name, whole, made absolute; no
// argument leaves FileToOpen empty, and so does an empty one.
void TForm1::TakeArgument()
{
    HasArgument = !CommandLine.isEmpty();
    const QString argument = CommandLine.value(0);
    FileToOpen = argument.isEmpty() ? QString() : ExpandFileName(argument);
}

void TForm1::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    if (!FormShown) {
        FormShown = true;
        completeForm();
        FormShow(this);
    }
}

// The argument opens first; hand-offs that came before the window was shown
// follow, in the order they came.
void TForm1::FormShow(QObject *)
{
    if (FileToOpen.size() >= 2)
        Run([this] { OpenPath(FileToOpen); });
    StartupFilesOpened = true;
    OpenPendingHandOffs();
    QTimer::singleShot(0, this, [this] {
        Run([this] { OfferUnfinishedSaves(); });
        Run([this] { OfferRecovery(); });
    });
}

// Only the first file of a drop opens. What it shows comes up unasked.
void TForm1::WMDropFiles(const QStringList &files)
{
    const QScopedValueRollback unasked(OpeningDrop, true);
    OpenPath(files.first());
}

// From the moment the window starts to close, this copy refuses hand-offs
// and is no longer listed: a second copy started now runs on its own, or
// waits for this one to end, instead of giving its file to a window that is
// going away. Hand-offs taken before open first (also when the window
// closes before it was ever shown), so that each reaches the recent files.
void TForm1::FormClose(QObject *)
{
    Registry->Withdraw();
    StartupFilesOpened = true;
    OpenPendingHandOffs();
    try {
        FreeHelpWindow();
        CloseDocumentsAtExit();
    } catch (...) {
        // The close was abandoned: the window goes on serving.
        Registry->Rejoin();
        throw;
    }
    // The documents are closed by now: a settings file that cannot be
    // written is reported, and the window still closes.
    Run([this] { WriteLog(); });
    Registry->Close();
}
