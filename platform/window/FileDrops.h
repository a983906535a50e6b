#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

// Files dropped on a window from other programs. While the window accepts
// drops, a drag that carries local files is taken anywhere on it (controls
// that do not take such a drag pass it on to the window), and `handler`
// gets the files once the drop has finished, so that a message box it shows
// does not hold up the program the files came from.
class TFileDrops : public QObject
{
public:
    using Handler = std::function<void(const QStringList &files)>;
    TFileDrops(QWidget *window, Handler handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    Handler m_handler;
};
