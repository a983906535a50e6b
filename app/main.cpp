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
    TForm1 Form1(ui, QApplication::arguments().mid(1));
    if (Form1.HandedOff)
        return 0;
    ui.SetWindow(&Form1);
    OnTerminationSignal(&Form1, [&Form1] { Form1.close(); });
    Form1.show();
    app.exec();
    return 0;
}
