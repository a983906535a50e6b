// A request to end from outside (kill -TERM, kill -HUP) while a box waits
// for its answer: a save prompt of Close or Close All, or the question
// before overwriting another program's change. The command
// ends as its answers say, then the window closes as its close box does.
#include "sessions/Commands.h"

#include "sessions/Story.h"

#include "platform/controls/MenuItem.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <exception>

namespace {

// A step that triggers one command, signals the process while the command's box is up, and lets
// the scripted answers finish both. m_box ties the parts together: it picks the precondition, the
// command in Change and Do, and the wording that asks looks for, so a new value needs a case in
// each.
class TSignalAtBox : public TStep
{
public:
    enum Box
    {
        ClosePrompt,
        CloseAllPrompt,
        OverwriteQuestion
    };
    // For the written-out stories: nothing is drawn, and whether the box can come up is left to
    // checkPreconditions.
    TSignalAtBox(Box box, int signal, const TAnswers &answers) : m_box(box), m_signal(signal)
    {
        Answers = answers;
    }
    // Draws a step that fits the state: first the boxes whose command would ask now, then one of
    // them, the signal and the answers.
    explicit TSignalAtBox(const TSessionModel &model)
    {
        // The boxes that can come up in this state.
        const TModelDocument *active = model.ActiveDoc();
        std::vector<Box> boxes;
        if (active && active->Changed)
            boxes.push_back(ClosePrompt);
        if (std::any_of(model.Docs.begin(), model.Docs.end(),
                        [](const TModelDocument &doc) { return doc.Changed; }))
            boxes.push_back(CloseAllPrompt);
        // Bytes are compared, not times: with Known "one" and "one more" on disk the question can
        // come, with "one" rewritten as "one" it cannot.
        if (active && !active->File.isEmpty() && model.Files.Exists(active->File) &&
            model.Files.Bytes(active->File) != active->Known)
            boxes.push_back(OverwriteQuestion);
        // elementOf needs a container that is not empty, so this has to come before the draw.
        Pre(!boxes.empty());
        m_box = *rc::gen::elementOf(boxes);
        m_signal = *rc::gen::element(SIGTERM, SIGHUP);
        Answers = AnyAnswers(model);
        checkPreconditions(model);
    }
    // The same conditions as in the drawing constructor, asked again for the chosen box, because
    // shrinking may drop earlier steps and leave this one in a state where its box would not come
    // up. Keep the two in step.
    void checkPreconditions(const TSessionModel &model) const override
    {
        const TModelDocument *active = model.ActiveDoc();
        switch (m_box) {
        case ClosePrompt:
            Pre(active != nullptr && active->Changed);
            break;
        case CloseAllPrompt:
            Pre(std::any_of(model.Docs.begin(), model.Docs.end(),
                            [](const TModelDocument &doc) { return doc.Changed; }));
            break;
        case OverwriteQuestion:
            Pre(active != nullptr && !active->File.isEmpty());
            Pre(model.Files.Exists(active->File) &&
                model.Files.Bytes(active->File) != active->Known);
            break;
        }
    }
    std::string Story() const override
    {
        const std::string signal = m_signal == SIGTERM ? "kill -TERM" : "kill -HUP";
        std::string story;
        switch (m_box) {
        case ClosePrompt:
            story = "Close; while its save prompt waits, " + signal + " the program";
            break;
        case CloseAllPrompt:
            story = "Close All; while its first save prompt waits, " + signal + " the program";
            break;
        case OverwriteQuestion:
            story = "Save; while \"Overwrite it?\" waits, " + signal + " the program";
            break;
        }
        return story + "; then answer" + Told(Answers, true, true) +
               "; the window then closes by itself, its questions answered from the first "
               "again; start the program again";
    }

protected:
    void Change(TSessionModel &model) const override
    {
        // The end asked for comes once the command is done.
        model.EndAfter(
            [&] {
                switch (m_box) {
                case ClosePrompt:
                    model.CloseActive(Answers);
                    break;
                case CloseAllPrompt:
                    model.CloseAll(Answers, false);
                    break;
                case OverwriteQuestion: {
                    int saveAs = 0;
                    model.Save(model.Active, Answers, saveAs);
                    break;
                }
                }
            },
            Answers);
    }
    // The trigger returns only after the box has been answered, so the signal has to go out from
    // WhileShown, in the middle of the command. The outcome is judged after that return.
    void Do(const TSessionModel &before, TSession &session) const override
    {
        FormFixture &f = session.Fixture;
        bool signalled = false;
        // A check that fails while the box is up is told once the command
        // has returned, not thrown through the window's event handlers.
        std::exception_ptr failed;
        f.ui.WhileShown = [&](const TMessageBox &box) {
            // Only the first matching box gets the signal: Close All with three changed documents
            // may ask three times, but signals once. The flag is set before Signal, which runs the
            // event loop and could bring the hook in again.
            if (signalled || !asks(box))
                return;
            signalled = true;
            try {
                session.Signal(m_signal);
            } catch (...) {
                failed = std::current_exception();
            }
        };
        // The hook holds references to locals of this call, so it must go on every way out,
        // including the exceptions of RC_FAIL.
        const auto restored = qScopeGuard([&] { f.ui.WhileShown = nullptr; });
        switch (m_box) {
        case ClosePrompt:
            f.form->Close1->trigger();
            break;
        case CloseAllPrompt:
            f.form->CloseAll1->trigger();
            break;
        case OverwriteQuestion:
            f.form->Save1->trigger();
            break;
        }
        if (failed)
            std::rethrow_exception(failed);
        if (!signalled)
            RC_FAIL("the box the signal was to come at never came");
        // The command has used up some answers, and the model counts the closing questions from
        // the first again. This must precede the wait below, whose event loop lets the window ask
        // them.
        session.RestartAnswers();
        // nextState applies Change to a copy of the state: no documents left means that the window
        // has to close.
        if (nextState(before).Docs.empty()) {
            if (!QTest::qWaitFor([&] { return !f.form->isVisible(); }, 20000))
                RC_FAIL("the window did not close after the signal");
            session.StartAgain();
            return;
        }
        // A save failed at the close: the window stays.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        if (!f.form->isVisible())
            RC_FAIL("the window closed although a document could not be saved");
    }

private:
    bool asks(const TMessageBox &box) const
    {
        // The Yes button is required too, so that a box that merely begins with "Save " is not
        // taken for the prompt.
        switch (m_box) {
        case ClosePrompt:
        case CloseAllPrompt:
            return box.Text.startsWith(QLatin1String("Save ")) && box.Buttons.contains(mbYes);
        case OverwriteQuestion:
            break;
        }
        return box.Text.endsWith(QLatin1String("Overwrite it?"));
    }

    Box m_box = ClosePrompt;
    int m_signal = SIGTERM;
};

} // namespace

TStepPointer Given::SignalAtClosePrompt(int signal, const TAnswers &answers)
{
    return std::make_shared<TSignalAtBox>(TSignalAtBox::ClosePrompt, signal, answers);
}

// The step is built from the model through the drawing constructor, whose failed Pre discards the
// attempt.
rc::Gen<TStepPointer> SignalStep(const TSessionModel &model)
{
    return rc::state::gen::execOneOfWithArgs<TSignalAtBox>()(model);
}
