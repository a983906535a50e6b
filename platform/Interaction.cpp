/*
 * Gives each message-box button its modal result, and mrNone for any other value.
 */
#include "platform/Interaction.h"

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
