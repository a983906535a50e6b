#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Options come before the files; "--"
// ends them, so that a file named like an option still opens.
struct TCommandLine
{
    enum Action
    {
        Run,
        Help,
        Version,
        Error
    };
    Action Request = Run;
    QStringList Files;
    QString Problem; // for Error
    // For Run with more than one file: only the first is opened, and this
    // says so.
    QString Notice;
};

TCommandLine ParseCommandLine(const QStringList &arguments); // without the program name
QString Usage();
