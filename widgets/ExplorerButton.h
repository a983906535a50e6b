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
    // A picture of two equal images side by side, made by `picture` from the
    // button's palette when the button is first shown, and again whenever
    // the palette changes.
    void SetGlyph(std::function<QPixmap(const QPalette &)> picture)
    {
        m_picture = std::move(picture);
    }

signals:
    void OnClick(QObject *sender);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_disable = false;
    void makeIcon();

    std::function<QPixmap(const QPalette &)> m_picture;
    bool m_iconMade = false;
};
