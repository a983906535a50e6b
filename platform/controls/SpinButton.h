#pragma once

#include <QWidget>

class QToolButton;

// An up arrow over a down arrow. Holding an arrow repeats its event, first
// after 400 ms, then every 100 ms. With the focus, the Up and Down keys are
// the arrows (repeating as the keyboard repeats) and a focus frame shows.
class TSpinButton : public QWidget
{
    Q_OBJECT
public:
    explicit TSpinButton(QWidget *parent = nullptr);

    QToolButton *UpButton() const { return m_up; }
    QToolButton *DownButton() const { return m_down; }

signals:
    void OnUpClick(QObject *sender);
    void OnDownClick(QObject *sender);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *m_up;
    QToolButton *m_down;
};
