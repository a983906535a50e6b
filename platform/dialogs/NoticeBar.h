#pragma once

#include "platform/dialogs/Interaction.h"

#include <QFrame>
#include <QList>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QPushButton;
class TWrappedText;

// A notice inside a page, above the control it is about, as KTextEditor's
// and gedit's message bars: a text and its answers as buttons. It is not
// modal and never takes the keyboard: typing goes on into the control, no
// key typed there answers it, and it stays until a button answers it. A
// click on a button answers without moving the keyboard. From the keyboard
// the buttons come just before the control in the tab order (Shift+Tab
// from the control reaches the last one), the one reached answers to
// Space, Return and Enter, each answers with Alt and its underlined letter
// while the page shows, and Escape on them goes back to the control
// without answering.
class TNoticeBar : public QFrame
{
    Q_OBJECT
public:
    // Placed in the box layout of `control`'s parent, just above it, and
    // hidden until shown.
    explicit TNoticeBar(QWidget *control);

    // Shows `text` and one button for each of `answers` ("&" before a
    // letter underlines it), in place of what the bar showed before, with
    // the icon of `type` (mtWarning, mtError or mtInformation).
    void Show(const QString &text, const QStringList &answers, TMsgDlgType type = mtInformation);
    // Hides the bar, answering nothing.
    void Dismiss();
    bool IsOpen() const { return !isHidden(); }
    QString Text() const;
    QStringList Answers() const { return m_answers; }
    QPushButton *Button(int index) const { return m_buttons.value(index); }
    // Where the text is shown.
    const QWidget *TextArea() const;

signals:
    // The button at `index` of the answers was pressed; the bar is hidden.
    void Answered(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void answer(int index);
    void giveBackTheKeyboard();

    QWidget *m_control;
    QLabel *m_icon;
    TWrappedText *m_text;
    QHBoxLayout *m_row;
    QStringList m_answers;
    QList<QPushButton *> m_buttons;
};
