/*
 * Drives a real main window in a directory of its own and compares it with the model of the
 * session. A step gives its answers to Begin, acts through the window's menus and dialogs, and
 * then calls End, which lets events and file checks finish before verify compares the window and
 * verifyFiles the disk. Boxes and dialogs are answered by the handlers set in answerBoxes, from
 * the answers and counters that Begin stored. The window can be replaced within a session:
 * StartAgain follows an ordinary close, while crashAndStart first arranges the recovery files as a
 * killed process would leave them.
 */
#include "sessions/Session.h"

#include "sessions/Story.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/FindDialogs.h"
#include "system/FileNames.h"

#include "services/RecoveryRecord.h"

#include "support/ChildProcess.h"
#include "support/RealCopy.h"
#include "system/Termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <rapidcheck.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string text(const QString &s)
{
    return s.toStdString();
}

// RC_FAIL throws, so nothing after a failed check runs and the first difference is the one
// reported. The message is built by the caller even when the check holds, so whatever it reads
// must be valid in both cases.
void require(bool holds, const std::string &what)
{
    if (!holds)
        RC_FAIL(what);
}

// Sets or clears the immutable flag of a file; false where the file system
// or the user cannot.
bool setImmutable(const QString &path, bool immutable)
{
    // Opening for reading is enough for the flags, and it is the only way in once the file is
    // immutable, as opening it for writing is then refused.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first because setting them replaces the whole set; this way only the
    // immutable bit changes.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// A file that the user cannot write, in a directory the user cannot write.
bool makeUnwritable(const QString &file)
{
    // Permission bits do not stop root, so root needs the immutable flag. For other users the file
    // mode blocks writing in place, and the directory mode blocks putting a new file under the
    // same name.
    if (geteuid() == 0)
        return setImmutable(file, true);
    const QByteArray directory = EncodeFileName(QFileInfo(file).path());
    return chmod(EncodeFileName(file).constData(), 0444) == 0 &&
           chmod(directory.constData(), 0555) == 0;
}

// Undoes makeUnwritable by the same choice of root or not. Results are ignored, so it can also be
// called where the file was never made unwritable.
void makeWritable(const QString &file)
{
    if (geteuid() == 0) {
        setImmutable(file, false);
        return;
    }
    chmod(EncodeFileName(QFileInfo(file).path()).constData(), 0755);
    chmod(EncodeFileName(file).constData(), 0644);
}

bool activate(FormFixture &f)
{
    f.form->activateWindow();
    // qWaitFor keeps the event loop running while it waits, which the activation needs in order to
    // arrive; after 5 seconds it gives up with false.
    return QTest::qWaitFor([&] { return f.form->isActiveWindow(); }, 5000);
}

// Names of the session's directory that are not the program's own
// (settings, runtime and state directories), regular files and links.
std::set<QString> namesOnDisk(const QString &root)
{
    namespace fs = std::filesystem;
    std::set<QString> names;
    const fs::path base = EncodeFileName(root).toStdString();
    // With an error code the iteration does not throw: a root that cannot be read gives an empty
    // set.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const QString name =
            DecodeFileName(QByteArray::fromStdString(it->path().lexically_relative(base).string()));
        // Only directories directly under the root are left out; one named "config" inside "sub"
        // would still be searched. Without disable_recursion_pending the loop would go on into the
        // directory just skipped.
        if (it.depth() == 0 && it->is_directory() &&
            (name == QLatin1String("config") || name == QLatin1String("runtime") ||
             name == QLatin1String("state"))) {
            it.disable_recursion_pending();
            continue;
        }
        // is_directory follows links, so a link to a directory counts as a name only because
        // is_symlink is asked first.
        if (it->is_symlink() || !it->is_directory())
            names.insert(name);
    }
    return names;
}

} // namespace

