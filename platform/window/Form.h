#pragma once

#include "platform/dialogs/Interaction.h"
#include "platform/window/FrameExtents.h"

#include <QMainWindow>

class Exception;

// Shows `hint` when the pointer rests on `control`, and gives it to
// assistive technology as the control's name, or as its description when
// the control has a caption, which names it.
void SetHint(QWidget *control, const QString &hint);

// A top-level window whose size and place are its outer ones, frame and
// menu bar included, and which shows its messages through the interaction.
class TForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm(TInteraction &ui, QWidget *parent = nullptr);

    int Width() const { return OuterRect(this).width(); }
    int Height() const { return OuterRect(this).height(); }
    int Left() const { return frameGeometry().x(); }
    int Top() const { return frameGeometry().y(); }
    void SetWidth(int width);
    void SetHeight(int height);
    void SetLeft(int left);
    void SetTop(int top);

    TInteraction &Ui() const { return m_ui; }

    // Puts the window's open dialogs and the boxes open over it back above
    // it, the last box opened on top and with the keyboard: for after the
    // window was raised.
    void RaiseOpenBoxes();

    // A plain message box: no icon, one OK button, the application's title.
    // One that came up unasked (work from another copy of the program) is
    // not closed by typing under way as it appears.
    void ShowMessage(const QString &text, bool unasked = false);
    // A box with an icon by type; mtInformation is captioned "Information".
    // The first button is the default; with Yes and No, Escape answers No.
    TModalResult MessageDlg(const QString &text, TMsgDlgType type,
                            const QList<TMsgDlgBtn> &buttons);
    // The same box, showing `text` as it changes while the box is open; not
    // answered by typing under way as it appears when it came up `unasked`.
    TModalResult MessageDlg(const TBoxText &text, TMsgDlgType type,
                            const QList<TMsgDlgBtn> &buttons, bool unasked = false);
    // A question of ours of which one answer throws text away: Yes and No
    // in an information box, `keeps` (the answer that keeps the text) the
    // default, Escape answering No. Unless a command of the user's asks it
    // (not `unasked`), it opens only once the user's typing has paused.
    TModalResult AskKeepingText(const QString &text, TMsgDlgBtn keeps, bool unasked = true);
    // The same question, unasked, with `buttons` in a box of `type`, Escape
    // and closing the box answering `escape`, which need not be a button.
    TModalResult AskKeepingText(const QString &text, TMsgDlgBtn keeps, TMsgDlgType type,
                                const QList<TMsgDlgBtn> &buttons, TMsgDlgBtn escape);
    // A box of ours that comes up unasked, maybe while the user types (a
    // file that another program deleted, unsaved text that cannot be kept
    // for recovery): an information box with OK, not closed by the keys of
    // typing under way as it appears.
    void Tell(const QString &text);
    // The standard error box: the error's message, an error icon, OK. The
    // error of work that came up unasked is not closed by typing under way.
    void ShowException(const Exception &error, bool unasked = false);

    // Runs a command, showing an error it raises in the error box: the
    // command ends there and the window goes on. The program is busy
    // meanwhile, prompts and error box included. `unasked` is for work that
    // no command of the user's started (a file read again after another
    // program changed it).
    template <typename Command> void Run(Command command, bool unasked = false);

private:
    TInteraction &m_ui;
};

#include "platform/window/Application.h"
#include "platform/window/Exceptions.h"

template <typename Command> void TForm::Run(Command command, bool unasked)
{
    const TBusy busy;
    try {
        command();
    } catch (const EAbort &) {
    } catch (const Exception &error) {
        ShowException(error, unasked);
    }
}
