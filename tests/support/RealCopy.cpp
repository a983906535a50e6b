/*
 * Runs the real program on an Xvfb display and drives it with xdotool. An XServer has to exist
 * first: RealCopy::Start puts its display in the program's environment, then waits for the main
 * window through Window, which like Type works through Tool. The waits have time limits, and a
 * failure comes back as an empty string, false or no value.
 */
#include "support/RealCopy.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

XServer::XServer()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return;
    m_server.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    QByteArray number;
    // The number may arrive in pieces, so only the line break completes it: "99\n" gives ":99". A
    // server that ends or stays silent for 20 seconds leaves the display empty.
    while (!number.contains('\n') && m_server.waitForReadyRead(20000))
        number += m_server.readAllStandardOutput();
    if (number.contains('\n'))
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

XServer::~XServer()
{
    m_server.terminate();
    m_server.waitForFinished();
}

std::optional<QByteArray> XServer::Tool(const QStringList &arguments) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    // Also false when xdotool could not be started. The limit bounds the searches with --sync,
    // which otherwise wait for a window for ever.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

QString XServer::Window(const QString &title) const
{
    const auto found = Tool({"search", "--sync", "--onlyvisible", "--name", '^' + title + '$'});
    return found ? QString::fromLatin1(found->split('\n').value(0)) : QString();
}

bool XServer::Type(const QString &window, const QString &text) const
{
    // The text is typed only once the focus has moved, as the keys would otherwise go to another
    // window.
    return Tool({"windowfocus", "--sync", window}) &&
           Tool({"type", "--delay", "20", text}).has_value();
}

QString RealCopy::Start(const XServer &x, const QString &program, const QStringList &arguments,
                        const QString &stateHome)
{
    QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Both members got their values from `dir` at construction, so `recovery` has to be derived
    // again along with `state`.
    if (!stateHome.isEmpty()) {
        state = stateHome;
        recovery = state + QStringLiteral("/tovik/recovery");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited value such as "offscreen" would keep the window off the X server.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), x.Display());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return x.Window(QStringLiteral("Tovik 1.9"));
}

RealCopy::~RealCopy()
{
    // The process has to be gone before `dir` is destroyed and removes the directories it uses.
    process.kill();
    process.waitForFinished();
}

void RealCopy::HandOverFiles(const QString &to) const
{
    QDir().mkpath(to);
    const QStringList names =
        QDir(recovery).entryList({QStringLiteral("*.recovery")}, QDir::Files | QDir::System);
    for (const QString &name : names)
        QFile::rename(recovery + '/' + name, to + '/' + name);
}
