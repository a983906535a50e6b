// A second copy of the real program started with a name: it hands the name
// over to the running window and ends. Also while a save prompt of Close,
// Close All or the exit waits for its answer: the prompt keeps the keyboard.
#include "sessions/Commands.h"

#include "support/Channel.h"

#include "persistence/SettingsFile.h"
#include "platform/controls/MenuItem.h"
#include "system/FileNames.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <exception>

namespace {

// A real box over the window in place of the scripted prompt while it
// waits: what brings the window forward meanwhile must leave the box with
// the keyboard, where the user sees it.
class TOpenBox
{
public:
    explicit TOpenBox(QWidget *window) : m_box(window)
    {
        m_box.setWindowModality(Qt::ApplicationModal);
        m_box.show();
        if (!QTest::qWaitForWindowActive(&m_box))
            RC_FAIL("the prompt's box never had the keyboard");
    }
    void RequireKeyboard() const
    {
        // The window system's answers to requests to activate.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        if (QGuiApplication::focusWindow() != m_box.windowHandle())
            RC_FAIL("the window came over the open prompt and took the keyboard");
    }

private:
    QDialog m_box;
};

// A name as the copy is given it, and the name of the session's it spells.
struct TSpelling
{
    QString Given;
    QString Name;
};

class TSecondCopy : public TStep
{
public:
    using When = TCopyStart;
    using enum TCopyStart;
    TSecondCopy(const TSpelling &spelling, When when, const TAnswers &answers)
        : m_when(when), m_spelling(spelling)
    {
        Answers = answers;
    }
    explicit TSecondCopy(const TSessionModel &model)
    {
        std::vector<TSpelling> spellings{
            {QStringLiteral("a.txt"), QStringLiteral("a.txt")},
            {QStringLiteral("./b.txt"), QStringLiteral("b.txt")},
            {QStringLiteral("sub/../c.txt"), QStringLiteral("c.txt")},
            {QStringLiteral("new1.txt"), QStringLiteral("new1.txt")},
            {QStringLiteral("sub/new3.txt"), QStringLiteral("sub/new3.txt")},
            {QStringLiteral("hard.txt"), QStringLiteral("hard.txt")},
            {QStringLiteral("./link.txt"), QStringLiteral("link.txt")}};
        m_spelling = *rc::gen::elementOf(spellings);
        // The prompts that wait in this state, or none.
        std::vector<When> whens{Idle};
        if (model.ActiveDoc() && model.ActiveDoc()->Changed)
            whens.push_back(AtClose);
        if (std::any_of(model.Docs.begin(), model.Docs.end(),
                        [](const TModelDocument &doc) { return doc.Changed; })) {
            whens.push_back(AtCloseAll);
            if (model.Files.Exists(m_spelling.Name))
                whens.push_back(AtExit);
        }
        m_when = *rc::gen::elementOf(whens);
        if (m_when != Idle)
            Answers = AnyAnswers(model);
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        const bool anyChanged = std::any_of(model.Docs.begin(), model.Docs.end(),
                                            [](const TModelDocument &doc) { return doc.Changed; });
        switch (m_when) {
        case Idle:
            return;
        case AtClose:
            Pre(model.ActiveDoc() != nullptr && model.ActiveDoc()->Changed);
            break;
        case AtCloseAll:
            Pre(anyChanged);
            break;
        case AtExit:
            // The copy runs itself: the file must be there for it to show.
            Pre(anyChanged && model.Files.Exists(m_spelling.Name));
            break;
        }
    }
    std::string Story() const override
    {
        const std::string copy = "start a second copy of the program in the session's directory "
                                 "with " +
                                 Quoted(m_spelling.Given) + " and wait until it has ended";
        switch (m_when) {
        case Idle:
            break;
        case AtClose:
            return "Close; while its save prompt waits, " + copy + ", then answer" +
                   Told(Answers, true, true);
        case AtCloseAll:
            return "Close All; while its first save prompt waits, " + copy + ", then answer" +
                   Told(Answers, true, true);
        case AtExit:
            return "Close the window (exit); while its first save prompt waits, start a second "
                   "copy of the program in the session's directory with " +
                   Quoted(m_spelling.Given) +
                   " (it shows a window of its own with the file), then answer" +
                   Told(Answers, true, true) +
                   "; end the second copy (kill -TERM), then start the program again";
        }
        return "From a shell, " + copy;
    }

protected:
    void Change(TSessionModel &model) const override
    {
        const QString &name = m_spelling.Name;
        switch (m_when) {
        case Idle:
            model.Open(name);
            break;
        case AtClose:
            closeWhileOpening(model);
            break;
        case AtCloseAll:
            // The file opens once the loop over the documents has ended.
            model.CloseAll(Answers, false);
            model.Open(name);
            break;
        case AtExit:
            // A window that is closing takes no file: the copy runs itself.
            model.CloseAll(Answers, true);
            break;
        }
    }
    void Do(const TSessionModel &before, TSession &session) const override
    {
        FormFixture &f = session.Fixture;
        if (m_when == Idle) {
            const std::unique_ptr<QProcess> copy = session.StartSecondCopy(m_spelling.Given);
            session.AwaitExit(*copy);
            requireHandedOver(*copy);
            QCoreApplication::processEvents();
            checkNotFound(before, session);
            return;
        }
        std::unique_ptr<QProcess> copy;
        // A check that fails while the box is up is told once the command
        // has returned, not thrown through the window's event handlers.
        std::exception_ptr failed;
        f.ui.WhileShown = [&](const TMessageBox &box) {
            if (copy || !box.Text.startsWith(QLatin1String("Save ")) ||
                !box.Buttons.contains(mbYes))
                return;
            try {
                const TOpenBox open(f.form.get());
                copy = session.StartSecondCopy(m_spelling.Given);
                if (m_when == AtExit)
                    awaitServing(session);
                else
                    session.AwaitExit(*copy);
                open.RequireKeyboard();
            } catch (...) {
                failed = std::current_exception();
            }
        };
        const auto restored = qScopeGuard([&] { f.ui.WhileShown = nullptr; });
        switch (m_when) {
        case Idle:
            break;
        case AtClose:
            f.form->Close1->trigger();
            break;
        case AtCloseAll:
            f.form->CloseAll1->trigger();
            break;
        case AtExit: {
            const bool closed = session.CloseWindow();
            if (failed)
                std::rethrow_exception(failed);
            if (!copy)
                RC_FAIL("no save prompt came");
            endRunningCopy(session, *copy);
            if (closed)
                session.StartAgain();
            return;
        }
        }
        if (failed)
            std::rethrow_exception(failed);
        if (!copy)
            RC_FAIL("no save prompt came");
        requireHandedOver(*copy);
        QCoreApplication::processEvents();
        // Taken at Close All's prompt, the file opens once the loop has
        // ended, as the files are then: the loop's saves may have made it.
        TSessionModel opening = before;
        if (m_when == AtCloseAll)
            opening.CloseAll(Answers, false);
        checkNotFound(opening, session);
    }

private:
    // Close of the active document while the hand-off opens the file: the
    // file opens in front, then the document the prompt asked about closes.
    void closeWhileOpening(TSessionModel &model) const
    {
        const int closing = model.Active;
        model.Open(m_spelling.Name);
        const int front = model.Active;
        model.Active = closing;
        if (!model.CloseActive(Answers))
            model.Active = front;
        else if (front != closing)
            model.Active = front - 1;
    }
    static void requireHandedOver(const QProcess &copy)
    {
        if (copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0)
            RC_FAIL("the second copy ended with status " + std::to_string(copy.exitCode()) +
                    (copy.exitStatus() == QProcess::NormalExit ? "" : " (crashed)"));
    }
    // A name that reaches no file when it opens is reported, as every open
    // reports it.
    void checkNotFound(const TSessionModel &before, const TSession &session) const
    {
        const QString &name = m_spelling.Name;
        if (before.Files.Exists(name) || before.Held(name) ||
            int(before.Docs.size()) >= TSessionModel::MaxDocs)
            return;
        const QString told =
            QStringLiteral("File %1 not found.").arg(DisplayFileName(session.Path(name)));
        if (!session.ToldSoFar().contains(told))
            RC_FAIL("the second copy's missing file was not reported: " + told.toStdString());
    }
    // Runs the event loop until the copy, which found no window to take its
    // file, serves its own window: its file is open by then.
    void awaitServing(TSession &session) const
    {
        const QString own = session.Fixture.form->Registry->Handle();
        const QDir directory(QFileInfo(own).path());
        const bool serving = QTest::qWaitFor(
            [&] {
                for (const QFileInfo &socket :
                     directory.entryInfoList({QStringLiteral("*.sock")}, QDir::System)) {
                    if (socket.filePath() != own &&
                        PostHandOff(socket.filePath(), {false, QString()}) == TDelivery::Taken)
                        return true;
                }
                return false;
            },
            60000);
        if (!serving)
            RC_FAIL("the second copy never served a window of its own");
    }
    // The copy that ran itself holds the file; it ends as SIGTERM ends it,
    // and its recent files then name the file first.
    void endRunningCopy(TSession &session, QProcess &copy) const
    {
        ::kill(pid_t(copy.processId()), SIGTERM);
        session.AwaitExit(copy);
        requireHandedOver(copy);
        const QList<QByteArray> settings = ParseSettings(ReadFile(session.SecondCopyConfig()));
        if (settings.value(2) != EncodeFileName(session.Path(m_spelling.Name)))
            RC_FAIL("the second copy did not open " + Quoted(m_spelling.Name) +
                    "; its first recent file is " + settings.value(2).toStdString());
    }

    When m_when = Idle;
    TSpelling m_spelling;
};

} // namespace

TStepPointer Given::SecondCopy(const QString &given, const QString &name, TCopyStart when,
                               const TAnswers &answers)
{
    return std::make_shared<TSecondCopy>(TSpelling{given, name}, when, answers);
}

rc::Gen<TStepPointer> HandOffStep(const TSessionModel &model)
{
    return rc::state::gen::execOneOfWithArgs<TSecondCopy>()(model);
}
