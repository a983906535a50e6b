/*
 * Frames how a random session's step is run and draws the pieces that the step generators share.
 * RapidCheck calls apply to move the model and run to act on the window; both wrap the step's own
 * Change and Do, so that resetting, counting and checking stand in one place. The session gets the
 * answers before Do, and after it the state that nextState computes by applying the step to a copy
 * of the model. The drawing functions dereference generators, so they need a RapidCheck property
 * or generator around them.
 */
#include "sessions/Commands.h"

#include "sessions/Story.h"
#include "support/RealFileDialog.h"

#include <QAction>

#include <QScopeGuard>

#include <cxxabi.h>
#include <map>
#include <typeinfo>

namespace {

// The steps run so far, by kind (the class's name).
std::map<std::string, long> &tally()
{
    static std::map<std::string, long> steps;
    return steps;
}

// Takes the dynamic type's readable name and strips its scope and leading T: "(anonymous
// namespace)::TOpen" becomes "Open". If demangling fails, the raw type name is used instead.
std::string kindOf(const TStep &step)
{
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(step).name(), nullptr, nullptr, &status);
    std::string kind = status == 0 ? name : typeid(step).name();
    // The demangler allocates the name with malloc, so it is freed here, once copied; after a
    // failure it is null, which free accepts.
    std::free(name);
    if (const auto colons = kind.rfind("::"); colons != std::string::npos)
        kind = kind.substr(colons + 2);
    return kind.size() > 1 && kind[0] == 'T' ? kind.substr(1) : kind;
}

} // namespace

// What was told, selected and offered belongs to one step, so it is cleared before Change fills it
// anew.
void TStep::apply(TSessionModel &model) const
{
    model.Told.clear();
    model.Selected.reset();
    model.OfferedPutBack = false;
    Change(model);
}

void TStep::run(const TSessionModel &before, TSession &session) const
{
    StepBegins(Story());
    ++tally()[kindOf(*this)];
    // A failed check leaves by exception; the guard makes StepEnds run then too.
    const auto ended = qScopeGuard([] { StepEnds(); });
    session.Begin(Answers);
    Do(before, session);
    session.End(nextState(before));
}

// The weights add up to 51: a document step comes about 20 times in 51, a hand-off once.
rc::Gen<TStepPointer> AnyStep(const TSessionModel &model)
{
    // A step with a real second process, or one that ends and starts the
    // program again, takes many times the time of another.
    return rc::gen::weightedOneOf<TStepPointer>({{20, DocumentStep(model)},
                                                 {10, SaveStep(model)},
                                                 {8, OutsideStep(model)},
                                                 {2, ViewStep(model)},
                                                 {4, SearchStep(model)},
                                                 {4, RecoveryStep(model)},
                                                 {1, HandOffStep(model)},
                                                 {2, SignalStep(model)}});
}

QString AnySaveName(const TSessionModel &model)
{
    std::vector<QString> names{QStringLiteral("new1.txt"),     QStringLiteral("new2.txt"),
                               QStringLiteral("sub/new3.txt"), QStringLiteral("a.txt"),
                               QStringLiteral("b.txt"),        QStringLiteral("c.txt"),
                               QStringLiteral("hard.txt"),     QStringLiteral("link.txt")};
    names.insert(names.end(), QuotedNames.begin(), QuotedNames.end());
    if (model.CanFailSaves)
        names.push_back(TSessionModel::Unwritable);
    return *rc::gen::elementOf(names);
}

void ChooseInDialog(TSession &session, const QString &name, QAction *command)
{
    if (name.contains(QLatin1Char('"')))
        session.Fixture.ui.AnswerFileDialogWith(TypeIntoRealDialog(session.Path(QString()), name));
    else
        session.Fixture.ui.ChooseFile(session.Path(name));
    // The answer must be set before this, since the dialog runs inside trigger.
    command->trigger();
}

TAnswers AnyAnswers(const TSessionModel &model)
{
    TAnswers answers;
    // The upper end of inRange is excluded: one to three prompt answers here, and one or two names
    // below.
    answers.SavePrompts = *rc::gen::container<std::vector<bool>>(
        *rc::gen::inRange<std::size_t>(1, 4), rc::gen::arbitrary<bool>());
    answers.Overwrite = *rc::gen::arbitrary<bool>();
    answers.PutBack =
        *rc::gen::element(TAnswers::PutBackYes, TAnswers::PutBackNo, TAnswers::PutBackLater);
    const std::size_t names = *rc::gen::inRange<std::size_t>(1, 3);
    answers.SaveAsNames.clear();
    for (std::size_t i = 0; i < names; ++i)
        answers.SaveAsNames.push_back(AnySaveName(model));
    return answers;
}

// Joins up to seven pieces, possibly none. Neighbours can combine: "\r" followed by "\n" makes one
// CR LF.
QByteArray AnyBytes(bool clipboard)
{
    static const std::vector<QByteArray> text{"word", "other words ", "\n",        "\r\n",
                                              "\r",   "caf\xC3\xA9",  "tab\there", "line end\n"};
    // The clipboard carries text: no NUL, nothing that is not UTF-8.
    static const std::vector<QByteArray> raw = [] {
        std::vector<QByteArray> all = text;
        // Pieces with a NUL need their length given, or they would end at it.
        all.insert(all.end(), {QByteArray("\0", 1), "\xFF\xFE", "\xE9", QByteArray("a\0b", 3)});
        return all;
    }();
    const std::vector<QByteArray> &pieces = clipboard ? text : raw;
    const int parts = *rc::gen::inRange(0, 8);
    QByteArray bytes;
    for (int i = 0; i < parts; ++i) {
        if (*rc::gen::inRange(0, 20) == 0)
            bytes += QByteArray(*rc::gen::inRange(2000, 6000), 'L');
        else
            bytes += *rc::gen::elementOf(pieces);
    }
    return bytes;
}

std::string ToldAtStart(const TAnswers &answers)
{
    // Indexed by PutBack, so the order must follow that enum's values.
    static const char *const putBack[] = {"Yes", "No", "Cancel (ask again)"};
    return std::string("; \"Put back what it held?\", if asked, answered ") +
           putBack[answers.PutBack];
}

std::string Quoted(const QString &name)
{
    return '"' + name.toStdString() + '"';
}

std::string Told(const TAnswers &answers, bool prompts, bool saveNames)
{
    std::string told;
    if (prompts) {
        told += "; the save prompts answered";
        for (const bool yes : answers.SavePrompts)
            told += yes ? " Yes" : " No";
        told += ", in turn";
    }
    if (saveNames) {
        told += "; the Save dialog given";
        for (const QString &name : answers.SaveAsNames)
            told += ' ' + Quoted(name);
    }
    told += std::string("; \"Overwrite it?\" answered ") + (answers.Overwrite ? "Yes" : "No");
    return told;
}

// The map keeps kinds in alphabetical order, as in "Edit 12, New 3"; before the first step the
// result is empty.
std::string StepTally()
{
    std::string told;
    for (const auto &[kind, count] : tally())
        told += (told.empty() ? "" : ", ") + kind + ' ' + std::to_string(count);
    return told;
}
