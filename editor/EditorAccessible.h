#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The accessibility factory for the editor: while no assistive technology
// is active, a plain accessible object, so that an edit does not cost time
// in proportion to the document's size.
QAccessibleInterface *AccessiblePlainEditor(const QString &className, QObject *object);
