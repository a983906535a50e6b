// Open files changed or deleted by another program: a document without
// unsaved changes follows its file, one with changes asks in a notice in its
// page, a deleted file's text is kept, Save asks before it writes over
// another program's work, and each change is told once. The notices never
// take the keyboard. The other program is a shell run for the test.
#include "support/FormFixture.h"
#include "support/SmallFileSystem.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/MultiLineTabBar.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/NoticeBar.h"
#include "system/FileDescriptor.h"
#include "system/FileNames.h"
#include "system/FileVersion.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Another program at work: `script` run by the shell with `arguments` as
// $1, $2 and so on.
bool otherProgram(const QString &script, const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("sh"), QStringList{"-c", script, "sh"} + arguments) ==
           0;
}

bool rewrite(const QString &path, const QByteArray &bytes)
{
    return otherProgram(QStringLiteral("printf %s \"$1\" > \"$2\""),
                        {QString::fromLatin1(bytes), path});
}

// Rewritten in place with the old modification time put back, as cp -p,
// rsync -t and tar leave a file they copy over another. The bytes come
// from a file, as they may be more than an argument holds.
bool rewriteKeepingTime(const QString &path, const QByteArray &bytes)
{
    const QTemporaryDir elsewhere;
    const QString source = elsewhere.filePath(QStringLiteral("bytes"));
    WriteFile(source, bytes);
    return otherProgram(QStringLiteral("touch -r \"$2\" \"$1.time\" && cat \"$1\" > \"$2\" && "
                                       "touch -r \"$1.time\" \"$2\""),
                        {source, path});
}

// More than the bytes of a file that are read at every look: lines of x,
// with `mark` in the middle.
QByteArray largeText(char mark)
{
    QByteArray bytes = QByteArray(63, 'x').append('\n').repeated(int(SmallFile / 64) + 100);
    bytes[bytes.size() / 2] = mark;
    return bytes;
}

bool replaceByRename(const QString &path, const QByteArray &bytes)
{
    return otherProgram(QStringLiteral("printf %s \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\""),
                        {QString::fromLatin1(bytes), path});
}

// A window with the document under test in slot 0 (active) and, in slot 1,
// a document whose file the test rewrites to learn that the window has
// dealt with every change made before: the changes are taken in order.
struct Watched
{
    FormFixture f;
    QString a;
    QString sentinel;
    int round = 0;

    explicit Watched(const QByteArray &bytes = "file\n")
    {
        a = f.File(QStringLiteral("a.txt"), bytes);
        sentinel = f.File(QStringLiteral("sentinel.txt"), "sentinel 0");
        f.Open(a);
        f.Open(sentinel);
        f.form->PageControl1->SetActivePage(f.Sheet(0));
    }
    // True once the window has followed the sentinel's next change.
    bool Settled()
    {
        const QByteArray next = "sentinel " + QByteArray::number(++round);
        return rewrite(sentinel, next) &&
               QTest::qWaitFor([&] { return f.Editor(1)->Bytes() == next; }, 20000);
    }
};

// Makes another window active, and the main window again.
struct OtherWindow
{
    QWidget window;
    bool Activate()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitFor([&] { return window.isActiveWindow(); });
    }
};

bool activate(FormFixture &f)
{
    f.form->activateWindow();
    // Once active, the check that activation starts has to run.
    return QTest::qWaitFor([&] { return f.form->isActiveWindow(); }) &&
           QTest::qWaitFor([&] { return !f.DiskCheckDue(); });
}

} // namespace

class TestDiskChanges : public QObject
{
    Q_OBJECT
private slots:
    void unchangedDocumentFollowsItsFile_data();
    void unchangedDocumentFollowsItsFile();
    void undoneReloadIntoUtf16SavesTheBytesShown_data();
    void undoneReloadIntoUtf16SavesTheBytesShown();
    void changedDocumentAsks_data();
    void changedDocumentAsks();
    void noticeNeverTakesTheKeyboard();
    void keyOnAFocusedButtonAnswers_data();
    void keyOnAFocusedButtonAnswers();
    void longNameIsShownWhole();
    void oneNoticeShowsTheLatestState();
    void deletedFileKeepsTheText_data();
    void deletedFileKeepsTheText();
    void fileThatCannotBeReadAgain();
    void touchWithoutChangeIsNoChange_data();
    void touchWithoutChangeIsNoChange();
    void saveAsksBeforeOverwriting_data();
    void saveAsksBeforeOverwriting();
    void sameStampOtherBytesAsksBeforeSaving_data();
    void sameStampOtherBytesAsksBeforeSaving();
    void writeWhileTheQuestionWaits_data();
    void writeWhileTheQuestionWaits();
    void ownSavesAreNoChange();
    void saveAsOntoAnOpenFile_data();
    void saveAsOntoAnOpenFile();
    void failedSaveAsIsNoChange_data();
    void failedSaveAsIsNoChange();
    void oneNoticePerChange_data();
    void oneNoticePerChange();
    void madeAgainIsWatched_data();
    void madeAgainIsWatched();
    void foldersAboveAreWatched_data();
    void foldersAboveAreWatched();
    void anyNameIsWatched_data();
    void anyNameIsWatched();
};

// How another program writes a file: the bytes it leaves at the path.
using OtherWrite = std::function<bool(const QString &path, const QByteArray &bytes)>;
Q_DECLARE_METATYPE(OtherWrite)

