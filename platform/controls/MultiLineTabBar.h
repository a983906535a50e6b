#pragma once

#include <QRect>
#include <QStringList>
#include <QWidget>

class QStyleOptionTab;

// Where tabs of the given widths go on a bar `barWidth` wide, in rows of
// `rowHeight`: each tab follows the one before on its row while it fits,
// else it begins the next row; a tab wider than the bar is cut to the bar's
// width. The rows stand in order from the top, except that the row holding
// tab `current` is the bottom one, next to the page (the others keep their
// order above it).
QList<QRect> TabRows(const QList<int> &widths, int rowHeight, int barWidth, int current = -1);

// What a tab shows: its caption, the tooltip that the pointer resting on it
// shows (as plain text), and whether it bears the mark of unsaved changes.
struct TTab
{
    QString Caption;
    QString ToolTip;
    bool Changed = false;
};

// A tab bar whose tabs wrap onto as many rows as the width needs; no
// scrolling. Captions show as they stand ("&" marks no mnemonic), elided in
// the middle when wider than the bar; beside each caption is room for the
// mark that a changed tab shows. With the focus, Left and Right choose the
// previous and next tab, Home and End the first and last, and the current
// tab is drawn with a focus frame. A click takes no focus: a left click on
// a tab tells of it (TabClicked), whose page then takes the keyboard.
class TMultiLineTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit TMultiLineTabBar(QWidget *parent = nullptr);

    void SetTabs(const QList<TTab> &tabs, int current);
    int Count() const { return int(m_tabs.size()); }
    QString Caption(int index) const { return m_tabs.value(index).Caption; }
    QString ToolTip(int index) const { return m_tabs.value(index).ToolTip; }
    bool Changed(int index) const { return m_tabs.value(index).Changed; }
    int Current() const { return m_current; }
    int TabAt(const QPoint &pos) const;
    QRect TabRect(int index) const { return m_rects.value(index); }
    // Where the mark of a changed tab goes.
    QRect MarkRect(int index) const;
    // The height the bar needs at `width`.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

signals:
    void TabClicked(int index);
    // A tab chosen with the keyboard.
    void TabChosen(int index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QRect> layoutTabs(int width) const;
    QSize tabSize(const QString &caption) const;
    QSize markSize() const;
    void initTabOption(QStyleOptionTab &option, int index) const;

    QList<TTab> m_tabs;
    int m_current = -1;
    QList<QRect> m_rects;
};

class QAccessibleInterface;
// The accessibility factory for the tab bar: a page-tab list whose children
// are the tabs, each with its caption, its tooltip and whether it is changed
// as its description, and whether it is the selected one.
QAccessibleInterface *AccessibleTabBar(const QString &className, QObject *object);