// Lays out the model's initial files on disk before the first check. The order matters: the
// unwritable file comes last, since its directory then takes no new entries.
TSession::TSession()
{
    const TSessionModel initial = TSessionModel::Initial(true, 0);
    QDir().mkpath(Path(QStringLiteral("sub")));
    std::map<int, QString> firstName;
    // Names maps each name to a file number. The first name of a number is written, the others
    // become hard links to it: if two names both have number 1, one file with two names results,
    // which verifyFiles later confirms by the inode.
    for (const auto &[name, file] : initial.Files.Names) {
        const auto first = firstName.find(file);
        if (first == firstName.end()) {
            WriteFile(Path(name), initial.Files.Contents.at(file));
            firstName[file] = name;
        } else if (::link(EncodeFileName(Path(first->second)).constData(),
                          EncodeFileName(Path(name)).constData()) != 0) {
            qFatal("cannot make the hard link %s", qPrintable(name));
        }
    }
    for (const auto &[name, target] : initial.Files.Links) {
        // The target is stored as the model gives it, without Path, so a relative one is resolved
        // from the directory of the link.
        if (::symlink(EncodeFileName(target).constData(), EncodeFileName(Path(name)).constData()) !=
            0)
            qFatal("cannot make the link %s", qPrintable(name));
    }
    // False where the file could not be protected, for instance for root on a file system without
    // the immutable flag.
    m_canFailSaves = makeUnwritable(Path(TSessionModel::Unwritable));
    answerBoxes();
    connectTermination();
    if (!activate(Fixture))
        qWarning("the window did not become active");
}

TSession::~TSession()
{
    // Runs in the destructor's body, so the protection is lifted before any member is destroyed.
    makeWritable(Path(TSessionModel::Unwritable));
}

TRichEdit *TSession::ActiveEditor() const
{
    // Gives null when no slot is active or the slot lies beyond the open documents.
    const int slot = Fixture.ActiveSlot();
    return slot >= 0 && slot < Fixture.DocCount() ? Fixture.Editor(slot) : nullptr;
}

// Every question is answered as the command in progress says; a box that
// no command expects is recorded and answered as Escape would.
void TSession::answerBoxes()
{
    ScriptedUi &ui = Fixture.ui;
    ui.OtherBoxes = [this](const TMessageBox &box) {
        const QString &t = box.Text;
        // The Yes button is required too, so a plain notice that begins with "Save " is not taken
        // for a question. "Saves that were writing" does not match either, as no space follows
        // "Save".
        if (t.startsWith(QLatin1String("Save ")) && box.Buttons.contains(mbYes)) {
            // The answers are used in turn and start over at the end: with two of them, the third
            // question has index 2 % 2 = 0 and gets the first again. The list must hold at least
            // one.
            const bool yes =
                m_answers.SavePrompts[size_t(m_prompts++) % m_answers.SavePrompts.size()];
            return yes ? mrYes : mrNo;
        }
        if (t.startsWith(QLatin1String("A save that was writing ")) ||
            t.startsWith(QLatin1String("Saves that were writing "))) {
            // Only noted here; verify compares it with what the model expects.
            m_putBackOffered = true;
            static const TModalResult answer[] = {mrYes, mrNo, mrCancel};
            // PutBack is an index from 0 to 2: put back, do not, or cancel.
            return answer[m_answers.PutBack];
        }
        if (t.startsWith(QLatin1String("Recover unsaved changes to:")))
            return m_answers.Recover ? mrYes : mrNo;
        if (t.endsWith(QLatin1String("Overwrite it?")))
            return m_answers.Overwrite ? mrYes : mrNo;
        // Recorded instead of failing on the spot, because a failure throws and this runs in the
        // middle of the window's own code. verify reports it.
        m_unexpected.append(t);
        return ModalResultOf(box.Escape);
    };
    ui.OtherFileDialogs = [this](const TFileDialogRequest &request) {
        // A step that opens a file supplies its own answer elsewhere, so an Open dialog arriving
        // here is unexpected and gets no choice.
        if (request.DialogKind != TFileDialogRequest::Save) {
            m_unexpected.append(QStringLiteral("an Open dialog"));
            return std::optional<TFileDialogAnswer>();
        }
        // Taken in turn like the answers to the save questions, with a counter of its own; this
        // list must not be empty either.
        const QString name =
            m_answers.SaveAsNames[size_t(m_saveAs++) % m_answers.SaveAsNames.size()];
        return std::optional<TFileDialogAnswer>(TFileDialogAnswer{Path(name), 1});
    };
}