void TestDiskChanges::unchangedDocumentFollowsItsFile_data()
{
    const OtherWrite rewritten = rewrite;
    const OtherWrite renamed = replaceByRename;
    QTest::addColumn<OtherWrite>("write");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<int>("caretLineAfter");
    QTest::newRow("rewritten, longer")
        << rewritten << NumberedLines(10) << NumberedLines(20) << 5 << 5;
    QTest::newRow("rewritten, shorter than the caret line")
        << rewritten << NumberedLines(10) << NumberedLines(3) << 8 << 3;
    QTest::newRow("replaced by rename")
        << renamed << NumberedLines(10) << NumberedLines(12) << 5 << 5;
    QTest::newRow("same size, other bytes")
        << rewritten << QByteArray("aaaa\n") << QByteArray("bbbb\n") << 0 << 0;
    QTest::newRow("same size, other bytes, the old time put back")
        << OtherWrite(rewriteKeepingTime) << QByteArray("aaaa\n") << QByteArray("bbbb\n") << 0 << 0;
    QTest::newRow("same size, other bytes, the old time put back, a large file")
        << OtherWrite(rewriteKeepingTime) << largeText('a') << largeText('b') << 0 << 0;
}

void TestDiskChanges::unchangedDocumentFollowsItsFile()
{
    QFETCH(OtherWrite, write);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, caretLine);
    QFETCH(int, caretLineAfter);
    Watched w(before);
    TRichEdit *editor = w.f.Editor(0);
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, static_cast<unsigned long>(caretLine));
    QVERIFY(write(w.a, after));
    QTRY_COMPARE_WITH_TIMEOUT(editor->Bytes(), after, 20000);
    QCOMPARE(w.f.Changed(0), quint8(0));
    QVERIFY(!editor->Modified());
    QCOMPARE(editor->View().CaretLine, caretLineAfter);
    QCOMPARE(w.f.ui.Shown.size(), 0);

    // Still watched: the next change is followed too.
    QVERIFY(write(w.a, "again\n"));
    QTRY_COMPARE_WITH_TIMEOUT(editor->Bytes(), QByteArray("again\n"), 20000);
    QVERIFY(w.Settled());
    QCOMPARE(w.f.ui.Shown.size(), 0);
    QVERIFY(QDir(w.f.RecoveryPath()).entryList(QDir::Files).isEmpty());
    // Each reload is one step that Undo takes back, as a change of the
    // document's own.
    w.f.form->Undo1->trigger();
    QCOMPARE(editor->Bytes(), after);
    QVERIFY(editor->Modified());
    QCOMPARE(w.f.Changed(0), quint8(1));
    w.f.form->Undo1->trigger();
    QCOMPARE(editor->Bytes(), before);
}

// A reload into UTF-16 that Undo takes back: the text shown again is bytes
// that are not all UTF-8, and Save writes them as they are, every one.
void TestDiskChanges::undoneReloadIntoUtf16SavesTheBytesShown_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("a byte that is not UTF-8") << QByteArray("caf\xE9\n");
    QTest::newRow("a character cut short at the end") << QByteArray("euro \xE2\x82");
    QTest::newRow("a surrogate written as UTF-8") << QByteArray("\xED\xA0\x80 x");
}

void TestDiskChanges::undoneReloadIntoUtf16SavesTheBytesShown()
{
    QFETCH(QByteArray, before);
    Watched w(before);
    QVERIFY(rewriteKeepingTime(w.a, QByteArray("\xFF\xFEn\0e\0w\0", 8)));
    QTRY_COMPARE_WITH_TIMEOUT(w.f.Editor(0)->Bytes(), QByteArray("new"), 20000);
    QCOMPARE(w.f.Sheet(0)->HintNote(), QStringLiteral("UTF-16LE"));
    w.f.form->Undo1->trigger();
    QCOMPARE(w.f.Editor(0)->Bytes(), before);
    w.f.form->Save1->trigger();
    QCOMPARE(ReadFile(w.a), before);
    QCOMPARE(w.f.Sheet(0)->HintNote(), QString());
    QVERIFY(w.f.ui.Shown.isEmpty());
}

void TestDiskChanges::changedDocumentAsks_data()
{
    QTest::addColumn<bool>("reload");
    QTest::newRow("Reload") << true;
    QTest::newRow("Keep my text") << false;
}

void TestDiskChanges::changedDocumentAsks()
{
    QFETCH(bool, reload);
    Watched w;
    w.f.Type(0, QStringLiteral("mine "));
    QVERIFY(rewrite(w.a, "theirs\n"));
    QTRY_VERIFY_WITH_TIMEOUT(w.f.Notice(0), NoticeWaitMs);
    QCOMPARE(w.f.NoticeText(0),
             QStringLiteral("a.txt was changed by another program. Reload it and lose your "
                            "changes?"));
    QCOMPARE(w.f.NoticeAnswers(0), (QStringList{"Reload", "Keep my text"}));
    // No box: the notice is in the page, and waits.
    QVERIFY(w.Settled());
    QCOMPARE(w.f.ui.Shown.size(), 0);
    QVERIFY(w.f.Notice(0));
    QCOMPARE(w.f.Editor(0)->Bytes(), QByteArray("mine file\n"));
    QVERIFY(
        w.f.AnswerNotice(0, reload ? QStringLiteral("Reload") : QStringLiteral("Keep my text")));
    QVERIFY(!w.f.Notice(0));
    QCOMPARE(w.f.Sheet(0)->Notice(), QString());
    QCOMPARE(w.f.Editor(0)->Bytes(), reload ? QByteArray("theirs\n") : QByteArray("mine file\n"));
    QCOMPARE(w.f.Changed(0), quint8(reload ? 0 : 1));
    QCOMPARE(w.f.ChangedMark(0), !reload);
    QVERIFY(w.Settled());
    QVERIFY(!w.f.Notice(0));
    QCOMPARE(w.f.ui.Shown.size(), 0);
    // The reload is one step that Undo takes back: the typing is there
    // again, marked changed, and kept for recovery.
    if (reload) {
        QVERIFY(!w.f.Editor(0)->Modified());
        w.f.form->Undo1->trigger();
        QCOMPARE(w.f.Editor(0)->Bytes(), QByteArray("mine file\n"));
        QCOMPARE(w.f.Changed(0), quint8(1));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(w.f.RecoveryPath()).entryList({"*.recovery"}).size(), 1,
                                  20000);
        w.f.ui.Answer(mrNo);
        w.f.form->Close1->trigger();
        QCOMPARE(w.f.ui.Texts().last(), QStringLiteral("Save a.txt"));
    }
    // Kept: closing still asks, and so does Save.
    if (!reload) {
        w.f.ui.Answer(mrYes);
        w.f.form->Save1->trigger();
        QCOMPARE(w.f.ui.Texts(),
                 QStringList{QStringLiteral("a.txt was changed by another program since it was "
                                            "opened. Overwrite it?")});
        QCOMPARE(ReadFile(w.a), QByteArray("mine file\n"));
    }
}

