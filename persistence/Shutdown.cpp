// Ending from outside: a signal (SIGTERM, SIGHUP, SIGINT) or the end of the
// desktop session.
#include "app/TForm1.h"

#include "editor/RichEdit.h"
#include "platform/controls/PageControl.h"
#include "platform/window/Application.h"
#include "platform/window/SessionEnd.h"
#include "system/Termination.h"

#include <QCryptographicHash>
#include <QScopedValueRollback>

namespace {

QByteArray fingerprint(const TRichEdit *editor)
{
    return QCryptographicHash::hash(editor->Range(0, editor->Length()), QCryptographicHash::Sha1);
}

} // namespace

void TForm1::EndOnRequestsFrom(TTermination &termination)
{
    termination.Connect(this, [this] { TerminationRequested(); });
    new TSessionWatch(this, {[this](TSessionEnd &session) { SessionEnding(session); },
                             [this] { SessionEnded(); }});
}

// Every request to end from outside comes here first. The recovery files
// are brought up to date at once, and boxes that only inform are closed,
// since they wait for no decision. The window then closes as its close box
// would, once the command in progress (a prompt, a dialog, a drag) has
// returned, so that nothing it still uses is freed under it. A request adds
// nothing to one that waits or to a close under way.
void TForm1::TerminationRequested()
{
    FlushJournal();
    Ui().CloseInformationBoxes();
    if (Closing || TerminationPending)
        return;
    TerminationPending = true;
    WhenIdle(this, [this] {
        TerminationPending = false;
        const QScopedValueRollback ending(EndingFromOutside, true);
        if (isVisible())
            close();
    });
}

// The session is about to end. As the toolkit asks, the user is asked about
// each changed document only when the session manager allows it, a
// document the user keeps (its save failed or was cancelled) keeps the
// session from ending, and nothing closes here: the end comes afterwards.
void TForm1::SessionEnding(TSessionEnd &session)
{
    // The session manager's answer is awaited in an event loop: a request to
    // end that comes meanwhile waits as it does for a command.
    const TBusy busy;
    FlushJournal();
    DeclinedAtSessionEnd.clear();
    const int pages = PageControl1->PageCount();
    if (std::count(Changed.begin(), Changed.begin() + pages, 1) == 0 ||
        !session.AllowsInteraction())
        return;
    bool kept = true;
    const QScopedValueRollback ending(EndingFromOutside, true);
    Run([&] {
        for (int i = pages - 1; i >= 0; --i) {
            SavePrompt(i);
            if (Changed[i] == 1)
                DeclinedAtSessionEnd.append({Editors[i], fingerprint(Editors[i])});
        }
        kept = false;
    });
    if (kept)
        session.Cancel();
}

void TForm1::SessionEnded()
{
    SessionOver = true;
    TerminationRequested();
}

// A document that the user declined to save as the session was about to
// end is not asked about again when it ends, unless its text has changed.
bool TForm1::DeclinedForSession(int i) const
{
    if (!SessionOver)
        return false;
    for (const TDeclinedDocument &declined : DeclinedAtSessionEnd) {
        if (declined.Editor == Editors[i])
            return declined.Fingerprint == fingerprint(Editors[i]);
    }
    return false;
}
