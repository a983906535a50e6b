#pragma once

#include "documents/ChangedFlags.h"
#include "platform/printing/Printer.h"
#include "platform/window/Form.h"
#include "platform/window/Keys.h"
#include "services/RecoveryRecord.h"
#include "services/WindowRegistry.h"

#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QMenu;
class QTimer;
class TCheckBox;
class TDiskState;
enum class TNotice;
class TExplorerButton;
class TFileWatcher;
class TFindDialog;
class TJournal;
class TJournalEntry;
class TReplaceDialog;
class TMenuItem;
class TOpenDialog;
class TPageControl;
class TPrintDialog;
class TRichEdit;
class TSaveDialog;
class TSessionEnd;
class TSpinButton;
class TTabSheet;
class TTermination;
class TWindowsList;

// The main window. Its member functions are defined in the folder of the
// area they belong to: app/ (form description, routing, layout, editing
// commands), documents/, search/ and persistence/.
class TForm1 : public TForm
{
    Q_OBJECT
public:
    static constexpr int MaxDocs = 20;
    // The path of a new document, which names no file until it is saved.
    static inline const QString Untitled = QStringLiteral("Untitled");
    // Entries of the recent-files list at the end of the File menu.
    static constexpr int MaxRecent = 4;

    // `arguments` are the command line's arguments after the program name.
    explicit TForm1(TInteraction &ui, const QStringList &arguments = {}, QWidget *parent = nullptr);
    ~TForm1() override;
    // This copy handed its argument over to a running copy, and ends.
    bool HandedOver() const { return HandedOff; }
    // A request to end came while this copy was starting: it ends without
    // showing its window (see TTermination::EndAsSignalled).
    bool EndsAtStart() const { return EndingAtStart; }

    // Components of the form description.
    QLabel *Label1;
    QLabel *Label2;
    QFrame *Panel1;
    TPageControl *PageControl1;
    TExplorerButton *ExplorerButton1, *ExplorerButton2, *ExplorerButton3, *ExplorerButton4,
        *ExplorerButton5, *ExplorerButton6, *ExplorerButton7, *ExplorerButton8, *ExplorerButton9;
    TSpinButton *SpinButton1; // Font size
    TCheckBox *CheckBox1;     // Wordwrap
    TCheckBox *CheckBox2;     // Print dialog
    TOpenDialog *OpenDialog1;
    TSaveDialog *SaveDialog1;
    TPrintDialog *PrintDialog1;
    TFindDialog *FindDialog1;
    TReplaceDialog *ReplaceDialog1;
    TWindowRegistry *Registry;
    TWindowsList *Winlist;
    QMenu *File1, *Edit1, *Help1;
    TMenuItem *New1, *Open1, *SaveAs1, *Save1, *Close1, *CloseAll1, *Print1, *Quit1;
    TMenuItem *N2;                            // Separator
    TMenuItem *old11, *old21, *old31, *old41; // Recent files
    TMenuItem *Undo1, *Cut1, *Copy1, *Paste1, *Find1, *Replace1, *Help2;
    QMenu *PopupMenu1;
    TMenuItem *Cut2, *Copy2, *Paste2, *Find2, *Replace2;
    TMenuItem *N1; // Separator
    TMenuItem *New2, *Open2, *Save2, *SaveAs2, *SaveAll1, *Close2, *CloseAll2, *Print2;

    // Window events.
    void FormCreate(QObject *Sender);
    void FormResize(QObject *Sender);
    void FormKeyDown(QObject *Sender, int &Key, TShiftState Shift);
    void FormShow(QObject *Sender);
    void FormClose(QObject *Sender);
    void AppMessage(const THandOff &handOff);
    void WMDropFiles(const QStringList &files);

    // Ending from outside: signals and the desktop session's end reach the
    // window through `termination`.
    void EndOnRequestsFrom(TTermination &termination);
    void TerminationRequested();
    void SessionEnding(TSessionEnd &session);
    void SessionEnded();

    // Commands.
    void ExplorerButton1Click(QObject *Sender); // New
    void ExplorerButton2Click(QObject *Sender); // Open
    void ExplorerButton3Click(QObject *Sender); // Save As
    void ExplorerButton4Click(QObject *Sender); // Save
    void ExplorerButton5Click(QObject *Sender); // Close
    void ExplorerButton6Click(QObject *Sender); // Close All
    void ExplorerButton7Click(QObject *Sender); // Save All
    void ExplorerButton8Click(QObject *Sender); // Print
    void ExplorerButton9Click(QObject *Sender); // Help
    void Help2Click(QObject *Sender);
    void Undo1Click(QObject *Sender);
    void Find1Click(QObject *Sender);
    void Find2Click(QObject *Sender);
    void Replace1Click(QObject *Sender);
    void Replace2Click(QObject *Sender);
    void FindDialog1Find(QObject *Sender);
    void ReplaceDialog1Find(QObject *Sender);
    void ReplaceDialog1Replace(QObject *Sender);
    void CutToClip();
    void CopyToClip();
    void PasteClip();
    void CheckBox1Click(QObject *Sender);       // Wordwrap
    void CheckBox2Click(QObject *Sender);       // Print dialog
    void SpinButton1DownClick(QObject *Sender); // Smaller font
    void SpinButton1UpClick(QObject *Sender);   // Larger font
    void Quit1Click(QObject *Sender);
    void old11Click(QObject *Sender); // Recent file

