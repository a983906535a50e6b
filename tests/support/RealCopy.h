#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// An X server of its own for copies of the real program, on the display
// number it chose; none (an empty display) where Xvfb or xdotool is missing.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    QString Display() const { return m_display; }

    // Runs xdotool on this display; its output, or none when it failed.
    std::optional<QByteArray> Tool(const QStringList &arguments) const;
    // The first visible window titled `title`, waiting until there is one.
    QString Window(const QString &title) const;
    // Gives `window` the keyboard and types `text`, key by key.
    bool Type(const QString &window, const QString &text) const;

private:
    QProcess m_server;
    QString m_display;
};

// A copy of the real program on the X server, with directories of its own:
// runtime (so that it hands nothing to another copy), settings and, unless
// it is given another, state.
struct RealCopy
{
    QTemporaryDir dir;
    QString state = dir.filePath(QStringLiteral("state"));
    QString recovery = state + QStringLiteral("/tovik/recovery");
    QProcess process;

    // Starts `program` with `arguments`; with `stateHome` its state
    // directory (its recovery files under "tovik/recovery") is that one.
    // Returns its main window once it is shown; none when it never is.
    QString Start(const XServer &x, const QString &program, const QStringList &arguments,
                  const QString &stateHome = {});
    ~RealCopy();
    // Moves what the copy left behind into another recovery directory.
    void HandOverFiles(const QString &to) const;
};