// Has to come before the step acts, because all that verify reads about questions and messages is
// counted from here.
void TSession::Begin(const TAnswers &answers)
{
    m_answers = answers;
    m_prompts = 0;
    m_saveAs = 0;
    m_putBackOffered = false;
    m_unexpected.clear();
    // Marks where this step's boxes begin: after 5 earlier boxes, ToldSoFar starts at index 5.
    m_shown = Fixture.ui.Shown.size();
}

void TSession::ActivateWindow()
{
    if (!activate(Fixture))
        RC_FAIL("the window did not become active");
}

QStringList TSession::ToldSoFar() const
{
    QStringList told;
    for (qsizetype i = m_shown; i < Fixture.ui.Shown.size(); ++i) {
        const TMessageBox &box = Fixture.ui.Shown[i];
        // Questions are left out; they were answered by the handlers and are not messages told to
        // the user.
        if (box.OnlyInforms())
            told.append(box.Text);
    }
    return told;
}

void TSession::End(const TSessionModel &model)
{
    // Several rounds, since handling one event can queue another.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // A check of the files that the command's own writes started.
    require(QTest::qWaitFor([&] { return !Fixture.DiskCheckDue(); }, 20000),
            "the check of the files never ran");
    verify(model);
}

void TSession::SettleAfterOutsideChange(bool watched)
{
    // A change that goes unnoticed shows in the checks that follow.
    if (watched)
        (void)QTest::qWaitFor([&] { return Fixture.DiskCheckDue(); }, 2000);
    require(QTest::qWaitFor([&] { return !Fixture.DiskCheckDue(); }, 20000),
            "the check of the files never ran");
}

bool TSession::CloseWindow()
{
    // Returns false when the window refused to close. The form object itself lives on until
    // StartAgain.
    return Fixture.form->close();
}

void TSession::StartAgain(const QStringList &arguments)
{
    // The old window goes first, so two never exist side by side, and it goes before the
    // termination object it was connected to. The handlers in Fixture.ui stay, so questions asked
    // at the start are still answered from the current step.
    Fixture.form.reset();
    // The program starts afresh: no request to end is pending.
    m_termination.reset();
    Fixture.form = std::make_unique<TForm1>(Fixture.ui, arguments);
    // m_termination is null at this point, so this makes a new one and ties the new window to it.
    connectTermination();
    Fixture.form->show();
    if (!QTest::qWaitForWindowExposed(Fixture.form.get()) || !activate(Fixture))
        qWarning("the window started again is not shown and active");
}

void TSession::KillSaveAndStart(const QString &name, const QByteArray &text, const QString &moment,
                                const QStringList &arguments)
{
    // Written out now, so that the recovery files read in crashAndStart hold the latest text of
    // the open documents.
    Fixture.form->FlushJournal();
    // The window is not told: the copy that saves dies with its save.
    QProcess save;
    save.start(QStringLiteral(TOVIK_SAVEHELPER),
               {QStringLiteral("--killed-at"), moment, Path(name)});
    save.write(text);
    // Closing the channel marks the end of the text for the helper, which would otherwise go on
    // waiting for input.
    save.closeWriteChannel();
    require(save.waitForFinished(60000), "the killed save did not end");
    // After a crash QProcess gives the number of the signal as the exit code on Unix. A helper
    // that never reached the given moment ends normally, and the step fails here with its output.
    require(save.exitStatus() == QProcess::CrashExit && save.exitCode() == SIGKILL,
            "the save was not killed: " + save.readAll().toStdString() +
                save.readAllStandardError().toStdString());
    crashAndStart(arguments);
}

namespace {
// Shared by all sessions of the run and not owned here; null until SetDisplay is called.
XServer *runDisplay = nullptr;
} // namespace

void TSession::SetDisplay(XServer *display)
{
    runDisplay = display;
}

bool TSession::HasDisplay()
{
    // KillCopyAndStart uses the pointer without a test of its own, so this must be true before it
    // is called.
    return runDisplay && !runDisplay->Display().isEmpty();
}

