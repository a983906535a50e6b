#pragma once

#include <QString>

#include <functional>

// The application's title: the program file's name, its first letter in
// upper case and the others in lower case ("Tovik" for "tovik"). Plain
// message boxes and error boxes bear it as their caption.
QString ApplicationTitle();

class QObject;

// While one lives, the program is busy: a command runs, or an event handler
// that can run an event loop of its own (a drag). A request to end the
// program must not close the window under it.
class TBusy
{
public:
    TBusy();
    ~TBusy();
    TBusy(const TBusy &) = delete;
    TBusy &operator=(const TBusy &) = delete;
};

// Runs `action` once the program is not busy: at once when it is not, else
// from the event loop after the last TBusy has ended. It does not run when
// `context` is gone by then.
void WhenIdle(QObject *context, std::function<void()> action);

// Shows the busy cursor over the application for as long as it lives: for
// work that can take long enough to be noticed (reading, saving, Replace All).
class TBusyCursor
{
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};
