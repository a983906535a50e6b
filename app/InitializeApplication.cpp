#include "app/InitializeApplication.h"

#include "editor/EditorAccessible.h"
#include "platform/controls/MultiLineTabBar.h"

#include <QAccessible>

void InitializeApplication()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(AccessiblePlainEditor);
    QAccessible::installFactory(AccessibleTabBar);
}
