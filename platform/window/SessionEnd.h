#pragma once

#include <QObject>

#include <functional>

class QWidget;

// The desktop session is about to end, and the user may be asked about what
// would be lost.
class TSessionEnd
{
public:
    virtual ~TSessionEnd() = default;
    // Whether the user may be asked now; when not, nothing may be shown.
    virtual bool AllowsInteraction() = 0;
    // Keeps the session from ending.
    virtual void Cancel() = 0;
};

// The desktop session's end, as the session manager tells it, handed to a
// window while it lives.
class TSessionWatch : public QObject
{
    Q_OBJECT
public:
    struct THandlers
    {
        // The session is about to end (the session manager's "save yourself").
        std::function<void(TSessionEnd &session)> SessionEnding;
        // The session has ended (the session manager's "die").
        std::function<void()> SessionEnded;
    };

    TSessionWatch(QWidget *window, THandlers handlers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    THandlers m_handlers;
};
