/*
 * Gives a TRichEdit a plain editable-text interface; other objects, and active assistive
 * technology, get null, leaving Qt's other factories.
 */
#include "editor/EditorAccessible.h"

#include "editor/RichEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>

QAccessibleInterface *AccessiblePlainEditor(const QString &, QObject *object)
{
    auto *editor = qobject_cast<TRichEdit *>(object);
    if (!editor || QAccessible::isActive())
        return nullptr;
    return new QAccessibleWidget(editor, QAccessible::EditableText);
}
