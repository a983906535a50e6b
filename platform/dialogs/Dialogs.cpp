#include "platform/dialogs/Dialogs.h"

#include "system/FileNames.h"

#include <QFile>

TFileDialog::TFileDialog(TFileDialogRequest::Kind kind, TInteraction &ui, QObject *owner)
    : QObject(owner), m_kind(kind), m_ui(ui)
{
}

namespace {

// A name as Qt's own dialog shows it and gives it back: U+FFFD for the bytes
// that are not UTF-8.
QString shownInDialog(const QString &name)
{
    return QFile::decodeName(EncodeFileName(name));
}

} // namespace

bool TFileDialog::Execute()
{
    const QString proposed = ExtractFileName(FileName);
    const std::optional<TFileDialogAnswer> answer =
        m_ui.ExecuteFileDialog({m_kind, Filter, FilterIndex, FileName});
    if (!answer)
        return false;
    const QString chosen = ExtractFileName(answer->FileName);
    if (!proposed.isEmpty() && chosen != proposed && chosen == shownInDialog(proposed)) {
        // The name proposed, accepted as it was shown: the name's own bytes,
        // not a look-alike that the folder may also hold.
        FileName = ExpandFileName(answer->FileName.chopped(chosen.size()) + proposed);
    } else {
        // Qt's own dialog gives U+FFFD for the bytes of a name that are not
        // UTF-8; the file it showed is found again by its name. ".." after a
        // link goes up from the link's target.
        FileName = ExpandFileName(RecoverFileName(answer->FileName));
    }
    FilterIndex = answer->FilterIndex;
    return true;
}
