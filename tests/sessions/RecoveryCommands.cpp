// The program killed (kill -9) and started again, with or without a file
// to open, the recovery offer answered.
#include "sessions/Commands.h"

namespace {

class TCrash : public TStep
{
public:
    explicit TCrash(const TSessionModel &model)
    {
        m_argument = *rc::gen::element(QString(), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                       QStringLiteral("c.txt"), QStringLiteral("new1.txt"));
        Answers = AnyAnswers(model);
        Answers.Recover = *rc::gen::arbitrary<bool>();
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        int changed = 0;
        for (const TModelDocument &doc : model.Docs) {
            changed += doc.Changed;
            if (model.Knows(OldTimeAfterRecovery))
                Pre(!doc.Changed || doc.Noticed == doc.Known);
            if (model.Knows(RecoveredTwin) && !m_argument.isEmpty() && !doc.File.isEmpty())
                Pre(!doc.Changed ||
                    model.Files.Resolved(doc.File) != model.Files.Resolved(m_argument));
        }
        Pre(changed > 0 && changed < TSessionModel::MaxDocs);
    }
    std::string Story() const override
    {
        return std::string("Wait a second, kill -9 the program, start it again") +
               (m_argument.isEmpty() ? "" : " with " + Quoted(m_argument)) +
               "; \"Recover unsaved changes?\" answered " + (Answers.Recover ? "Yes" : "No") +
               Told(Answers, false, false);
    }

protected:
    void Change(TSessionModel &model) const override { model.CrashAndStart(m_argument, Answers); }
    void Do(const TSessionModel &, TSession &session) const override
    {
        session.CrashAndStart(m_argument.isEmpty() ? QStringList()
                                                   : QStringList{session.Path(m_argument)});
    }

private:
    QString m_argument;
};

} // namespace

rc::Gen<TStepPointer> RecoveryStep(const TSessionModel &model)
{
    return rc::state::gen::execOneOfWithArgs<TCrash>()(model);
}
