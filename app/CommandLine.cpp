/*
 * Turns the argument list into a TCommandLine in one pass from left to right, and holds the usage
 * text. A help, version or unknown option ends the pass at once, so the first of them decides and
 * files collected before it are dropped. Otherwise the request stays Run, with all files listed
 * and a notice added when there is more than one.
 */
#include "app/CommandLine.h"

#include "system/FileNames.h"

#include <QCoreApplication>

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine line;
    bool options = true;
    for (const QString &argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options &&
                   (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            return {TCommandLine::Help, {}, {}, {}};
        } else if (options && argument == QLatin1String("--version")) {
            return {TCommandLine::Version, {}, {}, {}};
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            return {TCommandLine::Error,
                    {},
                    QCoreApplication::translate("CommandLine", "unknown option '%1'")
                        .arg(DisplayFileName(argument)),
                    {}};
        } else {
            // A lone "-" lands here as a file name, and so do "--help" or a second "--" once
            // `options` is false.
            line.Files.append(argument);
        }
    }
    if (line.Files.size() > 1)
        line.Notice = QCoreApplication::translate(
                          "CommandLine",
                          "only the first file, '%1', is opened: the command line takes one file")
                          .arg(DisplayFileName(line.Files.first()));
    return line;
}

QString Usage()
{
    return QCoreApplication::translate(
        "CommandLine", "Usage: tovik [--help] [--version] [--] [FILE]\n"
                       "Opens FILE in a new tab of the running Tovik window, or starts one.\n"
                       "\n"
                       "  -h, --help   show this help and exit\n"
                       "  --version    show the version and exit\n"
                       "  --           end of options: what follows is a file name\n");
}
