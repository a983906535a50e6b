#pragma once

#include <QCheckBox>

// A check box with its caption left of the box. OnClick runs whenever the
// state changes: by the user, or by the program setting the other value.
class TCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TCheckBox(const QString &caption, QWidget *parent = nullptr);

    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }

signals:
    void OnClick(QObject *sender);
};