// Leaves the recovery file of a real second process: the program is started on the X display,
// typed into, and killed once its typing is on disk. Then this window crashes as well, and the new
// one starts with the files of both.
void TSession::KillCopyAndStart(const QString &name, const QString &typed,
                                const QStringList &arguments)
{
    const XServer &x = *runDisplay;
    RealCopy copy;
    const QString path = Path(name);
    const QString window = copy.Start(x, QStringLiteral(TOVIK_BINARY), {path}, Fixture.StatePath());
    require(!window.isEmpty() && x.Type(window, typed), "the other copy could not be typed into");
    // The text the copy shows of its file (a UTF-16 file as its text).
    const QByteArray expected = typed.toUtf8() + ShownFile(ReadFile(path)).Text;
    const QDir recovery(Fixture.RecoveryPath());
    const auto keeps = [&] {
        for (const QString &file :
             recovery.entryList({QStringLiteral("*.recovery")}, QDir::Files)) {
            // A file that does not decode is passed over and read again at the next poll. The
            // process number keeps this window's own recovery files from being mistaken for the
            // copy's.
            const auto record = DecodeRecovery(ReadFile(recovery.filePath(file)));
            if (record && record->Writer.Process == copy.process.processId() &&
                record->Text == expected)
                return true;
        }
        return false;
    };
    require(QTest::qWaitFor(keeps, 60000), "the other copy's recovery file never held the typing");
    // The end has to be awaited, since crashAndStart recognises the copy's files by their writer
    // no longer running.
    require(SignalChild(copy.process, SIGKILL) && copy.process.waitForFinished(20000),
            "the other copy could not be killed");
    Fixture.form->FlushJournal();
    crashAndStart(arguments);
}

// SIGTERM, SIGHUP and SIGINT reach the window as they do in the program.
void TSession::connectTermination()
{
    // The object is made once and kept until StartAgain drops it; repeated calls only connect the
    // form.
    if (!m_termination)
        m_termination = std::make_unique<TTermination>();
    Fixture.form->EndOnRequestsFrom(*m_termination);
}

std::unique_ptr<QProcess> TSession::StartSecondCopy(const QString &argument)
{
    auto copy = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The copy shares the session's runtime directory but has its own settings and state, so what
    // it stores there stays out of the directories that belong to the first window.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Fixture.RuntimePath());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_copyHome.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"),
                       m_copyHome.filePath(QStringLiteral("state")));
    // A platform chosen by the caller's environment is kept; otherwise the copy needs no display.
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy->setProcessEnvironment(environment);
    // A relative argument is resolved from the session's directory.
    copy->setWorkingDirectory(Path(QString()));
    // Error output joins the normal output, so the one readAll in AwaitExit gets both.
    copy->setProcessChannelMode(QProcess::MergedChannels);
    copy->start(QStringLiteral(TOVIK_BINARY), {argument});
    require(copy->waitForStarted(20000), "the second copy did not start");
    return copy;
}

QString TSession::SecondCopyConfig() const
{
    // Lies under the XDG_CONFIG_HOME that StartSecondCopy sets; the two paths must be changed
    // together.
    return m_copyHome.filePath(QStringLiteral("config/tovik/tovik.cfg"));
}

void TSession::AwaitExit(QProcess &copy)
{
    // Waits with the event loop running, not with waitForFinished, so this process can still
    // handle what the other copy asks of it.
    require(QTest::qWaitFor([&] { return copy.state() == QProcess::NotRunning; }, 60000),
            "the second copy did not end");
    // What the copy said, but the offscreen platform's notes.
    for (const QByteArray &line : copy.readAll().split('\n')) {
        if (!line.isEmpty() && !line.startsWith("This plugin does not support"))
            std::fprintf(stderr, "second copy: %s\n", line.constData());
    }
}