    // Forwarding handlers: each calls its command with the same sender.
    void New1Click(QObject *Sender);
    void New2Click(QObject *Sender);
    void Open1Click(QObject *Sender);
    void Open2Click(QObject *Sender);
    void SaveAs1Click(QObject *Sender);
    void Save2Click(QObject *Sender);
    void Save1Click(QObject *Sender);
    void SaveAs2Click(QObject *Sender);
    void Close1Click(QObject *Sender);
    void Close2Click(QObject *Sender);
    void CloseAll1Click(QObject *Sender);
    void CloseAll2Click(QObject *Sender);
    void SaveAll1Click(QObject *Sender);
    void Cut1Click(QObject *Sender);
    void Cut2Click(QObject *Sender);
    void Copy1Click(QObject *Sender);
    void Copy2Click(QObject *Sender);
    void Paste1Click(QObject *Sender);
    void Paste2Click(QObject *Sender);
    void Print1Click(QObject *Sender);
    void Print2Click(QObject *Sender);

    // Operations.
    void CreatePage();
    void MyOnChange(QObject *Sender);
    void MenuDoc();
    void ReadLog();  // Load settings
    void WriteLog(); // Save settings
    // Each returns false when the user cancelled the name dialog, and
    // throws when writing fails.
    bool SaveDoc(int s);
    bool SaveDocAs(int s);
    // Closes every document from the last tab to the first, with a save
    // prompt for each changed one. A failed save stops it there.
    void CloseDocumentsAtExit();

    // The safeguards (documents/Recovery.cpp, documents/DiskChanges.cpp).
    // Each document has a recovery file while it has unsaved changes, and
    // remembers its file as last read or saved; both are children of its
    // editor, so they move with it and go when the document is closed.
    void TrackDocument(int n, const TFileStamp &loaded);
    void KeepForRecovery(int i);
    void DocumentSaved(int s, const TFileStamp &written);
    // After a Save As whose write failed: the document's file is the one at
    // its new name, as it is.
    void FileNameChanged(int s);
    // Save's question before it writes over a file that another program
    // changed since it was read: the file as it is then, which the save may
    // write over; none when the answer is No.
    std::optional<TFileVersion> MayOverwrite(int s);
    // The same question again just before the new text takes the file's
    // place, when the file changed since `before`; false when the answer
    // is No.
    bool MayStillOverwrite(int s, const TFileVersion &before);
    // Offers back the unsaved changes that copies which ended without
    // closing their documents left behind.
    void OfferRecovery();
    // Tells which files a copy that ended while saving them in place may
    // have damaged, and offers their old contents back.
    void OfferUnfinishedSaves();
    // Brings the recovery file of every changed document up to date and
    // waits until they are written: the first thing done when the program
    // is told to end.
    void FlushJournal();
    // The same for document `i` alone: before its file is written in place,
    // which a copy killed in the middle leaves damaged, its old contents
    // offered back at the next start and this text after them.
    void FlushJournalOf(int i);
    // Compares each document's file with what the document holds of it, and
    // deals with each change: reloads, asks or tells.
    void CheckDiskFiles();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The form's state. The tests' fixture is the one place outside the form
    // that reaches it.
    friend class FormFixture;

    // The document table: slot i is page index i of PageControl1.
    int DocCount = 0;
    std::array<TTabSheet *, MaxDocs> Sheets{};
    std::array<TRichEdit *, MaxDocs> Editors{};
    // Each write also shows or takes away the mark on the tab at that index.
    TChangedFlags<MaxDocs> Changed;
    QString FileToOpen;
    bool OpenByPath = false;
    int SavePage = 0;
    int RecentCount = 0;
    bool PrintDlgOn = false;
    // The search: one line cursor for both dialogs, the line last read and
    // the replace dialog's recorded match (its line, 1-based position,
    // length and text, and the document it was found in).
    int LineNo = 0;
    QByteArray LineText;
    int MatchPos = 0;
    int MatchLen = 0;
    int MatchLine = 0;
    QByteArray MatchText;
    int ReplacePage = 0;
    QPointer<TRichEdit> ReplaceEditor;
    int ReplaceCount = 0;
    bool MatchPending = false;
    // Start-up and the hand-off: the command line, the running copy found,
    // whether this copy handed its argument over (and so ends at once), and
    // hand-offs taken but not opened yet: they wait for the start-up files
    // and for a loop over the documents to end.
    QStringList CommandLine;
    bool HasArgument = false;
    QString OtherWnd;
    bool HandedOff = false;
    bool EndingAtStart = false;
    int DocumentLoops = 0;
    QList<THandOff> PendingHandOffs;
    bool StartupFilesOpened = false;
    bool HelpShown = false;
    QWidget *HelpForm = nullptr;
    // The safeguards beside the document table: the recovery journal (made
    // when first needed; whether it was told that it cannot write), and the
    // watch on the open files.
    std::shared_ptr<TJournal> Journal;
    bool JournalFailureShown = false;
    TFileWatcher *DiskWatcher = nullptr;
    QTimer *DiskCheckTimer = nullptr;
    bool DiskCheckRunning = false;
    // The application's printer and the text stream bound to it.
    std::unique_ptr<TPrinter> Printer = std::make_unique<TPrinter>();
    TPrinterText PrnFile;

