#include "platform/Form.h"

#include "platform/Application.h"

void SetHint(QWidget *control, const QString &hint)
{
    control->setToolTip(hint);
    control->setAccessibleName(hint);
}

TForm::TForm(TInteraction &ui, QWidget *parent) : QMainWindow(parent), m_ui(ui) {}

void TForm::SetWidth(int width)
{
    const int frame = frameGeometry().width() - geometry().width();
    resize(qMax(0, width - frame), geometry().height());
}

void TForm::SetHeight(int height)
{
    const int frame = frameGeometry().height() - geometry().height();
    resize(geometry().width(), qMax(0, height - frame));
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

} // namespace

TModalResult TForm::MessageDlg(const QString &text, TMsgDlgType type,
                               const QList<TMsgDlgBtn> &buttons)
{
    TMessageBox box{captionOf(type),       text, type, buttons, buttons.value(0, mbOK),
                    buttons.value(0, mbOK)};
    if (buttons.contains(mbCancel))
        box.Escape = mbCancel;
    else if (buttons.contains(mbNo))
        box.Escape = mbNo;
    return m_ui.ShowMessageBox(box);
}

void TForm::ShowException(const Exception &error)
{
    m_ui.ShowMessageBox({ApplicationTitle(), error.Message(), mtError, {mbOK}, mbOK, mbOK});
}
