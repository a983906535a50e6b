#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// What a user is owed after each step of an editing session, written from
// what the user sees: the documents, the files in the session's directory,
// the recent-files list and the two switches. Files are named relative to
// the session's directory.

// The files: regular names, each on a file (two names on one file are hard
// links), and symbolic links, each naming another name.
struct TModelFiles
{
    std::map<QString, int> Names;
    std::map<QString, QString> Links;
    std::map<int, QByteArray> Contents;
    int NextFile = 1;

    // The name a name stands for: a link's target, or itself.
    QString Resolved(const QString &name) const;
    // The file a name reaches, through a link; none when there is none.
    std::optional<int> FileOf(const QString &name) const;
    std::optional<QByteArray> Bytes(const QString &name) const;
    bool Exists(const QString &name) const { return FileOf(name).has_value(); }
    // A save: the file a name reaches gets the bytes (every name of it sees
    // them); a name that reaches none gets a new file.
    void Write(const QString &name, const QByteArray &bytes);
    // Another program's writes.
    void Replace(const QString &name, const QByteArray &bytes); // a new file by rename
    void Remove(const QString &name);
    void Rename(const QString &from, const QString &to);
    void HardLink(const QString &existing, const QString &name);
};

// How a file's bytes show in a document: UTF-16 of either byte order
// (with its byte-order mark, an even length and its surrogates in pairs)
// as its characters, anything else as the bytes themselves.
enum class TModelEncoding
{
    Bytes,
    Utf16LE,
    Utf16BE
};

struct TShownFile
{
    QByteArray Text; // as the editor holds it: UTF-8 for UTF-16
    TModelEncoding Encoding = TModelEncoding::Bytes;
};
TShownFile ShownFile(const QByteArray &bytes);
// The bytes that a document of `encoding` holding `text` saves; text that
// is not UTF-8 is saved as its bytes.
QByteArray SavedBytes(const QByteArray &text, TModelEncoding encoding);
// The encoding that a document holding `text` saves in.
TModelEncoding SavedEncoding(const QByteArray &text, TModelEncoding encoding);

// The notice open in a document's page: none, the question of another
// program's change ("Reload" or "Keep my text"), or the file gone ("OK").
enum class TModelNotice
{
    None,
    Changed,
    Gone
};

struct TModelDocument
{
    int Id = 0; // which document it is, as it moves between tabs
    QByteArray Text;
    // How its file holds the text: the file's as last read, kept by Undo
    // and by Save As.
    TModelEncoding Encoding = TModelEncoding::Bytes;
    QString File; // empty: never saved ("Untitled")
    QString Caption = QStringLiteral("Untitled");
    bool Changed = false;
    // The file's bytes as the document last read or wrote them, and as it
    // last noticed them (a change it was told of and kept its text over).
    std::optional<QByteArray> Known;
    std::optional<QByteArray> Noticed;
    TModelNotice Notice = TModelNotice::None;
    QString NoticeName; // the document's name in the notice's text

    // The steps that Undo takes back, the last one first: the text before
    // each, and where typing had ended then.
    struct TStep
    {
        QByteArray Text;
        long TypedEnd = -1;
    };
    std::vector<TStep> Undo;
    // False where what Undo does is not the user's to expect (text that
    // recovery put into an open tab).
    bool UndoKnown = true;
    // Its last save failed: it may bear a file whose bytes its text is not,
    // without being marked changed.
    bool SaveFailed = false;
    // Where the last typing ended: typing on from there is one undo step
    // with it.
    long TypedEnd = -1;
    int FontSize = 10;
    // The line break that pasted and typed line breaks become: the text's
    // first one, as it was read (CR LF for a new document).
    QByteArray LineBreak = "\r\n";
};

// The first line break of `text`; CR LF when there is none.
QByteArray FirstLineBreak(const QByteArray &text);

// The lines of `text` as the editor counts them, each its start and end
// (its line break left out), an empty last line not counted: CR, LF and
// CR LF end a line.
std::vector<std::pair<long, long>> LinesOf(const QByteArray &text);

