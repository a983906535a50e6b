#pragma once

#include <QRect>
#include <QStringList>
#include <QWidget>

// A tab bar whose tabs wrap onto as many rows as the width needs, in order
// from the top row down; no scrolling.
class TMultiLineTabBar : public QWidget
{
    Q_OBJECT
public:
    explicit TMultiLineTabBar(QWidget *parent = nullptr);

    void SetTabs(const QStringList &captions, int current);
    int TabAt(const QPoint &pos) const;
    // The height the bar needs at `width`.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

signals:
    void TabClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QRect> layoutTabs(int width) const;
    int tabHeight() const;
    QSize tabSize(const QString &caption) const;

    QStringList m_captions;
    int m_current = -1;
    QList<QRect> m_rects;
};
