/*
 * Gives a window its outer-bounds setters and its message boxes. The setters go through the
 * TOuterBounds kept for the window; the boxes are filled in here as a TMessageBox and handed to
 * the TInteraction given at construction, whose answer MessageDlg returns.
 */
#include "platform/Form.h"

#include "platform/Application.h"
#include "platform/OuterBounds.h"

void SetHint(QWidget *control, const QString &hint)
{
    control->setToolTip(hint);
    control->setAccessibleName(hint);
}

TForm::TForm(TInteraction &ui, QWidget *parent) : QMainWindow(parent), m_ui(ui) {}

namespace {

// Changes the outer bounds that `window` keeps.
template <typename Change> void changeBounds(QWidget *window, Change change)
{
    // The whole rectangle is read, changed and put back, so what a setter does not name stays as
    // it was.
    TOuterBounds &bounds = TOuterBounds::Of(window);
    QRect outer = bounds.Bounds();
    change(outer);
    bounds.SetBounds(outer);
}

} // namespace

void TForm::SetWidth(int width)
{
    changeBounds(this, [width](QRect &outer) { outer.setWidth(width); });
}

void TForm::SetHeight(int height)
{
    changeBounds(this, [height](QRect &outer) { outer.setHeight(height); });
}

void TForm::SetLeft(int left)
{
    // moveLeft keeps the width, where setLeft would keep the right edge: a window at 100 that is
    // 600 wide is still 600 wide at 50, not 650.
    changeBounds(this, [left](QRect &outer) { outer.moveLeft(left); });
}

void TForm::SetTop(int top)
{
    changeBounds(this, [top](QRect &outer) { outer.moveTop(top); });
}

void TForm::ShowMessage(const QString &text)
{
    m_ui.ShowMessageBox({ApplicationTitle(), text, mtCustom, {mbOK}, mbOK, mbOK});
}

namespace {

QString captionOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    return ApplicationTitle();
}

TMessageBox dialogBox(const QString &text, TMsgDlgType type, const QList<TMsgDlgBtn> &buttons)
{
    TMessageBox box{captionOf(type),       text, type, buttons, buttons.value(0, mbOK),
                    buttons.value(0, mbOK)};
    // Both button fields start as the first button. Yes, No, Cancel then gives Cancel for Escape;
    // Yes, No gives No; OK alone stays OK.
    if (buttons.contains(mbCancel))
        box.Escape = mbCancel;
    else if (buttons.contains(mbNo))
        box.Escape = mbNo;
    return box;
}

} // namespace

TModalResult TForm::MessageDlg(const QString &text, TMsgDlgType type,
                               const QList<TMsgDlgBtn> &buttons)
{
    return m_ui.ShowMessageBox(dialogBox(text, type, buttons));
}

TModalResult TForm::MessageDlg(const TBoxText &text, TMsgDlgType type,
                               const QList<TMsgDlgBtn> &buttons)
{
    TMessageBox box = dialogBox(text.Text(), type, buttons);
    // The box gets only the address of the caller's text, so it must not be used after this call
    // returns.
    box.LiveText = &text;
    return m_ui.ShowMessageBox(box);
}

void TForm::ShowException(const Exception &error)
{
    m_ui.ShowMessageBox({ApplicationTitle(), error.Message(), mtError, {mbOK}, mbOK, mbOK});
}