// The two search dialogs and what they share: the line cursor, and the
// match the replace dialog has recorded.
struct TModelSearch
{
    bool FindOpen = false;
    bool ReplaceOpen = false;
    // The texts in the dialogs' fields, kept from one opening to the next.
    QByteArray FindText;
    QByteArray ReplaceFind;
    QByteArray ReplaceWith;
    int LineNo = 0; // the next line to look at
    int ReplaceCount = 0;
    // The document of the replace dialog's last Find Next (0: none).
    int ReplaceDoc = 0;
    bool Pending = false;
    int PendingLine = 0;
    int PendingPos = 0;     // 1-based
    QByteArray PendingText; // the text found there
};

// How the user answers the questions one command raises.
struct TAnswers
{
    std::vector<bool> SavePrompts{true}; // "Save x.txt", in turn, cycled
    bool Overwrite = true; // "... changed by another program since it was opened. Overwrite it?"
    std::vector<QString> SaveAsNames{QStringLiteral("new1.txt")}; // the Save dialog's, cycled
    bool Recover = true; // "Recover unsaved changes to: ...?"
    // "A save that was writing ... did not finish ... Put back ...?": Yes,
    // No, or Cancel (asked again at the next start).
    enum TPutBack
    {
        PutBackYes,
        PutBackNo,
        PutBackLater
    };
    TPutBack PutBack = PutBackYes;
};

// Where a save that writes its file in place is killed: once `Bytes` of
// the new text are written over the old, as the file is to be cut to the
// new text's length, or as it is to be flushed to disk (all written).
struct TKillPoint
{
    enum TMoment
    {
        AfterBytes,
        AtCut,
        AtSync
    };
    TMoment At = AfterBytes;
    long Bytes = 0;

    // What the file holds then.
    QByteArray Left(const QByteArray &old, const QByteArray &written) const;
};

// Faults known and not fixed yet, each named by a flag (1, 2, 4, ...): a
// session leaves out the steps that meet it (or, where a step cannot be
// left out, expects what the program does now), so that it looks for
// others. A step asks `model.Knows(fault)`; the fault's name for
// --unfixed goes into faultNames in tst_sessions.cpp. Every fault found so
// far is fixed, and its shortest story replays in sessions/Stories.cpp.
enum TKnownFault : int
{
};

struct TSessionModel
{
    static constexpr int MaxDocs = 20;
    static constexpr int MaxRecent = 4;
    // A name whose file exists and cannot be written.
    static inline const QString Unwritable = QStringLiteral("locked/r.txt");

    std::vector<TModelDocument> Docs;
    int Active = -1;
    TModelFiles Files;
    QStringList Recent; // most recent first
    bool Wrap = false;
    bool PrintDialog = false;
    // The recent files and the switches as the settings file holds them:
    // written when the window closes.
    struct TSettings
    {
        QStringList Recent;
        bool Wrap = false;
        bool PrintDialog = false;
    } Written;
    // The boxes with only OK that the last command showed, of those the
    // sessions look at: "No More Matches." and "Max 20 Docs".
    QStringList Told;
    // Whether the last command's start offered to put back a file that a
    // killed save left half written.
    bool OfferedPutBack = false;
    // A file (its number, under the name it was saved as) that a save
    // killed while it wrote left half written, with the bytes it held
    // before and those the save was writing; offered back at each start
    // until answered, or until a save of ours writes the file whole.
    struct TUnfinished
    {
        int File = 0;
        QString Name;
        QByteArray Old;
        QByteArray Written;
    };
    std::vector<TUnfinished> Unfinished;
    // The selection the last Find Next made in the active document.
    std::optional<std::pair<long, long>> Selected;
    TModelSearch Search;
    int NextId = 1;
    // Saves onto Unwritable can be made to fail here.
    bool CanFailSaves = true;
    int Unfixed = 0; // TKnownFault flags
    bool Knows(TKnownFault fault) const { return Unfixed & fault; }

