#include "platform/window/Form.h"

#include "platform/window/Application.h"
#include "platform/window/OuterBounds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>

void SetHint(QWidget *control, const QString &hint)
{
    control->setToolTip(hint);
    // A control with a caption of its own (a check box) is named by it.
    const auto *button = qobject_cast<QAbstractButton *>(control);
    if (button && !button->text().isEmpty())
        control->setAccessibleDescription(hint);
    else
        control->setAccessibleName(hint);
}

namespace {

// Keeps the control that had the keyboard before the menu bar took it. Qt's
// menu bar, when a menu's Alt key is pressed while the bar already holds
// the keyboard (after Escape from another menu), takes itself for that
// control and keeps the keyboard once the menus are left: the keys typed
// next reach nothing.
class TMenuBarFocus : public QObject
{
public:
    explicit TMenuBarFocus(QMenuBar *bar) : QObject(bar), m_bar(bar)
    {
        bar->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (now == m_bar && old && old != m_bar && old->window() == m_bar->window())
                m_before = old;
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Shortcut && QApplication::focusWidget() == m_bar && m_before)
            m_before->setFocus(Qt::MenuBarFocusReason);
        return false;
    }

private:
    QMenuBar *m_bar;
    QPointer<QWidget> m_before;
};

} // namespace

TForm::TForm(TInteraction &ui, QWidget *parent) : QMainWindow(parent), m_ui(ui)
{
    new TMenuBarFocus(menuBar());
}

namespace {

// Changes the outer bounds that `window` keeps.
template <typename Change> void changeBounds(QWidget *window, Change change)
{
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
    changeBounds(this, [left](QRect &outer) { outer.moveLeft(left); });
}

void TForm::SetTop(int top)
{
    changeBounds(this, [top](QRect &outer) { outer.moveTop(top); });
}

// Without a window manager nothing else does: the raised window would hide
// its dialogs (find, replace) and the box that keeps the keyboard, and the
// keys typed answer a box unseen.
void TForm::RaiseOpenBoxes()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const QWidget *owner = widget->parentWidget();
        if (owner && owner->window() == this && widget->isVisible() && !widget->isModal())
            widget->raise();
    }
    QWidget *top = QApplication::activeModalWidget();
    if (!top)
        return;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != top && widget->isVisible() && widget->isModal())
            widget->raise();
    }
    top->raise();
    top->activateWindow();
}

void TForm::ShowMessage(const QString &text, bool unasked)
{
    TMessageBox box{ApplicationTitle(), text, mtCustom, {mbOK}, mbOK, mbOK};
    box.GuardsTyping = unasked;
    m_ui.ShowMessageBox(box);
}

namespace {

QString captionOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return TForm::tr("Warning");
    case mtError:
        return TForm::tr("Error");
    case mtInformation:
        return TForm::tr("Information");
    case mtConfirmation:
        return TForm::tr("Confirm");
    case mtCustom:
        break;
    }
    return ApplicationTitle();
}

TMessageBox dialogBox(const QString &text, TMsgDlgType type, const QList<TMsgDlgBtn> &buttons)
{
    TMessageBox box{captionOf(type),       text, type, buttons, buttons.value(0, mbOK),
                    buttons.value(0, mbOK)};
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
                               const QList<TMsgDlgBtn> &buttons, bool unasked)
{
    TMessageBox box = dialogBox(text.Text(), type, buttons);
    box.LiveText = &text;
    box.GuardsTyping = unasked;
    return m_ui.ShowMessageBox(box);
}

TModalResult TForm::AskKeepingText(const QString &text, TMsgDlgBtn keeps, bool unasked)
{
    if (unasked)
        return AskKeepingText(text, keeps, mtInformation, {mbYes, mbNo}, mbNo);
    TMessageBox box = dialogBox(text, mtInformation, {mbYes, mbNo});
    box.Default = keeps;
    return m_ui.ShowMessageBox(box);
}

TModalResult TForm::AskKeepingText(const QString &text, TMsgDlgBtn keeps, TMsgDlgType type,
                                   const QList<TMsgDlgBtn> &buttons, TMsgDlgBtn escape)
{
    TMessageBox box = dialogBox(text, type, buttons);
    box.Default = keeps;
    box.Escape = escape;
    box.GuardsTyping = true;
    return m_ui.ShowMessageBox(box);
}

void TForm::Tell(const QString &text)
{
    TMessageBox box = dialogBox(text, mtInformation, {mbOK});
    box.GuardsTyping = true;
    m_ui.ShowMessageBox(box);
}

void TForm::ShowException(const Exception &error, bool unasked)
{
    TMessageBox box{ApplicationTitle(), error.Message(), mtError, {mbOK}, mbOK, mbOK};
    box.GuardsTyping = unasked;
    m_ui.ShowMessageBox(box);
}
