#pragma once

#include "platform/dialogs/Interaction.h"
#include "platform/dialogs/TypingGuard.h"

class QMessageBox;
class QWidget;

// The real interaction: Qt's message boxes and file dialogs.
class TQtInteraction : public TInteraction
{
public:
    // `clock` times the keys, for the boxes that wait for typing to pause
    // (a monotonic clock by default).
    explicit TQtInteraction(TTypingGuard::TClock clock = {}) : m_typing(std::move(clock)) {}

    // Dialogs are centred over `window` once it is set.
    void SetWindow(QWidget *window) { m_window = window; }

    TModalResult ShowMessageBox(const TMessageBox &box) override;
    void CloseInformationBoxes() override;
    std::optional<TFileDialogAnswer> ExecuteFileDialog(const TFileDialogRequest &request) override;
    bool ExecutePrintDialog(QPrinter &printer) override;
    QSize ScreenSize() override;

private:
    QWidget *m_window = nullptr;
    QList<QMessageBox *> m_informationBoxes; // open ones
    int m_informationClosings = 0;           // CloseInformationBoxes calls
    TTypingGuard m_typing;
};

// Qt's name filters for a filter of "Description|patterns" pairs. "*.*"
// becomes "*", so that names without a dot are listed as well.
QStringList QtNameFilters(const QString &filter);