void TSession::Signal(int signal)
{
    bool taken = false;
    // Connected before the signal is sent, so that its arrival cannot be missed.
    const QMetaObject::Connection connection = QObject::connect(
        m_termination.get(), &TTermination::SignalReceived, [&taken] { taken = true; });
    ::kill(::getpid(), signal);
    const bool handled = QTest::qWaitFor([&] { return taken; }, 20000);
    // The lambda refers to a local variable, so the connection must be cut before the function is
    // left. That includes leaving by the throw in require, hence the order.
    QObject::disconnect(connection);
    require(handled, "the window never took the signal");
}

// Lets one step begin its answers again from the first, while the boxes already shown and the
// unexpected ones stay recorded for verify.
void TSession::RestartAnswers()
{
    m_prompts = 0;
    m_saveAs = 0;
}

void TSession::CrashAndStart(const QStringList &arguments)
{
    Fixture.form->FlushJournal();
    crashAndStart(arguments);
}

// Imitates a kill within the test process. The records are read into memory, the window is
// destroyed, and the records are written again under another identity, for the new window to find.
void TSession::crashAndStart(const QStringList &arguments)
{
    const QDir recovery(Fixture.RecoveryPath());
    QList<TRecoveryRecord> left;
    QStringList ours;
    for (const QString &name : recovery.entryList(QDir::Files)) {
        const auto record = DecodeRecovery(ReadFile(recovery.filePath(name)));
        // Another copy's, killed for real, stay as they are.
        if (record && !record->Writer.IsRunning())
            continue;
        // A file that cannot be decoded is listed for removal too, but has no record to be written
        // back.
        ours.append(name);
        if (record)
            left.append(*record);
    }
    // What a copy killed now leaves: its recovery files, of a process that
    // no longer runs; of one that started at boot, so that they come
    // before those of other copies killed.
    Fixture.form.reset();
    // Removed after the window is gone, so nothing it did to its files on the way out remains. A
    // file already deleted by then does no harm.
    for (const QString &name : ours)
        QFile::remove(recovery.filePath(name));
    QStringList names;
    for (TRecoveryRecord record : left) {
        // Changed before Tag is called, so the file name and the record inside it name the same
        // writer. The loop variable is a copy for this reason.
        record.Writer.Started = 1;
        names.append(record.Writer.Tag() + QStringLiteral("-%1.recovery").arg(record.Serial));
        WriteFile(recovery.filePath(names.last()), EncodeRecovery(record));
    }
    StartAgain(arguments);
    // Waits until the new window has taken over every file written above. With no records the list
    // is empty, none_of is true and the wait ends at once.
    require(QTest::qWaitFor(
                [&] {
                    return std::none_of(names.begin(), names.end(),
                                        [&](const QString &name) { return recovery.exists(name); });
                },
                20000),
            "the recovery files of the killed copy were not taken");
}