    void createLabels();
    void createToolbar();
    void createPageControl();
    void createMainMenu();
    void createEditorPopupMenu();
    void createDialogs();
    void completeForm();
    void routeCommands();

    // The editor of the active document; none while no document is open.
    TRichEdit *ActiveEditor() const;
    void PlaceWindow();
    void FreeHelpWindow();
    TRichEdit *ReplaceTarget();
    void ReplaceAllLines(TRichEdit *editor);
    int SearchOn(TRichEdit *editor, const QByteArray &what);
    void SetDialogFilters();
    void WriteDoc(int s, const QString &path, const QString &name, const TFileVersion &before);
    void SavePrompt(int i);
    void CloseDocument(int i);
    void CloseDocuments(bool selectEach);
    void CompactAfterClose(int i);
    void MakeTableConsistent();
    void OpenPath(const QString &path);
    // What the tab of a document with this path shows, and the recent-files
    // entry at `position` for it, whose "&" and digit alone make a mnemonic.
    static QString CaptionOf(const QString &path);
    static QString RecentCaption(int position, const QString &path);
    // The recent-files entry at `position`, 1 to MaxRecent, from the top.
    TMenuItem *RecentEntry(int position) const;
    void TakeArgument();
    bool HandOverToRunningCopy();
    TDelivery HandOver(int item, const QDeadlineTimer &waitForEnd);
    void OpenPendingHandOffs();
    void OpenHandOff(const THandOff &handOff);
    void EndDocumentLoop();
    std::shared_ptr<TJournal> RecoveryJournal();
    // Tells that unsaved text cannot be kept for recovery: in the page of
    // the document whose recovery file is `name`, else of the active one,
    // else in a box.
    void TellJournalRefused(const QString &problem, const QString &name = {});
    TJournalEntry *JournalOf(int i) const;
    TDiskState *DiskStateOf(int i) const;
    int SlotOf(const TRichEdit *editor) const;
    TRecoveryRecord RecordOf(const TRichEdit *editor) const;
    void OpenRecovered(const TRecoveryRecord &record, const QString &name);
    bool RecoverIntoOpenDocument(const TRecoveryRecord &record, const QString &name);
    void TakeRecovered(int i, const TRecoveryRecord &record, const QString &name);
    void WatchFile(int n, const TFileStamp &stamp);
    void FileChangedOnDisk(const QString &path);
    void CheckDiskFile(int i);
    // How a question about document `i`'s file names the document: its
    // caption, with its tab's number where another tab bears the same one.
    QString TabName(int i) const;
    void ReloadDocument(int i);
    // Reads the file again; when it cannot be read, the page tells why.
    void ReloadOrTell(int i);
    // The notice in document i's page: shown in place of the one open, or
    // closed; and what its answer does.
    TDiskState &DiskStateFor(int i);
    void ShowNotice(int i, TNotice notice, const QString &text, TMsgDlgType type = mtWarning);
    void CloseNotice(int i);
    void NoticeAnswered(const TRichEdit *editor, int answer);
    void ScheduleDiskCheck(int ms);
    bool FormShown = false;
    // Hand-offs are being opened: what they show comes up unasked, maybe
    // while the user types.
    bool OpeningHandOffs = false;
    // The same for a drop: it may come while the user types.
    bool OpeningDrop = false;
    bool OpeningUnasked() const { return OpeningHandOffs || OpeningDrop; }

    // Paths that name no file are reported in one box at a time: while it is
    // open, further ones are added to it.
    void ReportNotFound(const QString &path);
    void FoldMissingHandOffs();
    // The same for the document limit: one box, which covers the paths
    // that reach the limit while it is open.
    bool IsOpen(const QString &path) const;
    void ReportLimit();
    bool WouldReachLimit(const THandOff &handOff) const;
    void FoldLimitedHandOffs();
    bool LimitShown = false;
    TBoxText NotFoundText;
    QStringList NotFoundNames;
    int NotFoundCount = 0;

    // Ending: the window's close is running; a request to end waits for the
    // command in progress; the session has ended, and the documents whose
    // saving the user declined when it was about to end (with their text
    // then), which are not asked about again.
    bool Closing = false;
    bool TerminationPending = false;
    // While a request to end from outside (a signal, the session's end)
    // asks about each changed document: its prompts come unasked.
    bool EndingFromOutside = false;
    bool SessionOver = false;
    struct TDeclinedDocument
    {
        QPointer<TRichEdit> Editor;
        QByteArray Fingerprint;
    };
    QList<TDeclinedDocument> DeclinedAtSessionEnd;
    bool DeclinedForSession(int i) const;
};
