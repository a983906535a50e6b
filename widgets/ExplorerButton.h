#pragma once

#include <QToolButton>

#include <functional>

// A flat picture button that is enabled only while the mouse pointer is
// over it (never while Disable is set). Its picture holds two images side
// by side: the first drawn while enabled, the second while disabled.
class TExplorerButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TExplorerButton(QWidget *parent = nullptr);

    bool Disable() const { return m_disable; }
    void SetDisable(bool disable) { m_disable = disable; }
    // A picture of two equal images side by side, made by `picture` when
    // the button is first shown.
    void SetGlyph(std::function<QPixmap()> picture) { m_picture = std::move(picture); }

signals:
    void OnClick(QObject *sender);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool m_disable = false;
    std::function<QPixmap()> m_picture;
};