namespace {

// Types through the window, as the keyboard does: to whatever holds it.
void typeIntoWindow(FormFixture &f, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(f.form->windowHandle(), c.toLatin1());
}

} // namespace

// The notice never takes the keyboard: typing goes on into the document,
// and no key typed there answers it, Escape, Enter, Space and the letters
// of its answers included. Shift+Tab from the document reaches its buttons
// (the editor takes Tab as a character); Escape there goes back to the
// document without answering; Space on a button, or Alt and its letter,
// answers it. The tab tells of it. Save while it is open still asks before
// it writes over the other program's text.
void TestDiskChanges::noticeNeverTakesTheKeyboard()
{
    Watched w;
    w.f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.f.form.get()));
    TRichEdit *editor = w.f.Editor(0);
    editor->setFocus();
    typeIntoWindow(w.f, QStringLiteral("ab "));
    QVERIFY(rewrite(w.a, "theirs\n"));
    QTRY_VERIFY_WITH_TIMEOUT(w.f.Notice(0), NoticeWaitMs);
    QCOMPARE(QApplication::focusWidget(), editor);
    typeIntoWindow(w.f, QStringLiteral("yes rk "));
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Escape);
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Return);
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Space);
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Tab);
    QCOMPARE(editor->Bytes(), QByteArray("ab yes rk \n \tfile\n"));
    QVERIFY(w.f.Notice(0));
    QCOMPARE(QApplication::focusWidget(), editor);
    QCOMPARE(w.f.ui.Shown.size(), 0);

    // The tab says so, to the pointer and to assistive technology.
    auto *bar = w.f.form->PageControl1->findChild<TMultiLineTabBar *>();
    QVERIFY(bar->ToolTip(0).startsWith(w.a + QLatin1Char('\n')));
    QVERIFY(bar->ToolTip(0).endsWith(w.f.NoticeText(0)));
    QVERIFY(!bar->ToolTip(1).contains(QLatin1Char('\n')));
    QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(bar)->child(0);
    QVERIFY(tab->text(QAccessible::Description).contains(w.f.NoticeText(0)));

    // Save asks, as before: No keeps both texts, and the notice.
    w.f.ui.Answer(mrNo);
    w.f.form->Save1->trigger();
    QCOMPARE(w.f.ui.Texts().last(),
             QStringLiteral("a.txt was changed by another program since it was opened. "
                            "Overwrite it?"));
    QCOMPARE(ReadFile(w.a), QByteArray("theirs\n"));
    QVERIFY(w.f.Notice(0));

    // Shift+Tab reaches the buttons, the last first; Escape goes back.
    TNoticeBar *notice = w.f.Notice(0);
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), notice->Button(1));
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), notice->Button(0));
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), notice->Button(1));
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), editor);
    QVERIFY(w.f.Notice(0));
    QCOMPARE(editor->Bytes(), QByteArray("ab yes rk \n \tfile\n"));

    // Space on "Keep my text" answers, and the keyboard is back in the text.
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Space);
    QVERIFY(!w.f.Notice(0));
    QCOMPARE(QApplication::focusWidget(), editor);
    QVERIFY(!bar->ToolTip(0).contains(QLatin1Char('\n')));
    QCOMPARE(w.f.Changed(0), quint8(1));
    typeIntoWindow(w.f, QStringLiteral("z"));
    QCOMPARE(editor->Bytes(), QByteArray("ab yes rk \n \tzfile\n"));

    // The next change asks again; Alt+R reloads (the button shows itself
    // pressed for a moment first).
    QVERIFY(rewrite(w.a, "again\n"));
    QTRY_VERIFY_WITH_TIMEOUT(w.f.Notice(0), NoticeWaitMs);
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(!w.f.Notice(0));
    QCOMPARE(editor->Bytes(), QByteArray("again\n"));
    QCOMPARE(QApplication::focusWidget(), editor);
}

void TestDiskChanges::keyOnAFocusedButtonAnswers_data()
{
    QTest::addColumn<int>("backtabs");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("Return on Keep my text") << 1 << int(Qt::Key_Return) << QByteArray("ab file\n");
    QTest::newRow("Enter on Reload") << 2 << int(Qt::Key_Enter) << QByteArray("theirs\n");
    QTest::newRow("Space on Reload") << 2 << int(Qt::Key_Space) << QByteArray("theirs\n");
}

// A notice's button reached with Shift+Tab answers to Return and Enter, as
// the buttons of a dialog do, and to Space; the keyboard goes back to the
// document.
void TestDiskChanges::keyOnAFocusedButtonAnswers()
{
    QFETCH(int, backtabs);
    QFETCH(int, key);
    QFETCH(QByteArray, text);
    Watched w;
    QVERIFY(activate(w.f));
    TRichEdit *editor = w.f.Editor(0);
    editor->setFocus();
    typeIntoWindow(w.f, QStringLiteral("ab "));
    QVERIFY(rewrite(w.a, "theirs\n"));
    QTRY_VERIFY_WITH_TIMEOUT(w.f.Notice(0), NoticeWaitMs);
    for (int i = 0; i < backtabs; ++i)
        QTest::keyClick(w.f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), w.f.Notice(0)->Button(2 - backtabs));
    QTest::keyClick(w.f.form->windowHandle(), Qt::Key(key));
    QTRY_VERIFY(!w.f.Notice(0));
    QCOMPARE(editor->Bytes(), text);
    QCOMPARE(QApplication::focusWidget(), editor);
}

