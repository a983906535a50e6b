#pragma once

#include "platform/dialogs/Interaction.h"

#include <QStringList>

#include <deque>
#include <functional>

// The tests' interaction: answers prompts and file dialogs from a script and
// records everything that was shown. A box with only an OK button needs no
// script; any other box or dialog that finds the script empty fails the test
// at once, with what it showed.
class ScriptedUi : public TInteraction
{
public:
    using BoxAnswer = std::function<TModalResult(const TMessageBox &)>;
    using FileAnswer = std::function<std::optional<TFileDialogAnswer>(const TFileDialogRequest &)>;

    QSize Screen{1024, 768};
    QList<TMessageBox> Shown;
    QList<TFileDialogRequest> FileDialogs;
    // Runs while each box is up, before it is answered: for what happens
    // meanwhile, such as a hand-off, also while a box with only OK waits.
    std::function<void(const TMessageBox &)> WhileShown;
    // When set, answer every box and file dialog that finds the script
    // empty, in place of recording it as unexpected.
    BoxAnswer OtherBoxes;
    FileAnswer OtherFileDialogs;

    void Answer(TModalResult result);
    void AnswerWith(BoxAnswer answer) { m_boxAnswers.push_back(std::move(answer)); }
    void ChooseFile(const QString &path, int filterIndex = 1);
    void CancelFileDialog();
    void AnswerFileDialogWith(FileAnswer answer) { m_fileAnswers.push_back(std::move(answer)); }
    // The print dialog's answer: confirm with the printer as `configure`
    // leaves it, or cancel when it is empty.
    void AnswerPrintDialogWith(std::function<void(QPrinter &)> configure);
    int PrintDialogs = 0;

    // The texts of the boxes shown, in order.
    QStringList Texts() const;
    bool ScriptUsedUp() const
    {
        return m_boxAnswers.empty() && m_fileAnswers.empty() && m_printAnswers.empty();
    }

    TModalResult ShowMessageBox(const TMessageBox &box) override;
    void CloseInformationBoxes() override;
    std::optional<TFileDialogAnswer> ExecuteFileDialog(const TFileDialogRequest &request) override;
    bool ExecutePrintDialog(QPrinter &printer) override;
    QSize ScreenSize() override { return Screen; }

private:
    std::deque<BoxAnswer> m_boxAnswers;
    std::deque<FileAnswer> m_fileAnswers;
    std::deque<std::function<void(QPrinter &)>> m_printAnswers;
};
