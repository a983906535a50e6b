#pragma once

#include "sessions/Model.h"
#include "sessions/Session.h"

#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <memory>
#include <ostream>
#include <string>

// One step of a session: a user's command or another program's act. Its
// model change is written from what the user is owed; its run does it to
// the real window, then the session checks everything against the model.
class TStep : public rc::state::Command<TSessionModel, TSession>
{
public:
    void apply(TSessionModel &model) const final;
    void run(const TSessionModel &before, TSession &session) const final;
    void show(std::ostream &os) const final { os << Story(); }

    // The step as a person would do it by hand.
    virtual std::string Story() const = 0;

protected:
    virtual void Change(TSessionModel &model) const = 0;
    virtual void Do(const TSessionModel &before, TSession &session) const = 0;
    // How the user answers the questions the step raises.
    TAnswers Answers;
};

using TStepPointer = std::shared_ptr<const rc::state::Command<TSessionModel, TSession>>;

// What another program does to a file.
enum class TOutsideAct
{
    Rewrite,
    RewriteKeepingTime, // the same size, the old modification time put back
    Append,
    Delete,
    RenameAway,
    ReplaceByRename,
    MakeAgain // deleted, and a file of the same name made with other bytes
};

// When a second copy of the program is started: with no box up, or while
// the first save prompt of Close, Close All or the exit waits.
enum class TCopyStart
{
    Idle,
    AtClose,
    AtCloseAll,
    AtExit
};

// Steps given rather than drawn: the written-out stories of the faults the
// sessions have found (Stories.cpp). `where` is a place in the active
// document's text, 0 its start and 1 its end.
namespace Given {
TStepPointer New();
TStepPointer Open(const QString &name, bool byDrop = false);
TStepPointer Type(const QByteArray &text, double where = 1);
TStepPointer Paste(const QByteArray &text, double where = 1);
TStepPointer Undo();
TStepPointer Outside(TOutsideAct act, const QString &name, const QByteArray &bytes = {});
// The notice of the document in `tab` (0 the first) answered, its tab
// selected first: "Reload" (`reload`) or "Keep my text" for a change, "OK"
// for a file gone.
TStepPointer AnswerNotice(int tab, bool reload);
TStepPointer Save(const TAnswers &answers = {});
TStepPointer SaveAs(const QString &name, const TAnswers &answers = {});
TStepPointer Close(const TAnswers &answers = {});
TStepPointer Crash(const QString &argument, const TAnswers &answers = {});
// Close, with `signal` sent while its save prompt waits; then the end.
TStepPointer SignalAtClosePrompt(int signal, const TAnswers &answers = {});
TStepPointer KilledCopy(const QString &name, const QByteArray &typed, const QString &argument,
                        const TAnswers &answers = {});
TStepPointer KilledSave(int tab, bool replaceAll, const QByteArray &typed, const TKillPoint &kill,
                        const QString &argument, const TAnswers &answers = {});
// A second copy started with `given`, a spelling of the session's `name`.
TStepPointer SecondCopy(const QString &given, const QString &name, TCopyStart when,
                        const TAnswers &answers = {});
} // namespace Given

// How many steps of each kind have run, as "Kind count, ...".
std::string StepTally();

// Any step that makes sense in the model's state.
rc::Gen<TStepPointer> AnyStep(const TSessionModel &model);

// The steps, by area.
rc::Gen<TStepPointer> DocumentStep(const TSessionModel &model); // open, edit, undo, select
rc::Gen<TStepPointer> SaveStep(const TSessionModel &model);     // save, close, exit
rc::Gen<TStepPointer> OutsideStep(const TSessionModel &model);  // another program's writes
rc::Gen<TStepPointer> ViewStep(const TSessionModel &model);     // switches, font, print
rc::Gen<TStepPointer> SearchStep(const TSessionModel &model);   // find and replace
rc::Gen<TStepPointer> RecoveryStep(const TSessionModel &model); // kill -9, start, recover
rc::Gen<TStepPointer> HandOffStep(const TSessionModel &model);  // a second copy's file
rc::Gen<TStepPointer> SignalStep(const TSessionModel &model);   // SIGTERM, SIGHUP at a box

// A step's precondition: the step is left out where it does not hold. (A
// plain bool, so that RapidCheck does not try to show the values compared.)
inline void Pre(bool holds)
{
    RC_PRE(holds);
}

// Shared pieces of the generators.
TAnswers AnyAnswers(const TSessionModel &model);
// The names offered to the Save dialog: new names, closed and open files,
// a hard link, a symbolic link and, where saves can fail, a file that
// cannot be written.
QString AnySaveName(const TSessionModel &model);
// Names with double quotes, which Qt's own dialog would take apart: they are
// typed into the real Open and Save As dialogs.
inline const std::vector<QString> QuotedNames{QStringLiteral("say \"hi\".txt"),
                                              QStringLiteral("sub/a\";b=\".txt")};
// Runs the Open or Save As dialog that `command` shows on the file `name`:
// a name with a double quote typed into the real dialog, any other chosen
// from the script.
void ChooseInDialog(TSession &session, const QString &name, QAction *command);
// Text as another program brings it: words, CR, LF, CR LF, NUL, bytes
// that are not UTF-8, long lines; or as the clipboard brings it, without
// NUL and what is not UTF-8.
QByteArray AnyBytes(bool clipboard = false);
// What the answers are, for a story.
std::string Told(const TAnswers &answers, bool prompts, bool saveNames);
// The answer to the start's offer to put back what killed saves left.
std::string ToldAtStart(const TAnswers &answers);
std::string Quoted(const QString &name);