// A name too long for a line of the notice, with nowhere to break (a file
// name without spaces), is broken inside rather than cut: laid out at the
// width the notice gives its text, breaking where it must, the whole text
// fits the height it is given, beside the buttons.
void TestDiskChanges::longNameIsShownWhole()
{
    FormFixture f;
    const QString path = f.File(QString(200, QLatin1Char('n')) + QStringLiteral(".txt"), "file\n");
    f.Open(path);
    f.Type(0, QStringLiteral("mine "));
    QVERIFY(rewrite(path, "theirs\n"));
    QTRY_VERIFY_WITH_TIMEOUT(f.Notice(0), NoticeWaitMs);
    TNoticeBar *bar = f.Notice(0);
    QVERIFY(bar->Text().contains(QString(200, QLatin1Char('n'))));
    QTRY_VERIFY(bar->isVisible() && bar->height() > 0);
    const QWidget *text = bar->TextArea();
    QTextLayout layout(bar->Text(), text->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal needed = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(text->width());
        needed += line.height();
    }
    layout.endLayout();
    QVERIFY(layout.lineCount() >= 3);
    QVERIFY2(text->height() >= qFloor(needed),
             qPrintable(QStringLiteral("%1 < %2").arg(text->height()).arg(needed)));
    QVERIFY(bar->rect().contains(text->geometry()));
    QVERIFY(text->geometry().right() < bar->Button(0)->geometry().left());
}

// One notice per document, showing the latest state: a change asked about,
// then the file deleted, tells of the deletion alone; made again, it asks
// again. The notice of a document in a tab behind stays there.
void TestDiskChanges::oneNoticeShowsTheLatestState()
{
    Watched w;
    w.f.Type(0, QStringLiteral("mine "));
    w.f.form->PageControl1->SetActivePage(w.f.Sheet(1));
    QVERIFY(rewrite(w.a, "theirs\n"));
    QTRY_VERIFY_WITH_TIMEOUT(w.f.Notice(0), NoticeWaitMs);
    QCOMPARE(w.f.NoticeAnswers(0), (QStringList{"Reload", "Keep my text"}));
    QVERIFY(otherProgram(QStringLiteral("rm \"$1\""), {w.a}));
    QVERIFY(w.Settled());
    QCOMPARE(w.f.NoticeText(0),
             QStringLiteral("a.txt was deleted or renamed by another program. Its text stays "
                            "open here, marked as changed."));
    QCOMPARE(w.f.NoticeAnswers(0), QStringList{"OK"});
    QCOMPARE(w.f.Sheet(0)->findChildren<TNoticeBar *>().size(), 1);
    QVERIFY(rewrite(w.a, "back\n"));
    QVERIFY(w.Settled());
    QCOMPARE(w.f.NoticeAnswers(0), (QStringList{"Reload", "Keep my text"}));
    QCOMPARE(w.f.Editor(0)->Bytes(), QByteArray("mine file\n"));
    QVERIFY(!w.f.Notice(1));
    QCOMPARE(w.f.ui.Shown.size(), 0);
    w.f.form->PageControl1->SetActivePage(w.f.Sheet(0));
    QVERIFY(w.f.AnswerNotice(0, QStringLiteral("Reload")));
    QCOMPARE(w.f.Editor(0)->Bytes(), QByteArray("back\n"));
}

void TestDiskChanges::deletedFileKeepsTheText_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("deleted") << "rm \"$1\"";
    QTest::newRow("renamed away") << "mv \"$1\" \"$1.elsewhere\"";
}

void TestDiskChanges::deletedFileKeepsTheText()
{
    QFETCH(QString, script);
    Watched w;
    QVERIFY(otherProgram(script, {w.a}));
    QTRY_VERIFY_WITH_TIMEOUT(w.f.Notice(0), NoticeWaitMs);
    QCOMPARE(w.f.NoticeText(0),
             QStringLiteral("a.txt was deleted or renamed by another program. Its text stays "
                            "open here, marked as changed."));
    QCOMPARE(w.f.NoticeAnswers(0), QStringList{"OK"});
    QCOMPARE(w.f.ui.Shown.size(), 0);
    QCOMPARE(w.f.Editor(0)->Bytes(), QByteArray("file\n"));
    QCOMPARE(w.f.Changed(0), quint8(1));
    // Kept for recovery as well, since the text is all there is.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(w.f.RecoveryPath()).entryList({"*.recovery"}).size(), 1, 20000);
    // Told once.
    QVERIFY(w.f.AnswerNotice(0, QStringLiteral("OK")));
    OtherWindow other;
    QVERIFY(other.Activate());
    QVERIFY(activate(w.f));
    QVERIFY(w.Settled());
    QVERIFY(!w.f.Notice(0));
    QCOMPARE(w.f.ui.Shown.size(), 0);
    // Closing asks; Save writes it again without a question.
    w.f.ui.Answer(mrYes);
    w.f.form->Close1->trigger();
    QCOMPARE(w.f.ui.Shown.last().Text, QStringLiteral("Save a.txt"));
    QCOMPARE(ReadFile(w.a), QByteArray("file\n"));
}

// A file replaced by something that cannot be read (here a named pipe)
// leaves the text as it was, marked changed. The error comes up unasked,
// maybe while the user types: it is told in the document's page.
void TestDiskChanges::fileThatCannotBeReadAgain()
{
    Watched w;
    QVERIFY(otherProgram(QStringLiteral("mkfifo \"$1.new\" && mv \"$1.new\" \"$1\""), {w.a}));
    QTRY_VERIFY_WITH_TIMEOUT(w.f.Notice(0), NoticeWaitMs);
    QCOMPARE(w.f.NoticeText(0),
             QStringLiteral("Cannot open file %1\nIt is not a regular file.").arg(w.a));
    QCOMPARE(w.f.NoticeAnswers(0), QStringList{"OK"});
    QCOMPARE(w.f.ui.Shown.size(), 0);
    QCOMPARE(w.f.Editor(0)->Bytes(), QByteArray("file\n"));
    QCOMPARE(w.f.Changed(0), quint8(1));
    QVERIFY(w.f.AnswerNotice(0, QStringLiteral("OK")));
    QVERIFY(!w.f.Notice(0));
    QCOMPARE(w.f.Changed(0), quint8(1));
}

