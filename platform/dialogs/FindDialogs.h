#pragma once

#include <QDialog>
#include <QFlags>

class QLineEdit;
class QPushButton;

enum TFindOption
{
    frReplaceAll = 1
};
using TFindOptions = QFlags<TFindOption>;

// The modeless find dialog. Its match and direction controls show what the
// search does (match case, anywhere in a line, downwards) and are disabled.
class TFindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TFindDialog(QWidget *owner);

    // Opens the dialog, or brings it to the front; returns at once.
    void Execute();
    void setVisible(bool visible) override;
    // Asks the dialog to close if it is open.
    void CloseDialog() { close(); }
    // Its outer place on the screen; set while open, the dialog moves at
    // once without being activated.
    int Top() const { return frameGeometry().y(); }
    int Left() const { return frameGeometry().x(); }
    void SetTop(int top) { move(Left(), top); }
    void SetLeft(int left) { move(left, Top()); }
    QString FindText() const;
    QLineEdit *FindEdit() const { return m_find; }
    QPushButton *FindNextButton() const { return m_findNext; }

signals:
    void OnFind(QObject *sender);

protected:
    TFindDialog(QWidget *owner, bool withReplace);

    QLineEdit *m_find;
    QPushButton *m_findNext;
    QLineEdit *m_replace = nullptr;
    QPushButton *m_replaceOne = nullptr;
    QPushButton *m_replaceAll = nullptr;
};

// The modeless replace dialog, with a replace text and the Replace and
// Replace All buttons.
class TReplaceDialog : public TFindDialog
{
    Q_OBJECT
public:
    explicit TReplaceDialog(QWidget *owner);

    QString ReplaceText() const;
    TFindOptions Options() const { return m_options; }
    QLineEdit *ReplaceEdit() const { return m_replace; }
    QPushButton *ReplaceButton() const { return m_replaceOne; }
    QPushButton *ReplaceAllButton() const { return m_replaceAll; }

signals:
    void OnReplace(QObject *sender);

private:
    TFindOptions m_options;
};
