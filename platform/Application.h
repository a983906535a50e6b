#pragma once

#include <QString>

#include <functional>

// The application's title: the program file's name, its first letter in
// upper case and the others in lower case ("Tovik" for "tovik"). Plain
// message boxes and error boxes bear it as their caption.
QString ApplicationTitle();

// Prepares the application before its first window is created: editors get
// a plain accessible object while no assistive technology is active, so an
// edit does not cost time in proportion to the document's size, and the tab
// bar shows assistive technology its tabs.
void InitializeApplication();

class QObject;

// Runs `handler` from the event loop when the process receives SIGTERM or
// SIGHUP, so that ending from outside closes the window as its close box
// does.
void OnTerminationSignal(QObject *context, std::function<void()> handler);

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