void TestDiskChanges::touchWithoutChangeIsNoChange_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("touched, then written again with the same bytes, as a new file")
        << "touch -d @1000000000 \"$1\" && printf 'file\\n' > \"$1.new\" && mv \"$1.new\" \"$1\""
        << QByteArray("file\n");
    // The change time moves, and only the bytes tell that the text did not.
    QTest::newRow("its mode changed") << "chmod 600 \"$1\"" << QByteArray("file\n");
    QTest::newRow("its mode changed, a large file") << "chmod 600 \"$1\"" << largeText('a');
    QTest::newRow("another name made for it, a large file")
        << "ln \"$1\" \"$1.link\"" << largeText('a');
}

void TestDiskChanges::touchWithoutChangeIsNoChange()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, bytes);
    Watched w(bytes);
    w.f.Type(0, QStringLiteral("mine "));
    QVERIFY(otherProgram(script, {w.a}));
    QVERIFY(w.Settled());
    QCOMPARE(w.f.ui.Texts(), QStringList());
    w.f.form->Save1->trigger();
    QCOMPARE(w.f.ui.Texts(), QStringList());
    QVERIFY(ReadFile(w.a) == "mine " + bytes);
}

void TestDiskChanges::saveAsksBeforeOverwriting_data()
{
    QTest::addColumn<OtherWrite>("write");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<bool>("sameStamp");
    QTest::addColumn<bool>("overwrite");
    const OtherWrite rewritten = rewrite;
    const OtherWrite keepingTime = rewriteKeepingTime;
    const QByteArray file("file\n");
    QTest::newRow("Yes saves") << rewritten << file << QByteArray("theirs\n") << false << true;
    QTest::newRow("No writes nothing")
        << rewritten << file << QByteArray("theirs\n") << false << false;
    QTest::newRow("same size, the old time put back, Yes")
        << keepingTime << file << QByteArray("thei\n") << true << true;
    QTest::newRow("same size, the old time put back, No")
        << keepingTime << file << QByteArray("thei\n") << true << false;
    QTest::newRow("same size, the old time put back, a large file, Yes")
        << keepingTime << largeText('a') << largeText('b') << true << true;
    QTest::newRow("same size, the old time put back, a large file, No")
        << keepingTime << largeText('a') << largeText('b') << true << false;
}

void TestDiskChanges::saveAsksBeforeOverwriting()
{
    QFETCH(OtherWrite, write);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, theirs);
    QFETCH(bool, sameStamp);
    QFETCH(bool, overwrite);
    Watched w(before);
    w.f.Type(0, QStringLiteral("mine "));
    const QByteArray mine = "mine " + before;
    const TFileStamp stamp = FileStamp(w.a);
    QVERIFY(write(w.a, theirs));
    // Where the other program put the time back, nothing that a program can
    // set tells of the change: only the change time and the bytes.
    QCOMPARE(SameSizeAndTime(FileStamp(w.a), stamp), sameStamp);
    // Before the window has heard of the change.
    w.f.ui.Answer(overwrite ? mrYes : mrNo);
    w.f.form->Save1->trigger();
    QCOMPARE(w.f.ui.Texts(),
             QStringList{QStringLiteral("a.txt was changed by another program since it was "
                                        "opened. Overwrite it?")});
    QCOMPARE(w.f.ui.Shown[0].Default, mbNo);
    QCOMPARE(w.f.ui.Shown[0].Escape, mbNo);
    // Save asked it: it opens at once, not once typing has paused.
    QVERIFY(!w.f.ui.Shown[0].GuardsTyping);
    QVERIFY(ReadFile(w.a) == (overwrite ? mine : theirs));
    QCOMPARE(w.f.Changed(0), quint8(overwrite ? 0 : 1));
    // The question told of the change: nothing more is asked about it.
    QVERIFY(w.Settled());
    QCOMPARE(w.f.ui.Shown.size(), 1);
    QVERIFY(!w.f.Notice(0));
    QVERIFY(w.f.Editor(0)->Bytes() == mine);
    // Closing goes through the same question when the answer is Yes.
    if (!overwrite) {
        w.f.ui.Answer(mrYes);
        w.f.ui.Answer(mrNo);
        w.f.form->Close1->trigger();
        QCOMPARE(w.f.ui.Texts().mid(1),
                 (QStringList{"Save a.txt", "a.txt was changed by another program since it was "
                                            "opened. Overwrite it?"}));
        // No ended the command: the document is still open.
        QCOMPARE(w.f.DocCount(), 2);
        QVERIFY(ReadFile(w.a) == theirs);
    }
}

// Another program writes the file through a shared mapping: once its page
// is writable, such writes move none of the file's times (nor tell
// inotify), as a rewrite of the same size within one tick of the clock
// would not. Only the bytes tell, of a large file too.
void TestDiskChanges::sameStampOtherBytesAsksBeforeSaving_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("a small file") << QByteArray("file a\n");
    QTest::newRow("a large file") << largeText('a');
}