    static TSessionModel Initial(bool canFailSaves, int unfixed);
    static QString CaptionOf(const QString &name);
    // How the reload question names a document: its caption, and its tab's
    // number where another tab bears the same caption.
    QString TabName(const TModelDocument &doc) const;

    const TModelDocument *ActiveDoc() const
    {
        return Active >= 0 && Active < int(Docs.size()) ? &Docs[size_t(Active)] : nullptr;
    }
    // True when a document holds `name` under any spelling: the same name
    // once links are followed (another hard link is another name).
    bool Held(const QString &name) const;

    // The opening of a name, as every way of opening ends: nothing when its
    // file is open already, when 20 documents are open or when there is no
    // such file.
    void Open(const QString &name);
    void New();
    // An edit of the active document (of document d), as one undo step.
    void Edit(const QByteArray &text, long typedEnd = -1);
    void EditDoc(int d, const QByteArray &text, long typedEnd = -1);

    // The find dialog's Find Next, and the replace dialog's Find Next,
    // Replace and Replace All, with the texts the fields hold.
    void FindNext();
    void ReplaceFindNext();
    void Replace(bool all);
    void UndoActive();

    // Save and Save As of document d (Save As with `name`); false when the
    // document was not written (a failed write, or No to the question
    // before overwriting another program's change). `answers` answer the
    // questions that come up.
    bool Save(int d, const TAnswers &answers, int &saveAsUsed);
    bool SaveAs(int d, const QString &name);
    // Close of the active document, Close All, and the exit; false when a
    // failed save stopped it.
    bool CloseActive(const TAnswers &answers);
    bool CloseAll(const TAnswers &answers, bool exiting);
    // A command during which an end was asked for, then the end: the window
    // closes as its close box does. What the command's own writes call for
    // in the other documents of their files waits for the end's loop over
    // the documents, which starts as soon as the command has returned.
    void EndAfter(const std::function<void()> &command, const TAnswers &answers);

    // The program killed once the recovery files are written (a second
    // after the last edit), and started again with `argument` (empty:
    // none); the recovery offer answered as `answers` say. A recovered
    // document knows its file as the killed copy did.
    void CrashAndStart(const QString &argument, const TAnswers &answers);
    // The save of the active document, whose file is written in place
    // (it has two names), killed with the program at `kill`; then the start
    // as CrashAndStart says, which first offers to put back what the file
    // held when the kill left it neither the old text nor the new.
    void KilledSaveAndStart(const TKillPoint &kill, const QString &argument,
                            const TAnswers &answers);
    // Another copy of the program, which handed nothing over (a desktop of
    // its own), opened `name`, was given `typed` at the start of its text,
    // and was killed; then the start of CrashAndStart, which offers that
    // copy's document after this one's.
    void KilledCopyAndStart(const QString &name, const QByteArray &typed, const QString &argument,
                            const TAnswers &answers);

    // Every document looks at its file after a command: one without changes
    // follows it, one with changes asks in the notice of its page, one whose
    // file went marks itself changed and tells so there.
    void Notice();
    // The notice of document d answered by its button, its tab selected
    // first: "Reload" (`reload`) or "Keep my text" for a change, "OK" for a
    // file gone.
    void AnswerNotice(int d, bool reload);

private:
    bool m_inLoop = false;
    bool m_ending = false;
    bool closeAll(const TAnswers &answers, bool exiting);
    void crashAndStart(const QString &argument, const TAnswers &answers,
                       const std::vector<TModelDocument> &others = {});
    // A start's offer of the files killed saves left half written.
    void offerUnfinished(const TAnswers &answers);
    // Searches document d from the line cursor: the line and 1-based
    // position of the first line holding `what`, or none (the cursor then
    // stands past the last line).
    std::optional<std::pair<long, int>> search(int d, const QByteArray &what);
    void reload(TModelDocument &doc, const QByteArray &bytes);
    bool write(int d, const QString &name);
    // The save prompt of document d answered, and the save it leads to;
    // false when that save failed.
    bool prompt(int d, const TAnswers &answers, int &promptIndex, int &saveAsIndex);
};
