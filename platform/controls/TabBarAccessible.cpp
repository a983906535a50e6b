// What assistive technology sees of the tab bar.
#include "platform/controls/MultiLineTabBar.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace {

// One tab: no object of its own, its caption and state read from the bar.
class TTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TTabAccessible(TMultiLineTabBar *bar, int index) : m_bar(bar), m_index(index) {}

    // The index may outlive its tab: with index 3, a bar cut down to 3 tabs makes this invalid,
    // and a fourth tab makes it valid again.
    bool isValid() const override { return m_bar && m_index < m_bar->Count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_bar ? QAccessible::queryAccessibleInterface(m_bar) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    // The caption is the name; the description says whether the document
    // has unsaved changes, and gives the tooltip (its full path).
    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        if (type == QAccessible::Name)
            return m_bar->Caption(m_index);
        if (type != QAccessible::Description)
            return {};
        // A changed tab with a tooltip reads "changed, " and then the tooltip; an empty part
        // leaves no stray comma.
        QStringList parts;
        if (m_bar->Changed(m_index))
            parts.append(QCoreApplication::translate("TMultiLineTabBar", "changed"));
        if (!m_bar->ToolTip(m_index).isEmpty())
            parts.append(m_bar->ToolTip(m_index));
        return parts.join(QStringLiteral(", "));
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = m_bar->TabRect(m_index);
        // TabRect is in the bar's coordinates, while assistive technology expects screen
        // coordinates.
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = m_index == m_bar->Current();
        // The keyboard focus belongs to the bar as a whole, so the current tab stands for it while
        // the bar has it.
        state.focused = state.selected && m_bar->hasFocus();
        state.invisible = !m_bar->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The result is a void pointer, so the cast must come first: the action base lies at
        // another address in this object than the first base.
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    // Pressing a tab does what a click on it does.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // Emitting the bar's own signal takes the route of a mouse click, so whoever is connected
        // to TabClicked selects the page.
        if (name == pressAction() && isValid())
            emit m_bar->TabClicked(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Becomes null when the bar is destroyed, which the methods here check before using it.
    QPointer<TMultiLineTabBar> m_bar;
    // A position, not a fixed tab: after the bar's tabs are replaced, the same object describes
    // whichever tab now stands there.
    int m_index;
};

// Creates the tab interfaces on demand and keeps their ids by index, so that repeated queries for
// a tab get the same object.
class TTabBarAccessible : public QAccessibleWidget
{
public:
    explicit TTabBarAccessible(TMultiLineTabBar *bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
    }
    ~TTabBarAccessible() override
    {
        // The tabs have no QObject whose end would drop them from Qt's accessibility cache, so
        // they are deleted here by id.
        for (const QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->Count(); }
    QAccessibleInterface *child(int index) const override
    {
        // Also catches -1, such as the current index of a bar with no tab selected.
        if (index < 0 || index >= bar()->Count())
            return nullptr;
        // A missing entry gives 0, which is no valid id, so the tab is then created.
        if (const QAccessible::Id id = m_tabs.value(index))
            return QAccessible::accessibleInterface(id);
        auto *tab = new TTabAccessible(bar(), index);
        // Registering hands the interface to Qt's cache, which owns it from then on; only the id
        // is kept here.
        m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
            // Entries stay in the hash when the bar loses tabs, so an index past the present count
            // is reported as no child.
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < bar()->Count() ? it.key() : -1;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return child(bar()->TabAt(bar()->mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface *focusChild() const override
    {
        return bar()->hasFocus() ? child(bar()->Current()) : nullptr;
    }

private:
    // The cast holds because the constructor accepts no other kind of object.
    TMultiLineTabBar *bar() const { return static_cast<TMultiLineTabBar *>(object()); }
    // Mutable because child(), which is const, fills it.
    mutable QHash<int, QAccessible::Id> m_tabs;
};

} // namespace

QAccessibleInterface *AccessibleTabBar(const QString &, QObject *object)
{
    // The object's type decides, not the class name; null for other objects lets Qt go on to its
    // other factories.
    auto *bar = qobject_cast<TMultiLineTabBar *>(object);
    return bar ? new TTabBarAccessible(bar) : nullptr;
}
