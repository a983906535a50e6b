// Start-up and shutdown of the main window.
#include "app/TForm1.h"

void TForm1::FormCreate(QObject *)
{
    DocCount = 0;
    PrintDlgOn = false;
    Printer->Title.clear();
    PlaceWindow();
    SetDialogFilters();
    ReadLog();
}

void TForm1::FormClose(QObject *)
{
    FreeHelpWindow();
    CloseDocumentsAtExit();
    // The documents are closed by now: a settings file that cannot be
    // written is reported, and the window still closes.
    Run([this] { WriteLog(); });
}