void TestDiskChanges::sameStampOtherBytesAsksBeforeSaving()
{
    QFETCH(QByteArray, before);
    FormFixture f;
    const QString a = f.File(QStringLiteral("a.txt"), before);
    const TFileDescriptor fd(::open(EncodeFileName(a).constData(), O_RDWR | O_CLOEXEC));
    QVERIFY(fd);
    void *mapped =
        mmap(nullptr, size_t(before.size()), PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    QVERIFY(mapped != MAP_FAILED);
    const auto unmap = qScopeGuard([&] { munmap(mapped, size_t(before.size())); });
    char *const mark = static_cast<char *>(mapped) + before.size() / 2;
    // The first write makes the page writable, changing nothing.
    *mark = before[before.size() / 2];
    f.Open(a);
    const TFileStamp stamp = FileStamp(a);
    *mark = 'Z';
    if (!(FileStamp(a) == stamp))
        QSKIP("a write through a mapping moved the file's times here");
    QByteArray theirs = before;
    theirs[before.size() / 2] = 'Z';
    QVERIFY(ReadFile(a) == theirs);
    f.Type(0, QStringLiteral("mine "));
    f.ui.Answer(mrNo);
    f.form->Save1->trigger();
    QCOMPARE(f.ui.Texts(), QStringList{QStringLiteral("a.txt was changed by another program since "
                                                      "it was opened. Overwrite it?")});
    QVERIFY(ReadFile(a) == theirs);
}

void TestDiskChanges::writeWhileTheQuestionWaits_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("replaced, No") << false << false;
    QTest::newRow("replaced, Yes") << false << true;
    QTest::newRow("written in place, No") << true << false;
    QTest::newRow("written in place, Yes") << true << true;
}

// The other program writes again while the question before the save waits:
// the save looks at the file once more before the text takes its place,
// and asks again.
void TestDiskChanges::writeWhileTheQuestionWaits()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, overwrite);
    Watched w;
    // A second name makes the file one that is written in place.
    if (inPlace)
        QVERIFY(otherProgram(QStringLiteral("ln \"$1\" \"$2\""),
                             {w.a, w.f.Path(QStringLiteral("other.txt"))}));
    w.f.Type(0, QStringLiteral("mine "));
    QVERIFY(rewrite(w.a, "theirs\n"));
    w.f.ui.AnswerWith([&](const TMessageBox &) {
        return otherProgram(QStringLiteral("printf 'more\\n' >> \"$1\""), {w.a}) ? mrYes : mrNo;
    });
    w.f.ui.Answer(overwrite ? mrYes : mrNo);
    w.f.form->Save1->trigger();
    QCOMPARE(w.f.ui.Texts(),
             (QStringList{"a.txt was changed by another program since it was opened. Overwrite "
                          "it?",
                          "a.txt was changed by another program while it was being saved. "
                          "Overwrite it?"}));
    QCOMPARE(w.f.ui.Shown[1].Default, mbNo);
    QVERIFY(!w.f.ui.Shown[1].GuardsTyping);
    QCOMPARE(ReadFile(w.a), overwrite ? QByteArray("mine file\n") : QByteArray("theirs\nmore\n"));
    QCOMPARE(w.f.Changed(0), quint8(overwrite ? 0 : 1));
    if (inPlace)
        QCOMPARE(ReadFile(w.f.Path(QStringLiteral("other.txt"))), ReadFile(w.a));
    // Told of: the change is not asked about again.
    QVERIFY(w.Settled());
    QCOMPARE(w.f.ui.Shown.size(), 2);
    QVERIFY(!w.f.Notice(0));
}

void TestDiskChanges::ownSavesAreNoChange()
{
    Watched w;
    w.f.Type(0, QStringLiteral("mine "));
    w.f.form->Save1->trigger();
    QVERIFY(w.Settled());
    QCOMPARE(w.f.ui.Shown.size(), 0);
    QCOMPARE(w.f.Changed(0), quint8(0));
    // The save replaced the file by a rename; the new file is watched.
    QVERIFY(rewrite(w.a, "theirs\n"));
    QTRY_COMPARE_WITH_TIMEOUT(w.f.Editor(0)->Bytes(), QByteArray("theirs\n"), 20000);
}

void TestDiskChanges::saveAsOntoAnOpenFile_data()
{
    QTest::addColumn<bool>("twinChanged");
    QTest::newRow("the other tab unchanged follows the file") << false;
    QTest::newRow("the other tab changed asks, and asks before its Save") << true;
}

// Save As onto the file of another tab is, for that tab, a change that
// another program made: it follows the file, or asks when it has changes
// of its own (naming its tab, as two tabs bear the name now), and its Save
// asks before writing over the other's text.
void TestDiskChanges::saveAsOntoAnOpenFile()
{
    QFETCH(bool, twinChanged);
    Watched w;
    const QString b = w.f.File(QStringLiteral("b.txt"), "file b\n");
    w.f.Open(b);
    if (twinChanged)
        w.f.Type(2, QStringLiteral("typed in b "));
    w.f.Type(0, QStringLiteral("from a "));
    w.f.ui.ChooseFile(b);
    w.f.form->SaveAs1->trigger();
    QCOMPARE(w.f.Sheet(0)->Hint(), b);
    QCOMPARE(ReadFile(b), QByteArray("from a file\n"));
    QCOMPARE(w.f.Changed(0), quint8(0));
    QVERIFY(w.Settled());
    if (!twinChanged) {
        QCOMPARE(w.f.Editor(2)->Bytes(), QByteArray("from a file\n"));
        QCOMPARE(w.f.Changed(2), quint8(0));
        QCOMPARE(w.f.ui.Shown.size(), 0);
        // It goes on following the file, and writes it without a question.
        w.f.Type(2, QStringLiteral("then b "));
        w.f.form->Save1->trigger();
        QCOMPARE(w.f.ui.Shown.size(), 0);
        QCOMPARE(ReadFile(b), QByteArray("then b from a file\n"));
        return;
    }
    QCOMPARE(w.f.NoticeText(2),
             QStringLiteral("b.txt (tab 3) was changed by another program. Reload it and lose "
                            "your changes?"));
    QVERIFY(!w.f.Notice(0));
    QCOMPARE(w.f.ui.Shown.size(), 0);
    QCOMPARE(w.f.Editor(2)->Bytes(), QByteArray("typed in b file b\n"));
    QCOMPARE(w.f.Changed(2), quint8(1));
    w.f.ui.Answer(mrNo);
    w.f.Type(2, QStringLiteral("more "));
    w.f.form->Save1->trigger();
    QCOMPARE(w.f.ui.Texts().last(),
             QStringLiteral("b.txt was changed by another program since it was opened. "
                            "Overwrite it?"));
    QCOMPARE(ReadFile(b), QByteArray("from a file\n"));
    QCOMPARE(w.f.Changed(2), quint8(1));
    QVERIFY(w.f.Notice(2));
}

