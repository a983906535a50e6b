#include "support/ScriptedUi.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

// A box or dialog that the test did not script fails the test there and
// then, saying what it showed: answered as Escape, the test would go on and
// wait for what then never comes, until CTest's limit ends it silently.
[[noreturn]] void failAtOnce(const QString &what)
{
    QTest::qFail(qPrintable(QStringLiteral("unexpected ") + what), __FILE__, __LINE__);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

QString describe(const TMessageBox &box)
{
    return QStringLiteral("box \"%1\": %2").arg(box.Caption, box.Text);
}

} // namespace

void ScriptedUi::Answer(TModalResult result)
{
    AnswerWith([result](const TMessageBox &) { return result; });
}

void ScriptedUi::ChooseFile(const QString &path, int filterIndex)
{
    AnswerFileDialogWith([path, filterIndex](const TFileDialogRequest &) {
        return std::optional<TFileDialogAnswer>(TFileDialogAnswer{path, filterIndex});
    });
}

void ScriptedUi::CancelFileDialog()
{
    AnswerFileDialogWith(
        [](const TFileDialogRequest &) { return std::optional<TFileDialogAnswer>(); });
}

QStringList ScriptedUi::Texts() const
{
    QStringList texts;
    for (const TMessageBox &box : Shown)
        texts.append(box.Text);
    return texts;
}

TModalResult ScriptedUi::ShowMessageBox(const TMessageBox &box)
{
    const qsizetype index = Shown.size();
    Shown.append(box);
    if (WhileShown)
        WhileShown(box);
    // A box whose text changed while it was up is recorded as it was last.
    if (box.LiveText)
        Shown[index].Text = box.LiveText->Text();
    if (box.OnlyInforms())
        return mrOk;
    if (m_boxAnswers.empty() && OtherBoxes)
        return OtherBoxes(box);
    if (m_boxAnswers.empty())
        failAtOnce(describe(box));
    const BoxAnswer answer = std::move(m_boxAnswers.front());
    m_boxAnswers.pop_front();
    return answer(box);
}

std::optional<TFileDialogAnswer> ScriptedUi::ExecuteFileDialog(const TFileDialogRequest &request)
{
    FileDialogs.append(request);
    if (m_fileAnswers.empty() && OtherFileDialogs)
        return OtherFileDialogs(request);
    if (m_fileAnswers.empty())
        failAtOnce(request.DialogKind == TFileDialogRequest::Open ? QStringLiteral("Open dialog")
                                                                  : QStringLiteral("Save dialog"));
    const FileAnswer answer = std::move(m_fileAnswers.front());
    m_fileAnswers.pop_front();
    return answer(request);
}

void ScriptedUi::AnswerPrintDialogWith(std::function<void(QPrinter &)> configure)
{
    m_printAnswers.push_back(std::move(configure));
}

bool ScriptedUi::ExecutePrintDialog(QPrinter &printer)
{
    ++PrintDialogs;
    if (m_printAnswers.empty())
        failAtOnce(QStringLiteral("print dialog"));
    const auto configure = std::move(m_printAnswers.front());
    m_printAnswers.pop_front();
    if (!configure)
        return false;
    configure(printer);
    return true;
}

// The boxes here are answered as they are shown: none stays open to close.
void ScriptedUi::CloseInformationBoxes() {}
