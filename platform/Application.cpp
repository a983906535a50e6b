/*
 * Holds what belongs to the whole process: its title, its accessibility factories, the route from
 * a termination signal to a handler, and the busy cursor. Little may be done inside a signal
 * handler, so onSignal only writes a byte to a socket pair, and a notifier on the other end runs
 * the real work from the event loop.
 */
#include "platform/Application.h"

#include "platform/MultiLineTabBar.h"
#include "platform/RichEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

QString ApplicationTitle()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.left(1).toUpper() + name.mid(1).toLower();
}

namespace {

QAccessibleInterface *plainEditorAccessible(const QString &, QObject *object)
{
    auto *editor = qobject_cast<TRichEdit *>(object);
    // Null leaves the object to Qt's other factories: anything but an editor, and the editor too
    // while assistive technology is active.
    if (!editor || QAccessible::isActive())
        return nullptr;
    return new QAccessibleWidget(editor, QAccessible::EditableText);
}

} // namespace

void InitializeApplication()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(plainEditorAccessible);
    QAccessible::installFactory(AccessibleTabBar);
}

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

} // namespace

void OnTerminationSignal(QObject *context, std::function<void()> handler)
{
    if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [handler = std::move(handler)] {
                         char byte;
                         // The byte is taken out first, else the socket would stay readable and
                         // the notifier would fire again.
                         [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
                         handler();
                     });
    // Installed last, when the sockets exist for onSignal to write to.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

TBusyCursor::TBusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
