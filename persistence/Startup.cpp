// Start-up, the single-instance hand-off, dropped files and shutdown.
#include "app/TForm1.h"

#include "app/Version.h"
#include "services/RuntimeDirectory.h"
#include "system/FileNames.h"
#include "system/Termination.h"
#include "widgets/WindowsList.h"

#include <QCloseEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

namespace {
const QString OwnTitle = QStringLiteral(TOVIK_TITLE);
}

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

// Hands the argument over to a running copy, if one takes it: this copy then
// ends without showing its window or touching the settings. A copy that is
// closing refuses; this one waits for it to end and looks again. When no
// copy takes the file in time, this copy runs with it itself.
bool TForm1::HandOverToRunningCopy()
{
    const QDeadlineTimer deadline(HandOffWaitMs);
    do {
        Winlist->RefreshList();
        const QList<TWindowsList::TItem> &windows = Winlist->TheWindowsList;
        const auto found = std::find_if(windows.begin(), windows.end(), [](const auto &window) {
            return window.Title == OwnTitle;
        });
        if (found == windows.end() || EndRequested())
            return false;
        const TDelivery delivery = HandOver(int(found - windows.begin()), deadline);
        if (delivery == TDelivery::Taken) {
            HandedOff = true;
            return true;
        }
        if (EndRequested())
            return false;
        switch (delivery) {
        case TDelivery::Taken:
        case TDelivery::NoReply:
            return false;
        case TDelivery::Gone:
            // A copy that dropped the connection unanswered gets a moment.
            QThread::msleep(50);
            break;
        case TDelivery::Refused:
            break;
        }
    } while (!deadline.hasExpired());
    return false;
}

// Sends the argument to the window of the running copy found at `item`.
TDelivery TForm1::HandOver(int item, const QDeadlineTimer &waitForEnd)
{
    OtherWnd = Winlist->HandleAt(item);
    return TWindowRegistry::Post(OtherWnd, {HasArgument, FileToOpen}, waitForEnd);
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

// A hand-off from a second copy is taken at once, so that the sender can be
// told, and opened from the event loop: its path opens as a new document,
// then the window comes to the front. Hand-offs wait while the start-up
// files are not open yet and while a loop over the documents waits at a
// prompt.
void TForm1::AppMessage(const THandOff &handOff)
{
    if (LimitShown && WouldReachLimit(handOff))
        return;
    if (NotFoundCount > 0 && handOff.HasPath && !FileExists(handOff.Path)) {
        ReportNotFound(handOff.Path);
        return;
    }
    PendingHandOffs.append(handOff);
    QTimer::singleShot(0, this, [this] { OpenPendingHandOffs(); });
}

// While a not-found box is open, a hand-off of a path that names no file is
// added to it, at once or from the line it waits in, rather than waiting
// for a box of its own.
void TForm1::FoldMissingHandOffs()
{
    PendingHandOffs.removeIf([this](const THandOff &handOff) {
        if (!handOff.HasPath || FileExists(handOff.Path))
            return false;
        ReportNotFound(handOff.Path);
        return true;
    });
}

// A hand-off that CreatePage would refuse for the document limit: a path
// that is not open yet, while the table is full.
bool TForm1::WouldReachLimit(const THandOff &handOff) const
{
    return handOff.HasPath && DocCount >= MaxDocs && !IsOpen(handOff.Path);
}

// While the "Max 20 Docs" box is open, hand-offs that would show it again
// are covered by it, at once or from the line they wait in.
void TForm1::FoldLimitedHandOffs()
{
    PendingHandOffs.removeIf([this](const THandOff &handOff) { return WouldReachLimit(handOff); });
}

void TForm1::OpenPendingHandOffs()
{
    if (!StartupFilesOpened || OpeningHandOffs)
        return;
    OpeningHandOffs = true;
    const auto done = qScopeGuard([this] { OpeningHandOffs = false; });
    while (!PendingHandOffs.isEmpty() && DocumentLoops == 0)
        OpenHandOff(PendingHandOffs.takeFirst());
}

void TForm1::OpenHandOff(const THandOff &handOff)
{
    // Its error comes up unasked, as its other boxes do.
    if (handOff.HasPath)
        Run([&] { OpenPath(handOff.Path); }, true);
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    RaiseOpenBoxes();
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
