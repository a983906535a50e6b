#include "app/CommandLine.h"
#include "app/InitializeApplication.h"
#include "app/TForm1.h"
#include "app/Version.h"
#include "platform/dialogs/QtInteraction.h"
#include "platform/window/Activation.h"
#include "services/RuntimeDirectory.h"
#include "system/FileNames.h"
#include "system/Termination.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(DecodeFileName(argv[i]));
    const TCommandLine line = ParseCommandLine(arguments);
    switch (line.Request) {
    case TCommandLine::Help:
        std::fputs(qPrintable(Usage()), stdout);
        return 0;
    case TCommandLine::Version:
        std::puts(TOVIK_TITLE);
        return 0;
    case TCommandLine::Error:
        std::fprintf(stderr, "tovik: %s\n%s", qPrintable(line.Problem), qPrintable(Usage()));
        return 2;
    case TCommandLine::Run:
        break;
    }
    if (!line.Notice.isEmpty())
        std::fprintf(stderr, "tovik: %s\n", qPrintable(line.Notice));

    QuietMissingRuntimeDirectoryWarning();
    // From here on SIGTERM, SIGHUP and SIGINT end the program as the close
    // box does, once start-up is done and the command in progress has ended.
    TTermination termination;
    KeepStartupActivation();
    // The files are ours: Qt does not see them, so none is taken for a Qt option.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("tovik"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tovik.tovik"));
    InitializeApplication();
    TQtInteraction ui;
    TForm1 Form1(ui, line.Files);
    if (Form1.HandedOver())
        return 0;
    if (Form1.EndsAtStart())
        termination.EndAsSignalled();
    ui.SetWindow(&Form1);
    Form1.EndOnRequestsFrom(termination);
    Form1.show();
    app.exec();
    return 0;
}