void TestDiskChanges::oneNoticePerChange_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("notice");
    QTest::newRow("rewritten ten times")
        << "for i in 1 2 3 4 5 6 7 8 9 10; do sh -c 'printf \"%s\\n\" \"$1\" > \"$2\"' sh $i "
           "\"$1\"; done"
        << "a.txt was changed by another program. Reload it and lose your changes?";
    QTest::newRow("same size, the old time put back")
        << "touch -r \"$1\" \"$1.time\" && printf 'thei\\n' > \"$1\" && touch -r \"$1.time\" "
           "\"$1\" && rm \"$1.time\""
        << "a.txt was changed by another program. Reload it and lose your changes?";
    QTest::newRow("deleted")
        << "rm \"$1\""
        << "a.txt was deleted or renamed by another program. Its text stays open here, marked "
           "as changed.";
}

void TestDiskChanges::oneNoticePerChange()
{
    QFETCH(QString, script);
    QFETCH(QString, notice);
    Watched w;
    w.f.Type(0, QStringLiteral("mine "));
    OtherWindow other;
    QVERIFY(other.Activate());
    QVERIFY(otherProgram(script, {w.a}));
    // While another window is active the notice is there already: it
    // takes nothing from that window.
    QVERIFY(w.Settled());
    QCOMPARE(w.f.NoticeText(0), notice);
    QVERIFY(other.window.isActiveWindow());
    QVERIFY(activate(w.f));
    QCOMPARE(w.f.NoticeText(0), notice);
    QCOMPARE(w.f.Editor(0)->Bytes(), QByteArray("mine file\n"));
    QCOMPARE(w.f.Changed(0), quint8(1));
    // Answered, it is not told again.
    QVERIFY(w.f.AnswerNotice(0, w.f.NoticeAnswers(0).last()));
    QVERIFY(other.Activate());
    QVERIFY(activate(w.f));
    QVERIFY(w.Settled());
    QVERIFY(!w.f.Notice(0));
    QCOMPARE(w.f.ui.Shown.size(), 0);
}

namespace {

// Another program at work on a file whose name may be any bytes: `script`
// run by the shell with the name as $1 (it travels as printf's escapes)
// and `arguments` after it.
bool otherProgramOn(const QString &path, const QString &script, const QStringList &arguments = {})
{
    QString escaped;
    for (const char byte : EncodeFileName(path))
        escaped += QStringLiteral("\\%1").arg(uchar(byte), 3, 8, QLatin1Char('0'));
    return otherProgram(QStringLiteral("set -- \"$(printf '%1')\" \"$@\"; %2").arg(escaped, script),
                        arguments);
}

} // namespace

void TestDiskChanges::madeAgainIsWatched_data()
{
    QTest::addColumn<bool>("throughLink"); // opened through a link from another folder
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QString>("make");
    QTest::newRow("written again") << false << "rm \"$1\""
                                   << "printf 'again\\n' > \"$1\"";
    QTest::newRow("renamed into place") << false << "rm \"$1\""
                                        << "printf 'again\\n' > \"$1.new\" && mv \"$1.new\" \"$1\"";
    QTest::newRow("the file of a link, written again")
        << true << "rm \"$(readlink -f \"$1\")\""
        << "printf 'again\\n' > \"$(readlink -f \"$1\")\"";
}

// A file deleted and made again is watched again: the new file is asked
// about, and its own changes are followed, without waiting for the window
// to be activated.
void TestDiskChanges::madeAgainIsWatched()
{
    QFETCH(bool, throughLink);
    QFETCH(QString, remove);
    QFETCH(QString, make);
    FormFixture f;
    const QString file =
        f.File(throughLink ? QStringLiteral("real/a.txt") : QStringLiteral("a.txt"), "file\n");
    QString path = file;
    if (throughLink) {
        path = f.Path(QStringLiteral("a.txt"));
        QVERIFY(QFile::link(file, path));
    }
    f.Open(path);
    QVERIFY(otherProgram(remove, {path}));
    // Told of the deletion; the text, all that was left, is marked changed.
    QTRY_COMPARE_WITH_TIMEOUT(f.NoticeAnswers(0), QStringList{"OK"}, NoticeWaitMs);
    QCOMPARE(f.Changed(0), quint8(1));
    QVERIFY(otherProgram(make, {path}));
    QTRY_COMPARE_WITH_TIMEOUT(f.NoticeAnswers(0), (QStringList{"Reload", "Keep my text"}),
                              NoticeWaitMs);
    QVERIFY(f.AnswerNotice(0, QStringLiteral("Reload")));
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("again\n"));
    QCOMPARE(f.Changed(0), quint8(0));
    QVERIFY(rewrite(path, "later\n"));
    QTRY_COMPARE_WITH_TIMEOUT(f.Editor(0)->Bytes(), QByteArray("later\n"), 20000);
    QVERIFY(!f.Notice(0));
    QCOMPARE(f.ui.Shown.size(), 0);
}

void TestDiskChanges::foldersAboveAreWatched_data()
{
    QTest::addColumn<QString>("change"); // run in the folder that holds p/q/a.txt
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("renamed away and made again")
        << "mv p p-old && mkdir -p p/q && printf 'v2\\n' > p/q/a.txt" << QByteArray("v2\n");
    QTest::newRow("removed and made again")
        << "rm -r p && mkdir -p p/q && printf 'v2\\n' > p/q/a.txt" << QByteArray("v2\n");
    QTest::newRow("the file's own folder renamed away and made again")
        << "mv p/q q-old && mkdir p/q && printf 'v2\\n' > p/q/a.txt" << QByteArray("v2\n");
    QTest::newRow("another folder put in its place")
        << "mkdir -p other/q && printf 'v2\\n' > other/q/a.txt && mv p p-old && mv other p"
        << QByteArray("v2\n");
    QTest::newRow("renamed away") << "mv p p-old" << QByteArray();
}

