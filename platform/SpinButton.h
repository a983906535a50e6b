#pragma once

#include <QWidget>

class QToolButton;

// An up arrow over a down arrow. Holding an arrow repeats its event, first
// after 400 ms, then every 100 ms.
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

private:
    QToolButton *m_up;
    QToolButton *m_down;
};
