#include "platform/Application.h"

#include "platform/RichEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFileInfo>

QString ApplicationTitle()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.left(1).toUpper() + name.mid(1).toLower();
}

namespace {

QAccessibleInterface *plainEditorAccessible(const QString &, QObject *object)
{
    auto *editor = qobject_cast<TRichEdit *>(object);
    if (!editor || QAccessible::isActive())
        return nullptr;
    return new QAccessibleWidget(editor, QAccessible::EditableText);
}

} // namespace

void InitializeApplication()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(plainEditorAccessible);
}
