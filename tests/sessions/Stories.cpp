#include "sessions/Stories.h"

#include <csignal>
#include <functional>

namespace {

TAnswers answers(const std::function<void(TAnswers &)> &set)
{
    TAnswers given;
    set(given);
    return given;
}

// Other bytes of the same length as the file's first contents.
QByteArray sameSize(const QString &name)
{
    return QByteArray(TSessionModel::Initial(true, 0).Files.Bytes(name)->size(), 'Z');
}

std::vector<TStory> written()
{
    using namespace Given;
    using enum TOutsideAct;
    const TAnswers overwriteNo = answers([](TAnswers &a) { a.Overwrite = false; });
    return {
        // The reload question's default reloaded, and the typing was gone:
        // now a notice waits in the page while the typing goes on.
        {"reload-takes-next-key",
         {Open("b.txt"), Type("hello "), Outside(Append, "b.txt", "more\n"), Type("yes ", 0),
          AnswerNotice(0, false), Outside(Append, "b.txt", "again\n"), AnswerNotice(0, true)}},
        // Undo could not take back the reload that followed the file.
        {"reload-not-undoable",
         {New(), SaveAs("new2.txt"), Outside(Rewrite, "new2.txt", "other text\n"), Undo()}},
        // Save As onto a file another tab holds left that tab stale.
        {"save-as-leaves-twin-stale", {Open("b.txt"), Open("c.txt", true), SaveAs("b.txt")}},
        {"save-as-onto-a-linked-twin", {Open("link.txt"), New(), SaveAs("b.txt")}},
        // After a failed Save As the tab took the other file's change.
        {"failed-save-as-reloads",
         {Open("c.txt", true), SaveAs(TSessionModel::Unwritable),
          Outside(Append, "c.txt", "more\n")}},
        // A recovered document beside an open tab of its file: two tabs.
        {"recovered-twin", {New(), SaveAs("new1.txt"), Type("typed"), Crash("new1.txt")}},
        // A same-size rewrite with the old time put back, then Save: no
        // question.
        {"old-time-unnoticed",
         {Open("c.txt", true), Type("x"), Outside(RewriteKeepingTime, "c.txt", sameSize("c.txt")),
          Save(overwriteNo)}},
        // A change reached the document of one name of the file only.
        {"one-watch-for-two-names",
         {Open("c.txt"), Open("hard.txt"), Outside(Rewrite, "c.txt", "rewritten\n")}},
        // A name replaced while another hard link kept the old file: later
        // changes of the name unnoticed.
        {"replaced-while-linked",
         {Open("c.txt"), Outside(ReplaceByRename, "c.txt", "a new file\n"),
          Outside(Append, "c.txt", "more\n")}},
        // A change kept over, then a crash: the recovered document did not
        // ask before its Save overwrote the change.
        {"old-time-after-recovery",
         {Open("link.txt", true), Paste("pasted "),
          Outside(RewriteKeepingTime, "b.txt", sameSize("b.txt")), Crash(QString()),
          Save(overwriteNo)}},
        // A failed Save As, then a crash: recovered under its old name.
        {"failed-save-as-then-crash",
         {New(), Type("\xD0\xB6\xD0\xB6"), Crash(QString()),
          Close(answers([](TAnswers &a) { a.SaveAsNames = {TSessionModel::Unwritable}; })),
          Crash("a.txt")}},
        // A save killed while it wrote in place: nothing offered back.
        {"killed-in-place-save",
         {Open("hard.txt", true), KilledSave(0, true, "new ", {TKillPoint::AfterBytes, 1},
                                             "hard.txt", answers([](TAnswers &a) {
                                                 a.Recover = false;
                                                 a.PutBack = TAnswers::PutBackNo;
                                             }))}},
        // The offer put off, then the file saved: the next start offered
        // the old contents back over that save.
        {"put-back-offered-over-a-later-save",
         {Open("hard.txt", true),
          KilledSave(0, true, "new ", {TKillPoint::AfterBytes, 1}, "hard.txt",
                     answers([](TAnswers &a) {
                         a.Recover = false;
                         a.PutBack = TAnswers::PutBackLater;
                     })),
          Type("mine "), Save(), Type("x"), Crash(QString())}},
        // The same, the file's other name gone, so that the save replaced
        // the file: what the killed save left of the old file stayed.
        {"put-back-kept-over-a-replacing-save",
         {Open("hard.txt"),
          KilledSave(0, false, "a longer line of new text ", {TKillPoint::AfterBytes, 1}, "a.txt",
                     answers([](TAnswers &a) { a.PutBack = TAnswers::PutBackLater; })),
          Outside(ReplaceByRename, "c.txt", "word"), Save()}},
        // Two saves of one file killed, the first offer put off: Yes put
        // back whichever copy came first in the directory, maybe the text
        // the first kill had damaged.
        {"two-killed-saves-of-one-file",
         {Open("hard.txt"),
          KilledSave(0, false, "new ", {TKillPoint::AfterBytes, 3}, "b.txt",
                     answers([](TAnswers &a) { a.PutBack = TAnswers::PutBackLater; })),
          KilledSave(1, true, "a longer line of new text ", {TKillPoint::AfterBytes, 1}, "b.txt",
                     answers([](TAnswers &a) {
                         a.Recover = false;
                         a.PutBack = TAnswers::PutBackYes;
                     }))}},
        // The file of a pending offer deleted and made again, its other
        // name gone first so that its inode may come back: the start took
        // the new file for the one the killed save had left, or said
        // nothing of it.
        {"offer-for-a-file-made-again",
         {Open("hard.txt"),
          KilledSave(0, true, "new ", {TKillPoint::AfterBytes, 2}, QString(),
                     answers([](TAnswers &a) { a.PutBack = TAnswers::PutBackLater; })),
          Outside(Delete, "c.txt", QByteArray()), Outside(MakeAgain, "hard.txt", "word"),
          Crash(QString(), answers([](TAnswers &a) { a.PutBack = TAnswers::PutBackNo; }))}},
        {"killed-in-place-save-of-shorter-text",
         {Open("c.txt"), KilledSave(0, true, "x", {TKillPoint::AtCut, 0}, QString())}},
        // A second copy's file opened while Close's prompt waited: once the
        // other document had closed, the page before it was in front.
        {"hand-off-at-close-prompt",
         {New(), New(), Type("x"),
          SecondCopy("./link.txt", "link.txt", TCopyStart::AtClose,
                     answers([](TAnswers &a) { a.SavePrompts = {false}; }))}},
        // An end asked for at Close's prompt, whose save wrote a file that
        // another tab with changes holds: that tab's question waited for the
        // end's loop, where Save told of the change ("Overwrite it?").
        {"end-at-a-save-that-changes-a-twin",
         {Open("hard.txt", true), Type("mine "), Open("c.txt", true), New(), SaveAs("c.txt"),
          Type("other "), SignalAtClosePrompt(SIGTERM, answers([](TAnswers &a) {
                                                  a.SaveAsNames = {QStringLiteral("a.txt")};
                                                  a.Overwrite = false;
                                              }))}},
        // A real copy of the program killed with its typing, beside this
        // one's: both documents come back, this one's first.
        {"recovered-from-another-copy",
         {Open("a.txt"), Type("mine "), KilledCopy("b.txt", "typed ", "b.txt")}},
        // A UTF-16 file showed as its bytes, and typing at its start went
        // before its byte-order mark; its recovered text too.
        {"utf16-shown-as-bytes",
         {Open("le.txt"), Type("caf\xC3\xA9 ", 0), Save(), Type("x", 0), Crash("le.txt"), Save()}},
        // A reload into UTF-16 taken back by Undo: the bytes shown, which are
        // not UTF-8, are saved as they are.
        {"undone-reload-into-utf16",
         {Open("c.txt"), Outside(Rewrite, "c.txt", QByteArray("\xFE\xFF\0w", 4)), Undo(), Save()}},
    };
}

} // namespace

const std::vector<TStory> &Stories()
{
    static const std::vector<TStory> stories = written();
    return stories;
}
