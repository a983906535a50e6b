/*
 * Fills a snapshot of the registry's windows, in registry order, each time RefreshList runs.
 */
#include "widgets/WindowsList.h"

#include "services/WindowRegistry.h"

TWindowsList::TWindowsList(TWindowRegistry &registry, QObject *owner)
    : QObject(owner), m_registry(registry)
{
}

void TWindowsList::RefreshList()
{
    // Without this, a second refresh would append to the old rows.
    TheWindowsList.clear();
    for (const TWindowRegistry::TEntry &entry : m_registry.Windows()) {
        if ((!entry.State.Title.isEmpty() || AcceptEmptyNames) && entry.State.Visible)
            TheWindowsList.append({entry.State.Title, {entry.Handle}});
    }
}
