#pragma once

#include <QRect>
#include <QStringList>
#include <QWidget>

// Where tabs of the given widths go on a bar `barWidth` wide, in rows of
// `rowHeight` from the top down: each tab follows the one before on its row
// while it fits, else it begins the next row; a tab wider than the bar is
// cut to the bar's width.
QList<QRect> TabRows(const QList<int> &widths, int rowHeight, int barWidth);

// A tab bar whose tabs wrap onto as many rows as the width needs; no
// scrolling. Captions show as they stand ("&" marks no mnemonic). With the
// focus, Left and Right choose the previous and next tab, Home and End the
// first and last, and the current tab is drawn with a focus frame.
class TMultiLineTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit TMultiLineTabBar(QWidget *parent = nullptr);

    void SetTabs(const QStringList &captions, int current);
    int Count() const { return int(m_captions.size()); }
    QString Caption(int index) const { return m_captions.value(index); }
    int Current() const { return m_current; }
    int TabAt(const QPoint &pos) const;
    QRect TabRect(int index) const { return m_rects.value(index); }
    // The height the bar needs at `width`.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

signals:
    void TabClicked(int index);
    // A tab chosen with the keyboard.
    void TabChosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QRect> layoutTabs(int width) const;
    QSize tabSize(const QString &caption) const;

    QStringList m_captions;
    int m_current = -1;
    QList<QRect> m_rects;
};

class QAccessibleInterface;
// The accessibility factory for the tab bar: a page-tab list whose children
// are the tabs, each with its caption and whether it is the selected one.
QAccessibleInterface *AccessibleTabBar(const QString &className, QObject *object);
