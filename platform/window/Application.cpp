/*
 * Counts the living TBusy objects in busyDepth and queues what WhenIdle is given while that count
 * is above zero. When the last one ends, a zero timer lets runIdleActions empty the queue, oldest
 * first. The wait cursor is scoped in the same way but leaves the count alone.
 */
#include "platform/window/Application.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <vector>

QString ApplicationTitle()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.left(1).toUpper() + name.mid(1).toLower();
}

namespace {

int busyDepth = 0;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> idleActions;

void runIdleActions()
{
    while (busyDepth == 0 && !idleActions.empty()) {
        // The entry leaves the queue before it runs, as the action may open an event loop in which
        // this function runs again or WhenIdle appends.
        auto [context, action] = std::move(idleActions.front());
        idleActions.erase(idleActions.begin());
        if (context)
            action();
    }
}

} // namespace

TBusy::TBusy()
{
    ++busyDepth;
}

// The waiting actions run from the event loop, not from inside the stack of
// whatever was busy.
TBusy::~TBusy()
{
    if (--busyDepth == 0 && !idleActions.empty())
        QTimer::singleShot(0, qApp, runIdleActions);
}

void WhenIdle(QObject *context, std::function<void()> action)
{
    if (busyDepth == 0) {
        action();
        return;
    }
    idleActions.emplace_back(context, std::move(action));
}

TBusyCursor::TBusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
