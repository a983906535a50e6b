/*
 * Maps box buttons to modal results and announces live text changes.
 */
#include "platform/dialogs/Interaction.h"

TModalResult ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    }
    return mrNone;
}

void TBoxText::SetText(const QString &text)
{
    if (text == m_text)
        return;
    // Stored before the signal, so a slot calling Text() gets the new text.
    m_text = text;
    emit Changed(text);
}
