// The program killed (kill -9) and started again, with or without a file
// to open, the recovery offer answered; also while it saves a file in
// place.
#include "sessions/Commands.h"
#include "sessions/Story.h"

#include "editor/RichEdit.h"
#include "platform/controls/PageControl.h"

#include <QTest>

#include <algorithm>

namespace {

// The empty string stands for a start without a file and comes up once in six draws. Nothing here
// checks that the drawn name exists in the model.
QString anyArgument()
{
    return *rc::gen::element(QString(), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                             QStringLiteral("c.txt"), QStringLiteral("hard.txt"),
                             QStringLiteral("new1.txt"));
}

// A kill makes sense with unsaved text to recover (unless the kill is of a
// save), and room for it.
void crashPreconditions(const TSessionModel &model, bool ofASave = false)
{
    int changed = 0;
    for (const TModelDocument &doc : model.Docs)
        changed += doc.Changed;
    Pre((ofASave || changed > 0) && changed < TSessionModel::MaxDocs);
}

// The common ending of the three stories in which the program is started again. It begins with a
// comma, so callers append it straight to their last words.
std::string restartStory(const QString &argument, const TAnswers &answers)
{
    return std::string(", start it again") +
           (argument.isEmpty() ? "" : " with " + Quoted(argument)) +
           "; \"Recover unsaved changes?\" answered " + (answers.Recover ? "Yes" : "No") +
           Told(answers, false, false) + ToldAtStart(answers);
}

class TCrash : public TStep
{
public:
    TCrash(const QString &argument, const TAnswers &answers) : m_argument(argument)
    {
        Answers = answers;
    }
    explicit TCrash(const TSessionModel &model)
    {
        m_argument = anyArgument();
        Answers = AnyAnswers(model);
        Answers.Recover = *rc::gen::arbitrary<bool>();
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        crashPreconditions(model);
    }
    std::string Story() const override
    {
        return "Wait a second, kill -9 the program" + restartStory(m_argument, Answers);
    }

protected:
    void Change(TSessionModel &model) const override { model.CrashAndStart(m_argument, Answers); }
    void Do(const TSessionModel &, TSession &session) const override
    {
        // The model knows files by bare name, the real program needs a path. An empty argument has
        // to become an empty list, since a list holding one path would make the program open
        // something.
        session.CrashAndStart(m_argument.isEmpty() ? QStringList()
                                                   : QStringList{session.Path(m_argument)});
    }

private:
    QString m_argument;
};

// Typing in a document whose file has two names, so that its Save writes
// the file in place, and the program killed (kill -9) in the middle of that
// write.
class TKilledSave : public TStep
{
public:
    TKilledSave(int tab, bool replaceAll, const QByteArray &typed, const TKillPoint &kill,
                const QString &argument, const TAnswers &answers)
        : m_tab(tab), m_replaceAll(replaceAll), m_typed(typed), m_kill(kill), m_argument(argument)
    {
        Answers = answers;
    }
    explicit TKilledSave(const TSessionModel &model)
    {
        std::vector<int> tabs;
        for (int i = 0; i < int(model.Docs.size()); ++i) {
            if (writtenInPlace(model, i))
                tabs.push_back(i);
        }
        Pre(!tabs.empty());
        m_tab = *rc::gen::elementOf(tabs);
        m_replaceAll = *rc::gen::arbitrary<bool>();
        m_typed = *rc::gen::element(QByteArray("x"), QByteArray("new "),
                                    QByteArray("a longer line of new text "));
        const long size = long(typedText(model).size());
        m_kill.At = *rc::gen::element(TKillPoint::AfterBytes, TKillPoint::AfterBytes,
                                      TKillPoint::AtCut, TKillPoint::AtSync);
        if (m_kill.At == TKillPoint::AfterBytes)
            m_kill.Bytes = *rc::gen::inRange(0L, size);
        m_argument = anyArgument();
        Answers = AnyAnswers(model);
        Answers.Recover = *rc::gen::arbitrary<bool>();
        // The save goes on over another program's change.
        Answers.Overwrite = true;
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(m_tab < int(model.Docs.size()) && writtenInPlace(model, m_tab) &&
            m_kill.Bytes <= long(typedText(model).size()));
        crashPreconditions(model, true);
    }
    std::string Story() const override
    {
        std::string when;
        switch (m_kill.At) {
        case TKillPoint::AfterBytes:
            when = "once it has written " + std::to_string(m_kill.Bytes) + " bytes of it";
            break;
        case TKillPoint::AtCut:
            when = "once it has written all of it, before the file is cut to its length";
            break;
        case TKillPoint::AtSync:
            when = "once the file is cut, before it is flushed to disk";
            break;
        }
        return "Select tab " + std::to_string(m_tab + 1) +
               (m_replaceAll ? ", press Ctrl+A and type " : ", press Ctrl+Home and type ") +
               Escaped(m_typed) + ", wait a second, Save (its file is written in place), and " +
               "kill -9 the program " + when + restartStory(m_argument, Answers);
    }

protected:
    void Change(TSessionModel &model) const override
    {
        model.Active = m_tab;
        model.Edit(typedText(model));
        model.KilledSaveAndStart(m_kill, m_argument, Answers);
    }
    void Do(const TSessionModel &before, TSession &session) const override
    {
        FormFixture &f = session.Fixture;
        f.form->PageControl1->SetActivePage(f.Sheet(m_tab));
        TRichEdit *editor = f.Editor(m_tab);
        QTest::keyClick(editor, m_replaceAll ? Qt::Key_A : Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(editor, QString::fromLatin1(m_typed));
        const QString moment = m_kill.At == TKillPoint::AtCut ? QStringLiteral("cut")
                               : m_kill.At == TKillPoint::AtSync
                                   ? QStringLiteral("sync")
                                   : QStringLiteral("bytes:%1").arg(m_kill.Bytes);
        const QString &file = before.Docs[size_t(m_tab)].File;
        QByteArray encoded;
        session.KillSaveAndStart(file, editor->FileBytes(encoded).value().toByteArray(), moment,
                                 m_argument.isEmpty() ? QStringList()
                                                      : QStringList{session.Path(m_argument)});
    }

private:
    // The Save of document d writes its file in place: the file has two
    // names.
    static bool writtenInPlace(const TSessionModel &model, int d)
    {
        const TModelDocument &doc = model.Docs[size_t(d)];
        // A document without a file gives no value here and is refused below, before *file is
        // used.
        const std::optional<int> file =
            doc.File.isEmpty() ? std::nullopt : model.Files.FileOf(doc.File);
        // When saves can be made to fail, the unwritable file does not count, whatever number of
        // names it has.
        if (!file || (model.CanFailSaves && file == model.Files.FileOf(TSessionModel::Unwritable)))
            return false;
        // Counts the names that lead to this file: when a.txt and hard.txt are the same file the
        // count is 2, and a file with a single name is refused.
        return std::count_if(model.Files.Names.begin(), model.Files.Names.end(),
                             [&](const auto &name) { return name.second == *file; }) > 1;
    }
    // The text the keys in Do produce: "x" typed into "abc" gives "xabc", or just "x" when
    // everything is replaced. m_tab must be a valid index.
    QByteArray typedText(const TSessionModel &model) const
    {
        const QByteArray &text = model.Docs[size_t(m_tab)].Text;
        return m_replaceAll ? m_typed : m_typed + text;
    }

    int m_tab = 0;
    bool m_replaceAll = false;
    QByteArray m_typed;
    TKillPoint m_kill;
    QString m_argument;
};

// Another copy of the program, a real one on a desktop of its own, opens a
// file and is typed into, and is killed (kill -9) once its recovery file
// holds the typing; then this program is killed too and started again.
class TKilledCopy : public TStep
{
public:
    TKilledCopy(const QString &name, const QByteArray &typed, const QString &argument,
                const TAnswers &answers)
        : m_name(name), m_typed(typed), m_argument(argument)
    {
        Answers = answers;
    }
    explicit TKilledCopy(const TSessionModel &model)
    {
        Pre(TSession::HasDisplay());
        m_name = *rc::gen::element(QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                   QStringLiteral("c.txt"), QStringLiteral("hard.txt"),
                                   QStringLiteral("link.txt"));
        m_typed = *rc::gen::element(QByteArray("typed "), QByteArray("by another copy "));
        m_argument = anyArgument();
        Answers = AnyAnswers(model);
        Answers.Recover = *rc::gen::arbitrary<bool>();
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        // A save killed and not answered for yet would be offered by the
        // other copy at its start (it shares the state directory), in a box
        // that the typing would not get past.
        Pre(model.Unfinished.empty());
        Pre(TSession::HasDisplay() && model.Files.Exists(m_name) &&
            model.Files.FileOf(m_name) != model.Files.FileOf(TSessionModel::Unwritable));
        // Room for the other copy's document beside this one's and the
        // argument's.
        const auto changed = std::count_if(model.Docs.begin(), model.Docs.end(),
                                           [](const TModelDocument &doc) { return doc.Changed; });
        Pre(changed + 2 < TSessionModel::MaxDocs);
        crashPreconditions(model, true);
    }
    std::string Story() const override
    {
        return "Another copy of the program, on a desktop of its own, opens " + Quoted(m_name) +
               ", is given " + Escaped(m_typed) + " and is killed (kill -9) a second later; " +
               "kill -9 this one too" + restartStory(m_argument, Answers);
    }

protected:
    void Change(TSessionModel &model) const override
    {
        model.KilledCopyAndStart(m_name, m_typed, m_argument, Answers);
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        // The file for the other copy is passed by its bare name, while the argument is turned
        // into a path here.
        session.KillCopyAndStart(m_name, QString::fromLatin1(m_typed),
                                 m_argument.isEmpty() ? QStringList()
                                                      : QStringList{session.Path(m_argument)});
    }

private:
    QString m_name;
    QByteArray m_typed;
    QString m_argument;
};

} // namespace

TStepPointer Given::KilledCopy(const QString &name, const QByteArray &typed,
                               const QString &argument, const TAnswers &answers)
{
    return std::make_shared<TKilledCopy>(name, typed, argument, answers);
}

TStepPointer Given::Crash(const QString &argument, const TAnswers &answers)
{
    return std::make_shared<TCrash>(argument, answers);
}

// The number of bytes in kill is checked against the length of the text for every kill point, even
// where the story does not mention it.
TStepPointer Given::KilledSave(int tab, bool replaceAll, const QByteArray &typed,
                               const TKillPoint &kill, const QString &argument,
                               const TAnswers &answers)
{
    return std::make_shared<TKilledSave>(tab, replaceAll, typed, kill, argument, answers);
}

// Of 33 draws about 24 are killed saves, 8 plain kills and 1 a killed copy. Each constructor can
// still turn the model down.
rc::Gen<TStepPointer> RecoveryStep(const TSessionModel &model)
{
    return rc::gen::weightedOneOf<TStepPointer>(
        // A real copy typed into takes a second or two: a few of those.
        {{8, rc::state::gen::execOneOfWithArgs<TCrash>()(model)},
         {1, rc::state::gen::execOneOfWithArgs<TKilledCopy>()(model)},
         {24, rc::state::gen::execOneOfWithArgs<TKilledSave>()(model)}});
}
