#include "platform/Dialogs.h"

TFileDialog::TFileDialog(TFileDialogRequest::Kind kind, TInteraction &ui, QObject *owner)
    : QObject(owner), m_kind(kind), m_ui(ui)
{
}

bool TFileDialog::Execute()
{
    const std::optional<TFileDialogAnswer> answer =
        m_ui.ExecuteFileDialog({m_kind, Filter, FilterIndex, FileName});
    if (!answer)
        return false;
    FileName = answer->FileName;
    FilterIndex = answer->FilterIndex;
    return true;
}
