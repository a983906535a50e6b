/*
 * Filters one window's events so that a drag is accepted on entering only if DroppedFiles finds
 * something in it, and a drop passes that list to the handler.
 */
#include "platform/window/FileDrops.h"

#include "system/FileNames.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTimer>
#include <QWidget>

TFileDrops::TFileDrops(QWidget *window, Handler handler)
    : QObject(window), m_window(window), m_handler(std::move(handler))
{
    window->installEventFilter(this);
}

bool TFileDrops::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::DragEnter) {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        if (!DroppedFiles(enter->mimeData()).isEmpty())
            enter->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList files = DroppedFiles(drop->mimeData());
        if (!files.isEmpty()) {
            drop->acceptProposedAction();
            // The list is captured by value because the event is gone when the timer fires; should
            // this object be destroyed first, the call is dropped.
            QTimer::singleShot(0, this, [this, files] { m_handler(files); });
        }
        return true;
    }
    return false;
}
