#pragma once

#include <QList>
#include <QObject>
#include <QString>

class TWindowRegistry;

struct TWindowInfo
{
    QString Wnd; // the window's handle
};

// The visible top-level windows of the program's copies, the most recently
// active first, each with its title.
class TWindowsList : public QObject
{
    Q_OBJECT
public:
    TWindowsList(TWindowRegistry &registry, QObject *owner);

    struct TItem
    {
        QString Title;
        TWindowInfo Object;
    };
    QList<TItem> TheWindowsList;
    // When false, windows with an empty title are not listed.
    bool AcceptEmptyNames = false;

    void RefreshList();
    QString HandleAt(int index) const { return TheWindowsList.value(index).Object.Wnd; }

private:
    TWindowRegistry &m_registry;
};
