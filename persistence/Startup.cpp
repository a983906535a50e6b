// Start-up, the single-instance hand-off, dropped files and shutdown.
#include "app/TForm1.h"

#include "platform/FileNames.h"
#include "widgets/WindowsList.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QShowEvent>
#include <QTimer>

namespace {
const QString OwnTitle = QStringLiteral("Tovik 1.9");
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
    // copies started together one runs and the other hands over to it.
    const QString directory = RegistryDirectory();
    const TStartLock lock(directory);
    if (Registry->Listen(directory))
        connect(Registry, &TWindowRegistry::HandOffReceived, this, &TForm1::AppMessage);
    Winlist->RefreshList();
    for (int i = 0; i < Winlist->TheWindowsList.size(); ++i) {
        if (Winlist->TheWindowsList[i].Title == OwnTitle) {
            HandOver(i);
            return;
        }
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

// Sends the argument to the running copy's window; this copy then ends
// without showing its window or touching the settings.
void TForm1::HandOver(int item)
{
    OtherWnd = Winlist->HandleAt(item);
    TWindowRegistry::Post(OtherWnd, {HasArgument, FileToOpen});
    HandedOff = true;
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

void TForm1::FormShow(QObject *)
{
    if (FileToOpen.size() >= 2)
        Run([this] { OpenPath(FileToOpen); });
}

// A hand-off from a second copy: its path opens as a new document, then the
// window comes to the front. One that arrives while a loop over the
// documents waits at a prompt is opened once that loop has ended.
void TForm1::AppMessage(const THandOff &handOff)
{
    if (DocumentLoops > 0) {
        PendingHandOffs.append(handOff);
        return;
    }
    if (handOff.HasPath)
        Run([&] { OpenPath(handOff.Path); });
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TForm1::OpenPendingHandOffs()
{
    while (!PendingHandOffs.isEmpty() && DocumentLoops == 0)
        AppMessage(PendingHandOffs.takeFirst());
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList files = DroppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop has finished, so a message box does not hold up
    // the program the file came from.
    QTimer::singleShot(0, this, [this, files] { Run([&] { WMDropFiles(files); }); });
}

// Only the first file of a drop opens.
void TForm1::WMDropFiles(const QStringList &files)
{
    OpenPath(files.first());
}

void TForm1::FormClose(QObject *)
{
    FreeHelpWindow();
    CloseDocumentsAtExit();
    // The documents are closed by now: a settings file that cannot be
    // written is reported, and the window still closes.
    Run([this] { WriteLog(); });
}
