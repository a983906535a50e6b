// Save, Save As, Close, Close All, Save All and the exit, with every
// question answered as the step says.
#include "sessions/Commands.h"

#include "platform/controls/MenuItem.h"

namespace {

class TSave : public TStep
{
public:
    explicit TSave(const TAnswers &answers) { Answers = answers; }
    explicit TSave(const TSessionModel &model)
    {
        // The condition stands before the draws as well as in checkPreconditions, so the answers
        // are drawn for a model that has an active document.
        Pre(model.ActiveDoc() != nullptr);
        Answers = AnyAnswers(model);
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(model.ActiveDoc() != nullptr);
    }
    std::string Story() const override { return "Save" + Told(Answers, false, true); }

protected:
    void Change(TSessionModel &model) const override
    {
        // The count into the Save As names begins at zero for each step, as TSession::Begin also
        // sets its m_saveAs to zero.
        int saveAs = 0;
        model.Save(model.Active, Answers, saveAs);
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        session.Fixture.form->Save1->trigger();
    }
};

// The name goes to both sides: straight to the model in Change, and through the dialog that
// SaveAs1 opens in Do.
class TSaveAs : public TStep
{
public:
    TSaveAs(const QString &name, const TAnswers &answers) : m_name(name) { Answers = answers; }
    explicit TSaveAs(const TSessionModel &model)
    {
        Pre(model.ActiveDoc() != nullptr);
        Answers = AnyAnswers(model);
        m_name = AnySaveName(model);
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(model.ActiveDoc() != nullptr);
    }
    std::string Story() const override
    {
        return "Save As " + Quoted(m_name) + Told(Answers, false, false);
    }

protected:
    void Change(TSessionModel &model) const override { model.SaveAs(model.Active, m_name); }
    void Do(const TSessionModel &, TSession &session) const override
    {
        ChooseInDialog(session, m_name, session.Fixture.form->SaveAs1);
    }

private:
    QString m_name;
};

// Unlike the two steps above, this one adds no precondition of its own, so it can also run with no
// document open.
class TClose : public TStep
{
public:
    // The values index the texts in Story, so the order here and there must stay the same:
    // AllBySaveAll is 2 and reads "Save All".
    enum What
    {
        Active,
        All,
        AllBySaveAll,
        Exit
    };
    TClose(What what, const TAnswers &answers) : m_what(what) { Answers = answers; }
    explicit TClose(const TSessionModel &model)
    {
        // Active is listed twice, so it comes up in two draws of five and each other kind in one.
        m_what = *rc::gen::element(Active, Active, All, AllBySaveAll, Exit);
        Answers = AnyAnswers(model);
        checkPreconditions(model);
    }
    std::string Story() const override
    {
        static const char *const what[] = {"Close", "Close All", "Save All",
                                           "Close the window (exit), then start the program again"};
        return what[m_what] + Told(Answers, true, true);
    }

protected:
    void Change(TSessionModel &model) const override
    {
        switch (m_what) {
        case Active:
            model.CloseActive(Answers);
            break;
        case All:
        // Close All and Save All have the same effect in the model and share one call. Only Do
        // tells them apart, by the menu item it triggers.
        case AllBySaveAll:
            model.CloseAll(Answers, false);
            break;
        case Exit:
            model.CloseAll(Answers, true);
            break;
        }
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        TForm1 &form = *session.Fixture.form;
        switch (m_what) {
        case Active:
            form.Close1->trigger();
            break;
        case All:
            form.CloseAll1->trigger();
            break;
        case AllBySaveAll:
            form.SaveAll1->trigger();
            break;
        case Exit:
            // A window that refuses to close, for instance after a cancelled question, stays as it
            // is. Only a closed one is replaced, so that the steps that follow find a window to
            // work on.
            if (session.CloseWindow())
                session.StartAgain();
            break;
        }
    }

private:
    What m_what = Active;
};

} // namespace

TStepPointer Given::Save(const TAnswers &answers)
{
    return std::make_shared<TSave>(answers);
}

TStepPointer Given::SaveAs(const QString &name, const TAnswers &answers)
{
    return std::make_shared<TSaveAs>(name, answers);
}

TStepPointer Given::Close(const TAnswers &answers)
{
    return std::make_shared<TClose>(TClose::Active, answers);
}

rc::Gen<TStepPointer> SaveStep(const TSessionModel &model)
{
    // Weights count only in relation to each other: 3, 3 and 3 give each step a third of the
    // draws. The model is passed on to the constructor that draws the rest of the step.
    return rc::gen::weightedOneOf<TStepPointer>(
        {{3, rc::state::gen::execOneOfWithArgs<TSave>()(model)},
         {3, rc::state::gen::execOneOfWithArgs<TSaveAs>()(model)},
         {3, rc::state::gen::execOneOfWithArgs<TClose>()(model)}});
}
