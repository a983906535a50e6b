// Start-up and shutdown of the main window.
#include "app/TForm1.h"

void TForm1::FormCreate(QObject *)
{
    DocCount = 0;
    PrintDlgOn = false;
    Printer->Title.clear();
    PlaceWindow();
    SetDialogFilters();
}

void TForm1::FormClose(QObject *)
{
    CloseDocumentsAtExit();
}