// Compares what the step left with the model, from boxes and messages through the documents to the
// switches and lists, and the disk last. It relies on End having waited, as a check still due
// could change texts or notices during the comparison.
void TSession::verify(const TSessionModel &model)
{
    const FormFixture &f = Fixture;
    require(m_putBackOffered == model.OfferedPutBack,
            m_putBackOffered ? "the start offered to put back a file that no save left half written"
                             : "the start did not offer to put back a file a killed save damaged");
    require(m_unexpected.isEmpty(),
            "a box or dialog no step expected: " + text(m_unexpected.join(QStringLiteral(" | "))));
    QStringList told;
    for (const QString &text : ToldSoFar()) {
        // Only these two messages are part of the model; others that merely inform are not
        // compared. Inside the loop the name text means the message, not the helper function.
        if (text.startsWith(QLatin1String("No More Matches.")) ||
            text == QLatin1String("Max 20 Docs"))
            told.append(text);
    }
    require(told == model.Told, "told [" + text(told.join(QStringLiteral(" | "))) +
                                    "], the model says [" +
                                    text(model.Told.join(QStringLiteral(" | "))) + "]");
    // Compared only when the model holds a selection, as byte positions in the editor.
    if (model.Selected) {
        const TRichEdit *editor = ActiveEditor();
        const long start = editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long end = editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
        require(std::make_pair(start, end) == *model.Selected,
                "Find Next selected " + std::to_string(start) + " to " + std::to_string(end) +
                    ", the model says " + std::to_string(model.Selected->first) + " to " +
                    std::to_string(model.Selected->second));
    }
    // Must pass before the loop, which uses the window's count as an index into the model's
    // documents.
    require(f.DocCount() == int(model.Docs.size()),
            "documents open: " + std::to_string(f.DocCount()) + ", the model says " +
                std::to_string(model.Docs.size()));
    require(f.form->PageControl1->PageCount() == f.DocCount(), "the tabs do not match the count");
    for (int i = 0; i < f.DocCount(); ++i) {
        const TModelDocument &doc = model.Docs[size_t(i)];
        const std::string which =
            "document " + std::to_string(i + 1) + " (" + text(doc.Caption) + ")";
        const QByteArray bytes = f.Editor(i)->Bytes();
        require(bytes == doc.Text,
                which + " shows " + Escaped(bytes) + ", the model says " + Escaped(doc.Text));
        require(f.Sheet(i)->Caption() == doc.Caption,
                which + " is captioned " + text(f.Sheet(i)->Caption()));
        // Indexed by the value of doc.Encoding, so the order must match that enumeration: 1 is
        // UTF-16LE, 2 is UTF-16BE.
        static const QString encodings[] = {QString(), QStringLiteral("UTF-16LE"),
                                            QStringLiteral("UTF-16BE")};
        require(f.Sheet(i)->HintNote() == encodings[int(doc.Encoding)],
                which + " names the encoding \"" + text(f.Sheet(i)->HintNote()) +
                    "\", the model says \"" + text(encodings[int(doc.Encoding)]) + '"');
        // The model's names are relative to the session's directory while the window shows full
        // paths; a document without a file shows the fixed name.
        const QString path = doc.File.isEmpty() ? TForm1::Untitled : Path(doc.File);
        require(f.Sheet(i)->Hint() == path, which + " is of the file " + text(f.Sheet(i)->Hint()));
        require(bool(f.Changed(i)) == doc.Changed,
                which + (doc.Changed ? " is not marked changed" : " is marked changed"));
        // The notice in its page, which waits for its buttons.
        QString notice;
        // With None the expected text stays empty, so a notice left over from an earlier step is
        // caught as well.
        switch (doc.Notice) {
        case TModelNotice::None:
            break;
        case TModelNotice::Changed:
            notice = doc.NoticeName +
                     QStringLiteral(" was changed by another program. Reload it and lose your "
                                    "changes?");
            break;
        case TModelNotice::Gone:
            notice =
                doc.NoticeName + QStringLiteral(" was deleted or renamed by another program. "
                                                "Its text stays open here, marked as changed.");
            break;
        }
        require(f.NoticeText(i) == notice, which + " shows the notice \"" + text(f.NoticeText(i)) +
                                               "\", the model says \"" + text(notice) + '"');
        require(f.Editor(i)->WordWrap() == model.Wrap, which + " does not wrap as the switch says");
        require(f.Editor(i)->Font().Size() == doc.FontSize,
                which + " has font size " + std::to_string(f.Editor(i)->Font().Size()));
        // Each pair is looked at once: document 2 against 0 and 1, for example. FileOf compares
        // the files behind the names, so two names of one file count as the same. Pairs with a
        // change, a failed save or a vanished file may differ and are left out.
        for (int j = 0; j < i; ++j) {
            const TModelDocument &other = model.Docs[size_t(j)];
            if (!doc.File.isEmpty() && !other.File.isEmpty() &&
                model.Files.FileOf(doc.File) == model.Files.FileOf(other.File) &&
                model.Files.Exists(doc.File) && !f.Changed(i) && !f.Changed(j) && !doc.SaveFailed &&
                !other.SaveFailed)
                require(bytes == f.Editor(j)->Bytes(),
                        "two unchanged documents of one file show different texts");
        }
    }
    // With no documents there is no active one to compare.
    if (!model.Docs.empty())
        require(f.ActiveSlot() == model.Active,
                "the active document is " + std::to_string(f.ActiveSlot() + 1) +
                    ", the model says " + std::to_string(model.Active + 1));
    require(f.form->CheckBox1->Checked() == model.Wrap, "the Wordwrap switch is wrong");
    require(f.form->FindDialog1->isVisible() == model.Search.FindOpen,
            model.Search.FindOpen ? "the find dialog is closed" : "the find dialog is open");
    require(f.form->ReplaceDialog1->isVisible() == model.Search.ReplaceOpen,
            model.Search.ReplaceOpen ? "the replace dialog is closed"
                                     : "the replace dialog is open");
    require(f.PrintDlgOn() == model.PrintDialog, "the print-dialog switch is wrong");
    // The model may remember more names than the menu shows, so its count is capped at MaxRecent.
    require(f.RecentCount() == std::min(int(model.Recent.size()), TSessionModel::MaxRecent),
            "the recent-files list has " + std::to_string(f.RecentCount()) + " entries");
    // Four menu items, in the order of the model's list; the count checked above bounds the loop.
    const std::array recent{f.form->old11, f.form->old21, f.form->old31, f.form->old41};
    for (int k = 0; k < f.RecentCount(); ++k)
        require(recent[size_t(k)]->Hint() == Path(model.Recent[k]),
                "recent entry " + std::to_string(k + 1) + " is " + text(recent[size_t(k)]->Hint()));
    verifyFiles(model);
}

