#include "platform/Dialogs.h"

#include "platform/FileNames.h"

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
    // Qt's own dialog gives U+FFFD for the bytes of a name that are not
    // UTF-8; the file it showed is found again by its name. ".." after a
    // link goes up from the link's target.
    FileName = ExpandFileName(RecoverFileName(answer->FileName));
    FilterIndex = answer->FilterIndex;
    return true;
}
