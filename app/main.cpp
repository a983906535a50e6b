#include "app/TForm1.h"
#include "platform/Application.h"
#include "platform/QtInteraction.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tovik"));
    InitializeApplication();
    TQtInteraction ui;
    TForm1 Form1(ui);
    ui.SetWindow(&Form1);
    Form1.show();
    app.exec();
    return 0;
}
