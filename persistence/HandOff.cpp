// The single-instance hand-off: a second copy hands its file to the running
// copy's window, which opens it.
#include "app/TForm1.h"

#include "app/Version.h"
#include "platform/window/Activation.h"
#include "system/FileNames.h"
#include "system/Termination.h"
#include "widgets/WindowsList.h"

#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace {
const QString OwnTitle = QStringLiteral(TOVIK_TITLE);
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
    // The token that let this copy's window come forward is the running
    // copy's now; one that cannot travel is left out.
    QByteArray token = StartupActivation();
    if (!IsActivationToken(token))
        token.clear();
    return TWindowRegistry::Post(OtherWnd, {HasArgument, FileToOpen, token}, waitForEnd);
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
    BringForward(this, handOff.Activation);
    RaiseOpenBoxes();
}