void TSession::verifyFiles(const TSessionModel &model)
{
    std::set<QString> expected;
    for (const auto &entry : model.Files.Names)
        expected.insert(entry.first);
    for (const auto &entry : model.Files.Links)
        expected.insert(entry.first);
    const std::set<QString> found = namesOnDisk(Path(QString()));
    // Every save has ended: only those killed and not answered for yet
    // leave the old contents of a file kept aside, with the record of the
    // write.
    const QDir state(Path(QStringLiteral("state/tovik")));
    // Each unfinished save accounts for one file of either kind: with two in the model, two
    // "*.old" and two "*.inplace" are expected. Hidden is needed because names that begin with a
    // dot would be left out otherwise.
    for (const QString &kind : {QStringLiteral("*.old"), QStringLiteral("*.inplace")}) {
        const QStringList aside = state.entryList({kind}, QDir::Files | QDir::Hidden);
        require(aside.size() == qsizetype(model.Unfinished.size()),
                "left in the state directory: [" + text(aside.join(QLatin1Char(' '))) +
                    "], the model says " + std::to_string(model.Unfinished.size()) +
                    " unfinished saves");
    }
    // The names are compared in both directions, so the message tells a file too many from one
    // that is missing.
    for (const QString &name : found)
        require(expected.count(name) > 0, "a file no step wrote: " + text(name));
    for (const QString &name : expected)
        require(found.count(name) > 0, "a file is missing: " + text(name));
    std::map<int, ino_t> inodes;
    for (const auto &[name, file] : model.Files.Names) {
        const QByteArray bytes = ReadFile(Path(name));
        const QByteArray &owed = model.Files.Contents.at(file);
        require(bytes == owed,
                text(name) + " holds " + Escaped(bytes) + ", the model says " + Escaped(owed));
        struct stat info = {};
        // lstat looks at the name itself, so a regular file replaced by a link is noticed. If the
        // call fails, the mode stays zero and the check below fails too.
        lstat(EncodeFileName(Path(name)).constData(), &info);
        require(S_ISREG(info.st_mode), text(name) + " is no longer a regular file");
        // emplace keeps the inode of the first name of a file number, and later names must have
        // the same one. A save that put a new file in the place of one name would break the hard
        // link and show here, even with equal contents.
        const auto first = inodes.emplace(file, info.st_ino);
        require(first.first->second == info.st_ino, text(name) + " is no longer a hard link");
    }
    for (const auto &[name, target] : model.Files.Links) {
        struct stat info = {};
        // Following the link would give the mode of its target, and a save that replaced the link
        // by a regular file would go unseen.
        lstat(EncodeFileName(Path(name)).constData(), &info);
        require(S_ISLNK(info.st_mode), text(name) + " is no longer a symbolic link");
    }
}