// A folder above the open file renamed, removed or made again changes the
// file that the document's path names: the document, unchanged, follows it
// at once, and then the new file's own changes; or, with no file there,
// keeps its text, marked changed.
void TestDiskChanges::foldersAboveAreWatched()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, after);
    FormFixture f;
    const QString path = f.File(QStringLiteral("p/q/a.txt"), "file\n");
    f.Open(path);
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                               {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && ") + change,
                                QStringLiteral("sh"), f.Path(QString())}),
             0);
    if (after.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(f.Changed(0), quint8(1), 20000);
        QCOMPARE(f.Editor(0)->Bytes(), QByteArray("file\n"));
        // Told of the file gone, in its page.
        QTRY_COMPARE(f.NoticeAnswers(0), QStringList{"OK"});
        QCOMPARE(f.ui.Shown.size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.Editor(0)->Bytes(), after, 20000);
    QCOMPARE(f.Changed(0), quint8(0));
    QVERIFY(rewrite(path, "later\n"));
    QTRY_COMPARE_WITH_TIMEOUT(f.Editor(0)->Bytes(), QByteArray("later\n"), 20000);
    QCOMPARE(f.Changed(0), quint8(0));
    QCOMPARE(f.ui.Shown.size(), 0);
}

void TestDiskChanges::anyNameIsWatched_data()
{
    const QString rewritten = QStringLiteral("printf %s \"$2\" > \"$1\"");
    const QString renamed = QStringLiteral("printf %s \"$2\" > \"$1.new\" && mv \"$1.new\" \"$1\"");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("write"); // how the other program writes $2 into $1
    QTest::newRow("a Latin-1 byte, rewritten") << QByteArray("caf\xe9.txt") << rewritten;
    QTest::newRow("a Latin-1 byte, replaced by rename") << QByteArray("caf\xe9.txt") << renamed;
    QTest::newRow("a stray byte alone, rewritten") << QByteArray("\xff") << rewritten;
    QTest::newRow("UTF-8, rewritten") << QByteArray("caf\xc3\xa9.txt") << rewritten;
}

// Whatever bytes its name holds, a file is watched: unchanged, the document
// follows it; with changes of its own, it asks.
void TestDiskChanges::anyNameIsWatched()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, write);
    FormFixture f;
    const QString path = f.File(DecodeFileName(name), "file\n");
    f.Open(path);
    QCOMPARE(f.DocCount(), 1);
    QVERIFY(otherProgramOn(path, write, {QStringLiteral("theirs\n")}));
    QTRY_COMPARE_WITH_TIMEOUT(f.Editor(0)->Bytes(), QByteArray("theirs\n"), 20000);
    QCOMPARE(f.Changed(0), quint8(0));
    QCOMPARE(f.ui.Shown.size(), 0);
    f.Type(0, QStringLiteral("mine "));
    QVERIFY(otherProgramOn(path, write, {QStringLiteral("again\n")}));
    QTRY_VERIFY_WITH_TIMEOUT(f.Notice(0), NoticeWaitMs);
    QVERIFY(f.NoticeText(0).startsWith(f.Sheet(0)->Caption() + QStringLiteral(" was changed")));
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("mine theirs\n"));
    QCOMPARE(f.Changed(0), quint8(1));
}

void TestDiskChanges::failedSaveAsIsNoChange_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("a folder of that name") << "folder";
    QTest::newRow("file and folder refuse writes") << "read-only";
    QTest::newRow("a file on a full disk") << "full disk";
}

// A Save As whose write fails leaves the document with the new name and its
// typing, marked changed: the file it was not written to is not taken for
// one that another program changed, so nothing offers to load it.
void TestDiskChanges::failedSaveAsIsNoChange()
{
    QFETCH(QString, existing);
    Watched w;
    QString target = w.f.Path(QStringLiteral("ro/existing.txt"));
    std::optional<SmallFileSystem> disk;
    if (existing == "folder") {
        QVERIFY(QDir().mkpath(target));
    } else if (existing == "read-only") {
        if (geteuid() == 0)
            QSKIP("root writes any file");
        WriteFile(target, "existing\n");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner));
        QVERIFY(
            QFile::setPermissions(QFileInfo(target).path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        disk.emplace(QStringLiteral("64k"));
        if (!disk->Mounted())
            QSKIP("cannot mount a small file system here (needs root)");
        target = disk->FilePath(QStringLiteral("existing.txt"));
        WriteFile(target, "existing\n");
        QFile filler(disk->FilePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
        }
    }
    w.f.Type(0, QStringLiteral("typed "));
    w.f.ui.ChooseFile(target);
    w.f.form->SaveAs1->trigger();
    QFile::setPermissions(QFileInfo(target).path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(w.f.ui.Shown.size(), 1);
    QCOMPARE(w.f.ui.Shown[0].Type, mtError);
    QCOMPARE(w.f.Sheet(0)->Hint(), target);
    // The next activation, and any check, find nothing to ask about.
    OtherWindow other;
    QVERIFY(other.Activate());
    QVERIFY(activate(w.f));
    QVERIFY(w.Settled());
    QCOMPARE(w.f.ui.Texts().mid(1), QStringList());
    QVERIFY(!w.f.Notice(0));
    QCOMPARE(w.f.Editor(0)->Bytes(), QByteArray("typed file\n"));
    QCOMPARE(w.f.Changed(0), quint8(1));
}

TOVIK_TEST_MAIN(TestDiskChanges)
#include "tst_diskchanges.moc"
