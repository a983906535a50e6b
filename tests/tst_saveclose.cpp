// Save, Save As, Close, Close All, Save All and the exit-time close, with the
// prompts, the name rules and what a failed write leaves behind.
#include "support/FormFixture.h"
#include "support/SmallFileSystem.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "system/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QTest>

#include <unistd.h>

namespace {

// Opens `count` files d1.txt, d2.txt... holding "d1", "d2"...
void openNumbered(FormFixture &f, int count)
{
    // Counting starts at 1 while slots start at 0, so slot i holds the file numbered i + 1. With
    // count 3, slot 0 shows d1.txt and slot 2 shows d3.txt. The prompts checked further down
    // depend on this shift: an edit in slot 3 is asked about as d4.txt.
    for (int i = 1; i <= count; ++i)
        f.Open(f.File(QStringLiteral("d%1.txt").arg(i), QByteArray("d") + QByteArray::number(i)));
}

} // namespace

// Every test builds its own FormFixture, so no document, queued answer or file passes from one
// test to the next. Answers to dialogs are queued before the menu item is triggered, because the
// trigger runs the whole command, prompts included, before it returns. The checks then compare the
// outcome in the places that must agree: the bytes on disk, the tab's hint and caption, and the
// two marks of unsaved changes.
class TestSaveClose : public QObject
{
    Q_OBJECT
private slots:
    void saveAsNameRules_data();
    void saveAsNameRules();
    void saveAsReplacesWithoutQuestion();
    void saveAsCancelled();
    void saveOfNewDocumentAsksForName();
    void saveKeepsPermissionsAndFollowsLinks();
    void unchangedFileSavesBackIdentical_data();
    void unchangedFileSavesBackIdentical();
    void utf16FileIsTextAndSavesBack_data();
    void utf16FileIsTextAndSavesBack();
    void typedLineBreakTakesDocumentStyle();
    void closeFirstOfThree();
    void closeMiddleSelectsLast();
    void closeOnlyDocumentHidesTabs();
    void closePrompt_data();
    void closePrompt();
    void closeAllPromptsLastToFirst();
    void saveAllClosesEverything();
    void exitLoopOrderAndSelection();
    void failedWrite_data();
    void failedWrite();
    void failedSaveStopsLoops_data();
    void failedSaveStopsLoops();
    void failedSaveAsKeepsTheNewName();
    void diskFullKeepsOldFile();
    void saveAsKeepsTheBytesOfTheNameProposed_data();
    void saveAsKeepsTheBytesOfTheNameProposed();
};

// The column "typed" is what the dialog hands back and "saved" is the file expected, under the
// scratch directory. The rows together give the rule: ".txt" is added when filter 1 is chosen and
// the name has no dot, so "notes" becomes "notes.txt" with filter 1 but stays "notes" with filter
// 2.
void TestSaveClose::saveAsNameRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no dot, text filter") << "notes" << 1 << "notes.txt";
    QTest::newRow("no dot, all files") << "notes" << 2 << "notes";
    QTest::newRow("dot in the name") << "notes.md" << 1 << "notes.md";
    // A dot in a folder counts as much as one in the last part of the name. "my.dir/notes"
    // therefore stays without an extension although filter 1 is chosen and "notes" by itself would
    // get one.
    QTest::newRow("dot in a folder") << "my.dir/notes" << 1 << "my.dir/notes";
    QTest::newRow("relative name") << "sub/rel" << 1 << "sub/rel.txt";
}

void TestSaveClose::saveAsNameRules()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, saved);
    FormFixture f;
    // Both folders must be there before the save, since a save into a folder that does not exist
    // fails instead of creating it, as failedWrite checks.
    QDir().mkpath(f.Path(QStringLiteral("my.dir")));
    QDir().mkpath(f.Path(QStringLiteral("sub")));
    f.New();
    f.Type(0, QStringLiteral("hello"));
    // The "sub/" row goes in as typed, so that the form itself has to turn a relative name into a
    // full one. The hint is compared with the full path below, and the file must turn up under the
    // scratch directory.
    const QString answer = typed.startsWith(QLatin1String("sub/")) ? typed : f.Path(typed);
    f.ui.ChooseFile(answer, filter);
    f.form->SaveAs1->trigger();
    QCOMPARE(f.ui.FileDialogs[0].FileName, QStringLiteral("Untitled"));
    QCOMPARE(f.ui.FileDialogs[0].DialogKind, TFileDialogRequest::Save);
    QCOMPARE(ReadFile(f.Path(saved)), QByteArray("hello"));
    QCOMPARE(f.Sheet(0)->Hint(), f.Path(saved));
    // Section -1 is the part after the last slash: "my.dir/notes" gives the caption "notes", and
    // "sub/rel.txt" gives "rel.txt".
    QCOMPARE(f.Sheet(0)->Caption(), saved.section('/', -1));
    // Unsaved changes are marked in two places, the form's flag for the slot and the editor's own
    // modified state. A save has to clear both, or the two would disagree about whether the
    // document needs saving.
    QCOMPARE(f.Changed(0), quint8(0));
    QVERIFY(!f.Editor(0)->Modified());
    // The next Save As offers the file-name part.
    f.ui.CancelFileDialog();
    f.form->SaveAs1->trigger();
    QCOMPARE(f.ui.FileDialogs[1].FileName, saved.section('/', -1));
}

void TestSaveClose::saveAsReplacesWithoutQuestion()
{
    FormFixture f;
    const QString existing = f.File(QStringLiteral("old.txt"), "old contents");
    f.New();
    f.Type(0, QStringLiteral("new"));
    f.ui.ChooseFile(existing, 1);
    f.form->SaveAs1->trigger();
    QCOMPARE(ReadFile(existing), QByteArray("new"));
    // Shown lists message boxes, while file dialogs are kept apart in FileDialogs. The list being
    // empty means that the existing file was overwritten with no question from the form after the
    // name was chosen.
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestSaveClose::saveAsCancelled()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("a.txt"), "a");
    f.Open(path);
    f.Type(0, QStringLiteral("x"));
    // Cancelling has to leave everything as it was before the command: the document keeps its path
    // and its change mark, and the typed "x" stays in the editor without reaching the file.
    f.ui.CancelFileDialog();
    f.form->SaveAs1->trigger();
    QCOMPARE(f.Sheet(0)->Hint(), path);
    QCOMPARE(f.Changed(0), quint8(1));
    QCOMPARE(ReadFile(path), QByteArray("a"));
}

void TestSaveClose::saveOfNewDocumentAsksForName()
{
    FormFixture f;
    f.New();
    f.Type(0, QStringLiteral("draft"));
    f.ui.CancelFileDialog();
    f.form->Save1->trigger();
    QCOMPARE(f.ui.FileDialogs.size(), 1);
    // A new document is called "Untitled", but that is not a file name to write to. A cancelled
    // dialog must not leave a file of that name behind.
    QVERIFY(!QFile::exists(f.Path(QStringLiteral("Untitled"))));
    QCOMPARE(f.Changed(0), quint8(1));

    f.ui.ChooseFile(f.Path(QStringLiteral("draft")), 1);
    f.form->Save1->trigger();
    QCOMPARE(ReadFile(f.Path(QStringLiteral("draft.txt"))), QByteArray("draft"));
    QCOMPARE(f.Sheet(0)->Caption(), QStringLiteral("draft.txt"));
    // Saving again writes to that file without asking.
    f.Type(0, QStringLiteral("!"));
    f.form->Save1->trigger();
    // The count includes the cancelled dialog and the accepted one. It is still 2 after the third
    // Save because the document has a path by then. The "!" lands behind "draft" since the caret
    // stayed where the typing ended.
    QCOMPARE(f.ui.FileDialogs.size(), 2);
    QCOMPARE(ReadFile(f.Path(QStringLiteral("draft.txt"))), QByteArray("draft!"));
}

void TestSaveClose::saveKeepsPermissionsAndFollowsLinks()
{
    FormFixture f;
    const QString target = f.File(QStringLiteral("target.txt"), "old");
    // These permissions differ from what a newly created file would usually get, so a save that
    // put a new file in the old one's place without copying its permissions would show up below.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString link = f.Path(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(target, link));
    f.Open(link);
    f.Type(0, QStringLiteral("new "));
    f.form->Save1->trigger();
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadFile(target), QByteArray("new old"));
    // Qt reports the rights of the current user in a group of bits of its own, 0x0700, beside
    // those of the owner. The mask 0x7077 drops that group and keeps owner, group and others, so
    // the expected value is 0x4000 + 0x2000 + 0x0040 = 0x6040.
    QCOMPARE(QFile::permissions(target) & 0x7077,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // The two entries are target.txt and link.txt. Hidden files are counted as well, so a
    // temporary file left in the folder by the save would make three.
    QCOMPARE(QDir(f.Path(QString())).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestSaveClose::unchangedFileSavesBackIdentical_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray random(64 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same 64 KiB in each run, so a failure can be repeated. The upper
    // bound of bounded() is exclusive, which makes the values 0 to 255 and covers bytes that are
    // not valid UTF-8.
    QRandomGenerator generator(20261222);
    for (char &byte : random)
        byte = char(generator.bounded(256));
    QTest::newRow("random bytes") << random;
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("LF only") << QByteArray("one\ntwo\n");
    // This holds the three kinds of line end in one file, and also a lone CR directly before a CR
    // LF. Settling on one style when saving, or reading "\r\r\n" as a single break, would change
    // the bytes.
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd\r\r\n");
    // UTF-16 with a byte-order mark, shown as its text, and what is not
    // quite UTF-16, kept as bytes.
    QTest::newRow("UTF-16LE, CR LF and a NUL")
        << QByteArray("\xFF\xFEo\0n\0\r\0\n\0\0\0e\0\r\0", 16);
    // The length is given because the data contains NUL bytes, and a QByteArray built from a bare
    // literal would stop at the first one. Here it is 2 bytes of mark, 4 for the surrogate pair
    // and 2 each for LF and "z", which makes 10.
    QTest::newRow("UTF-16BE, an astral character and LF")
        << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00\0\n\0z", 10);
    QTest::newRow("UTF-16LE, an unpaired surrogate") << QByteArray("\xFF\xFE\x3D\xD8\n\0", 6);
    // The literal is split after the mark because a hex escape takes in as many hex digits as
    // follow it, and "a" is one. Three bytes come after the mark, which cannot be divided into
    // 16-bit units.
    QTest::newRow("UTF-16LE, odd length") << QByteArray("\xFF\xFE"
                                                        "a\0b",
                                                        5);
}

void TestSaveClose::unchangedFileSavesBackIdentical()
{
    QFETCH(QByteArray, bytes);
    FormFixture f;
    const QString path = f.File(QStringLiteral("data.bin"), bytes);
    f.Open(path);
    // With the file removed, the bytes read at the end can only come from the save. This also
    // shows that Save writes a document that has no changes instead of skipping it.
    QFile::remove(path);
    f.form->Save1->trigger();
    QCOMPARE(ReadFile(path), bytes);
}

// A file that begins with a UTF-16 byte-order mark and decodes cleanly is
// shown as its characters (as UTF-8) and saved back as UTF-16 of its byte
// order, its mark first: unedited byte for byte, edited with only the typed
// character's bytes added, under a new name too. Its tab names the
// encoding. What does not decode cleanly is kept as the bytes it is.
void TestSaveClose::utf16FileIsTextAndSavesBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("shown"); // the editor's bytes
    QTest::addColumn<QString>("encoding"); // empty: kept as bytes
    const QString le = QStringLiteral("UTF-16LE");
    const QString be = QStringLiteral("UTF-16BE");
    // After the mark come four characters of two bytes each, so ten bytes in the file become the
    // four bytes "a\r\nb" in the editor. The CR LF pair stays a pair in the text.
    QTest::newRow("LE, CR LF") << QByteArray("\xFF\xFE"
                                             "a\0\r\0\n\0b\0",
                                             10)
                               << QByteArray("a\r\nb") << le;
    QTest::newRow("BE, LF and a lone CR")
        << QByteArray("\xFE\xFF\0a\0\n\0b\0\r\0c", 12) << QByteArray("a\nb\rc") << be;
    QTest::newRow("a NUL character")
        << QByteArray("\xFF\xFEx\0\0\0y\0", 8) << QByteArray("x\0y", 3) << le;
    // The units D83D and DE00 form one character: 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, which
    // is F0 9F 98 80 in UTF-8. Little-endian order puts the low byte of each unit first, hence 3D
    // D8 00 DE. The next row has the same character in the other order.
    QTest::newRow("an astral character, LE")
        << QByteArray("\xFF\xFE\x3D\xD8\x00\xDE", 6) << QByteArray("\xF0\x9F\x98\x80") << le;
    QTest::newRow("an astral character, BE")
        << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00", 6) << QByteArray("\xF0\x9F\x98\x80") << be;
    // The mark is taken off once. A second FF FE is the character U+FEFF, which appears in the
    // editor as EF BB BF and has to be written back as FF FE behind the real mark.
    QTest::newRow("a second mark is a character") << QByteArray("\xFF\xFE\xFF\xFE"
                                                                "a\0",
                                                                6)
                                                  << QByteArray("\xEF\xBB\xBF"
                                                                "a")
                                                  << le;
    // The text is empty but the encoding is still known, so saving must write the two bytes of the
    // mark and not an empty file.
    QTest::newRow("only the mark") << QByteArray("\xFE\xFF") << QByteArray() << be;
    // The unit D83D needs a low surrogate after it, but 0061 follows. The whole file is then kept
    // as bytes, its mark included, which is why the expected editor content equals the file and
    // the encoding is empty.
    QTest::newRow("an unpaired high surrogate") << QByteArray("\xFF\xFE\x3D\xD8"
                                                              "a\0",
                                                              6)
                                                << QByteArray("\xFF\xFE\x3D\xD8"
                                                              "a\0",
                                                              6)
                                                << QString();
    QTest::newRow("a high surrogate at the end")
        << QByteArray("\xFE\xFF\0a\xD8\x3D", 6) << QByteArray("\xFE\xFF\0a\xD8\x3D", 6)
        << QString();
    QTest::newRow("an unpaired low surrogate")
        << QByteArray("\xFF\xFE\x00\xDE", 4) << QByteArray("\xFF\xFE\x00\xDE", 4) << QString();
    QTest::newRow("odd length") << QByteArray("\xFF\xFE"
                                              "a\0b",
                                              5)
                                << QByteArray("\xFF\xFE"
                                              "a\0b",
                                              5)
                                << QString();
}

void TestSaveClose::utf16FileIsTextAndSavesBack()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, shown);
    QFETCH(QString, encoding);
    FormFixture f;
    const QString path = f.File(QStringLiteral("u.txt"), file);
    f.Open(path);
    QCOMPARE(f.Editor(0)->Bytes(), shown);
    QCOMPARE(f.Sheet(0)->HintNote(), encoding);
    // Saved unedited, and taken for no other program's change.
    f.form->Save1->trigger();
    QCOMPARE(ReadFile(path), file);
    // "é" typed at the start comes after the mark.
    QTest::sendKeyEvent(QTest::Click, f.Editor(0), Qt::Key_unknown, QStringLiteral("\u00e9"),
                        Qt::NoModifier);
    QCOMPARE(f.Editor(0)->Bytes(), "\xC3\xA9" + shown);
    // The expected file is built from the original bytes. In little-endian order U+00E9 is E9 00,
    // placed after the two bytes of the mark; in big-endian order it is 00 E9. For a file kept as
    // bytes the editor's UTF-8 form, C3 A9, goes in front of everything. The zero is added as a
    // char because an empty string literal would add nothing.
    const QByteArray edited =
        encoding == QStringLiteral("UTF-16LE")   ? file.left(2) + "\xE9" + '\0' + file.mid(2)
        : encoding == QStringLiteral("UTF-16BE") ? file.left(2) + '\0' + "\xE9" + file.mid(2)
                                                 : "\xC3\xA9" + file;
    f.form->Save1->trigger();
    QCOMPARE(ReadFile(path), edited);
    // The name given already has a dot, so no extension is added. The copy must equal the edited
    // original, which shows that the encoding belongs to the document and is not lost with a
    // change of path.
    f.ui.AnswerFileDialogWith([&](const TFileDialogRequest &) {
        return std::optional<TFileDialogAnswer>(
            TFileDialogAnswer{f.Path(QStringLiteral("copy.txt")), 2});
    });
    f.form->SaveAs1->trigger();
    QCOMPARE(ReadFile(f.Path(QStringLiteral("copy.txt"))), edited);
    QCOMPARE(f.Sheet(0)->HintNote(), encoding);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestSaveClose::typedLineBreakTakesDocumentStyle()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("lf.txt"), "one\ntwo\n"));
    f.New();
    // Slot 0 is a file with LF line ends and slot 1 a new, empty document. The same keys have to
    // give "x\n" in the first and "x\r\n" in the second, since a document without line ends of its
    // own starts out with CR LF.
    for (int slot : {0, 1}) {
        f.Type(slot, QStringLiteral("x"));
        QTest::keyClick(f.Editor(slot), Qt::Key_Return);
    }
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("x\none\ntwo\n"));
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("x\r\n"));
}

void TestSaveClose::closeFirstOfThree()
{
    FormFixture f;
    openNumbered(f, 3);
    // Slot 1 is edited so that its change mark can be followed: once slot 0 has closed, d2.txt is
    // in slot 0 and the mark must have moved there with it. Slot 0 is then made active explicitly
    // because Close acts on the active tab.
    f.Type(1, QStringLiteral("changed"));
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    f.form->Close1->trigger();
    QCOMPARE(f.DocCount(), 2);
    QCOMPARE(f.Sheet(0)->Caption(), QStringLiteral("d2.txt"));
    QCOMPARE(f.Sheet(1)->Caption(), QStringLiteral("d3.txt"));
    QCOMPARE(f.Changed(0), quint8(1));
    QCOMPARE(f.Changed(1), quint8(0));
    // The slots are closed up after a close, and several things have to follow together: the
    // number in the object names, the sheet that holds the editor, and the order of the pages. The
    // sheet of d2.txt, for one, goes from TTabSheet1 to TTabSheet0.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(f.Sheet(i)->objectName(), QStringLiteral("TTabSheet%1").arg(i));
        QCOMPARE(f.Editor(i)->objectName(), QStringLiteral("TRichEdit%1").arg(i));
        QCOMPARE(f.Editor(i)->parentWidget(), f.Sheet(i));
        QCOMPARE(f.form->PageControl1->Pages(i), f.Sheet(i));
    }
    QVERIFY(!f.Sheet(2) && !f.Editor(2));
    // The last document becomes active, which is slot 1 of the two left. The one that moved into
    // the closed slot, d2.txt in slot 0, does not.
    QCOMPARE(f.ActiveSlot(), 1);
}

void TestSaveClose::closeMiddleSelectsLast()
{
    FormFixture f;
    openNumbered(f, 4);
    f.form->PageControl1->SetActivePage(f.Sheet(1));
    f.form->Close1->trigger();
    QCOMPARE(f.DocCount(), 3);
    // Four documents tell the last one from the neighbour: after slot 1 closes, d3.txt is in slot
    // 1 and d4.txt in slot 2, and the selection goes to slot 2.
    QCOMPARE(f.ActiveSlot(), 2);
    QCOMPARE(f.Sheet(2)->Caption(), QStringLiteral("d4.txt"));
}

void TestSaveClose::closeOnlyDocumentHidesTabs()
{
    FormFixture f;
    f.New();
    f.form->Close1->trigger();
    QCOMPARE(f.DocCount(), 0);
    // With no document left the tabs give way to Label1. The new document had no changes, so it
    // closed without a prompt.
    QVERIFY(f.form->PageControl1->isHidden());
    QVERIFY(f.form->Label1->isVisible());
    // Close with nothing open does nothing.
    f.form->Close1->trigger();
    QCOMPARE(f.DocCount(), 0);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestSaveClose::closePrompt_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::newRow("file, No loses the edit") << false << int(mrNo) << QByteArray("d1");
    QTest::newRow("file, Yes saves first") << false << int(mrYes) << QByteArray("edit d1");
    QTest::newRow("new, Yes asks for a name") << true << int(mrYes) << QByteArray("edit ");
}

void TestSaveClose::closePrompt()
{
    QFETCH(bool, isNew);
    QFETCH(int, answer);
    QFETCH(QByteArray, onDisk);
    FormFixture f;
    const QString path = f.Path(QStringLiteral("d1.txt"));
    if (isNew)
        f.New();
    else
        openNumbered(f, 1);
    f.Type(0, QStringLiteral("edit "));
    f.ui.Answer(TModalResult(answer));
    // Yes on a new document leads on to the file dialog, so its answer has to be queued too. The
    // path already has a dot and filter 2 is used, so the name is taken as it is.
    if (isNew)
        f.ui.ChooseFile(path, 2);
    f.form->Close1->trigger();
    // value(0) gives an empty message box when none was shown, so a lost prompt fails at the
    // comparisons below instead of reading past the end of the list.
    const TMessageBox prompt = f.ui.Shown.value(0);
    QCOMPARE(prompt.Text, isNew ? QStringLiteral("Save Untitled") : QStringLiteral("Save d1.txt"));
    QCOMPARE(prompt.Caption, QStringLiteral("Information"));
    QCOMPARE(prompt.Type, mtInformation);
    QCOMPARE(prompt.Buttons, QList<TMsgDlgBtn>({mbYes, mbNo}));
    QCOMPARE(prompt.Default, mbYes);
    // Escape counts as No, and No closes the document without saving, as the first row shows.
    QCOMPARE(prompt.Escape, mbNo);
    QCOMPARE(ReadFile(path), onDisk);
    QCOMPARE(f.DocCount(), 0);
    // No queued answer may be left over. In the row for a new document this proves that the file
    // dialog really came up after Yes.
    QVERIFY(f.ui.ScriptUsedUp());
}

void TestSaveClose::closeAllPromptsLastToFirst()
{
    FormFixture f;
    openNumbered(f, 5);
    f.Type(1, QStringLiteral("2+"));
    f.Type(3, QStringLiteral("4+"));
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    // The answers are used in the order of the prompts, from the last slot to the first: Yes goes
    // to d4.txt and No to d2.txt. In the opposite order the two files on disk would have each
    // other's outcome.
    f.ui.Answer(mrYes);
    f.ui.Answer(mrNo);
    f.form->CloseAll1->trigger();
    QCOMPARE(f.ui.Texts(), QStringList({"Save d4.txt", "Save d2.txt"}));
    QCOMPARE(ReadFile(f.Path("d4.txt")), QByteArray("4+d4"));
    QCOMPARE(ReadFile(f.Path("d2.txt")), QByteArray("d2"));
    QCOMPARE(f.DocCount(), 0);
    QVERIFY(f.form->PageControl1->isHidden());
    QCOMPARE(f.form->PageControl1->PageCount(), 0);
    // The flags of unused slots are checked as well, since a flag left set would outlast the
    // document it was for.
    for (int slot = 0; slot < TForm1::MaxDocs; ++slot)
        QCOMPARE(f.Changed(slot), quint8(0));
}

void TestSaveClose::saveAllClosesEverything()
{
    FormFixture f;
    openNumbered(f, 2);
    f.Type(0, QStringLiteral("x"));
    f.ui.Answer(mrYes);
    // The command closes the documents too, and it asks before saving a changed one. The unchanged
    // d2.txt goes without a prompt, so a single answer is enough for both.
    f.form->SaveAll1->trigger();
    QCOMPARE(f.DocCount(), 0);
    QCOMPARE(ReadFile(f.Path("d1.txt")), QByteArray("xd1"));
    QCOMPARE(f.ui.Texts(), QStringList{"Save d1.txt"});
}

void TestSaveClose::exitLoopOrderAndSelection()
{
    FormFixture f;
    openNumbered(f, 3);
    for (int slot = 0; slot < 3; ++slot)
        f.Type(slot, QStringLiteral("x"));
    f.form->PageControl1->SetActivePage(f.Sheet(0));
    QList<int> activeAtPrompt;
    for (int i = 0; i < 3; ++i) {
        f.ui.AnswerWith([&](const TMessageBox &) {
            activeAtPrompt.append(f.ActiveSlot());
            return mrNo;
        });
    }
    f.form->CloseDocumentsAtExit();
    QCOMPARE(f.ui.Texts(), QStringList({"Save d3.txt", "Save d2.txt", "Save d1.txt"}));
    // Slot 0 is active when d3.txt is asked about. Closing d3.txt selects the last document left,
    // slot 1, in time for the prompt for d2.txt, and closing that one selects slot 0. Had the
    // selection stayed put, the list would be 0, 0, 0.
    QCOMPARE(activeAtPrompt, QList<int>({0, 1, 0}));
    QCOMPARE(f.form->PageControl1->PageCount(), 0);
}

// What makes a write fail, done to a document whose file is `path`: where
// the save then writes, and where the file's old contents must still be
// (none when it never wrote there).
struct Breakage
{
    // This runs after the document has been opened and edited, so the opening works and the save
    // is the first to meet the obstacle.
    std::function<void(FormFixture &f, const QString &path)> Apply;
    QString Target;  // relative to the scratch directory; empty: `path`
    QString OldKept; // likewise; empty: none to check
};
// Qt has to know the type as a metatype before it can be a column of a data table and be read back
// with QFETCH.
Q_DECLARE_METATYPE(Breakage)

// Where a write fails: the message names the file, and the old file is whole.
void TestSaveClose::failedWrite_data()
{
    QTest::addColumn<Breakage>("breakage");
    // The hint of the tab is the path that Save writes to, so changing it sends the save into a
    // folder that is not there. The original file is not involved, and there is nothing to check
    // in OldKept.
    QTest::newRow("folder does not exist")
        << Breakage{[](FormFixture &f, const QString &) {
                        f.Sheet(0)->SetHint(f.Path(QStringLiteral("gone/a.txt")));
                    },
                    QStringLiteral("gone/a.txt"), QString()};
    // A directory takes over the path while the old file lives on under another name, where its
    // contents are checked afterwards.
    QTest::newRow("target is now a directory")
        << Breakage{[](FormFixture &, const QString &path) {
                        QVERIFY(QFile::rename(path, path + QStringLiteral(".moved")));
                        QVERIFY(QDir().mkdir(path));
                    },
                    QString(), QStringLiteral("ro/a.txt.moved")};
    // Root may write regardless of permission bits, so for root the save would succeed and the row
    // is left out. The folder is closed to writing as well as the file, which rules out putting a
    // new file beside the old one.
    if (geteuid() != 0)
        QTest::newRow("file and folder refuse writes")
            << Breakage{[](FormFixture &f, const QString &path) {
                            QFile::setPermissions(path, QFile::ReadOwner);
                            QFile::setPermissions(f.Path(QStringLiteral("ro")),
                                                  QFile::ReadOwner | QFile::ExeOwner);
                        },
                        QString(), QStringLiteral("ro/a.txt")};
}

void TestSaveClose::failedWrite()
{
    QFETCH(Breakage, breakage);
    FormFixture f;
    const QString path = f.File(QStringLiteral("ro/a.txt"), "old");
    f.Open(path);
    f.Type(0, QStringLiteral("new "));
    breakage.Apply(f, path);
    const QString target = breakage.Target.isEmpty() ? path : f.Path(breakage.Target);
    f.form->Save1->trigger();
    // The folder gets its write permission back before the first check, because a failing QCOMPARE
    // returns at once and would leave a folder whose contents cannot be deleted.
    QFile::setPermissions(f.Path(QStringLiteral("ro")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QCOMPARE(f.ui.Shown[0].Caption, QStringLiteral("Tovik"));
    QCOMPARE(f.ui.Shown[0].Text.section('\n', 0, 0),
             QStringLiteral("Cannot create file ") + target);
    // The first line of the message is fixed and names the file. The reason below it comes from
    // the cause of the failure, so it must be there but its wording is left open.
    QVERIFY(!f.ui.Shown[0].Text.section('\n', 1).isEmpty());
    QCOMPARE(f.Changed(0), quint8(1));
    QVERIFY(f.Editor(0)->Modified());
    if (!breakage.OldKept.isEmpty())
        QCOMPARE(ReadFile(f.Path(breakage.OldKept)), QByteArray("old"));
}

// A save that fails after Yes ends the command there: the documents not yet
// closed stay, the one that failed among them with its changes.
void TestSaveClose::failedSaveStopsLoops_data()
{
    // The entry is the object name of a menu item, looked up when the test runs. Close tries
    // d2.txt alone, fails, and leaves three documents. The other three commands work from the last
    // slot down: d3.txt closes, d2.txt fails, and d1.txt is not reached, which leaves two.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("left");
    QTest::newRow("Close") << "Close1" << 3;
    QTest::newRow("Close All") << "CloseAll1" << 2;
    QTest::newRow("Save All") << "SaveAll1" << 2;
    QTest::newRow("exit") << "Quit1" << 2;
}

void TestSaveClose::failedSaveStopsLoops()
{
    QFETCH(QString, entry);
    QFETCH(int, left);
    FormFixture f;
    openNumbered(f, 3);
    const QString unwritable = QStringLiteral("/nonexistent/folder/b.txt");
    f.Type(1, QStringLiteral("x"));
    f.Sheet(1)->SetHint(unwritable);
    f.ui.Answer(mrYes);
    f.form->findChild<TMenuItem *>(entry)->trigger();
    // The prompt still says d2.txt although the path was changed, since it is built from the tab's
    // caption and not from the hint. The error box that follows names the path.
    QCOMPARE(f.ui.Texts().first(), QStringLiteral("Save d2.txt"));
    QVERIFY(f.ui.Texts().last().startsWith(QStringLiteral("Cannot create file ") + unwritable));
    QCOMPARE(f.DocCount(), left);
    QCOMPARE(f.form->PageControl1->PageCount(), left);
    QVERIFY(f.form->PageControl1->ActivePage());
    QVERIFY(f.form->PageControl1->isVisible());
    // Slot 1 is right in each row, because d3.txt above it is the one document that may have
    // closed and so no slot has moved.
    QCOMPARE(f.Changed(1), quint8(1));
    QVERIFY(f.form->isVisible());
    for (int i = 0; i < left; ++i)
        QCOMPARE(f.form->PageControl1->Pages(i), f.Sheet(i));
}

// A Save As whose write fails keeps the name it was given.
void TestSaveClose::failedSaveAsKeepsTheNewName()
{
    FormFixture f;
    openNumbered(f, 3);
    const QString unwritable = QStringLiteral("/nonexistent/folder/b.txt");
    f.Type(1, QStringLiteral("x"));
    f.ui.ChooseFile(unwritable, 1);
    f.form->SaveAs1->trigger();
    // The path is taken over before the write is tried and is not put back on failure. The change
    // mark stays set, so the document still counts as unsaved under its new name.
    QCOMPARE(f.Sheet(1)->Hint(), unwritable);
    QCOMPARE(f.Sheet(1)->Caption(), QStringLiteral("b.txt"));
    QCOMPARE(f.ui.Texts().size(), 1);
    QVERIFY(f.ui.Texts().last().startsWith(QStringLiteral("Cannot create file ") + unwritable));
    QCOMPARE(f.DocCount(), 3);
    QCOMPARE(f.form->PageControl1->ActivePage(), f.Sheet(1));
    QCOMPARE(f.Changed(1), quint8(1));
}

void TestSaveClose::diskFullKeepsOldFile()
{
    // The disk is created before the form, and locals are destroyed in reverse order, so the small
    // file system outlasts the document opened from it.
    const SmallFileSystem disk(QStringLiteral("64k"));
    if (!disk.Mounted())
        QSKIP("cannot mount a small file system here (needs root)");
    FormFixture f;
    const QString path = disk.FilePath(QStringLiteral("a.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    f.Open(path);
    // The line is replaced directly with 200 KiB, more than three times what the 64k disk can
    // hold.
    f.Editor(0)->Lines.Put(0, QByteArray(200 * 1024, 'x'));
    f.form->Save1->trigger();
    QCOMPARE(f.ui.Shown.size(), 1);
    QVERIFY2(f.ui.Shown[0].Text.contains(QStringLiteral("No space left on device")),
             qPrintable(f.ui.Shown[0].Text));
    // The old text can survive only if the save does not empty a.txt before the new contents are
    // completely written. The single file counted below shows that the partly written data has
    // been removed as well.
    QCOMPARE(ReadFile(path), QByteArray("old"));
    QCOMPARE(f.Changed(0), quint8(1));
    QCOMPARE(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Qt's dialog shows a name that is not UTF-8 with U+FFFD for its stray
// bytes, and gives back what it shows. When the name accepted is the one
// proposed, the document's own name is written, in whatever folder the
// dialog was in, never a look-alike beside it or a new name with U+FFFD.
void TestSaveClose::saveAsKeepsTheBytesOfTheNameProposed_data()
{
    QTest::addColumn<QByteArray>("beside"); // another file in the folder
    QTest::addColumn<QString>("folder");    // where the dialog was, under the scratch directory
    QTest::addColumn<QString>("accepted");  // the name accepted, empty for the one shown
    QTest::addColumn<QByteArray>("saved");  // the file written, under the scratch directory
    // The bytes E8 and E9 are not valid UTF-8 here, so both names look the same once decoded.
    // Going by the look of the name could overwrite the neighbour. The document's own E9 name must
    // be the one written.
    QTest::newRow("as proposed, a look-alike beside it")
        << QByteArray("caf\xe8.txt") << QString() << QString() << QByteArray("caf\xe9.txt");
    // EF BF BD is U+FFFD in UTF-8, so the neighbour really has the name that the dialog displays.
    // An exact match on disk must still not win over the document's own name.
    QTest::newRow("as proposed, the name as shown beside it")
        << QByteArray("caf\xef\xbf\xbd.txt") << QString() << QString() << QByteArray("caf\xe9.txt");
    // The folder comes from the dialog and the bytes of the name from the document, which gives
    // sub/caf\xe9.txt.
    QTest::newRow("as proposed, in another folder")
        << QByteArray("caf\xe8.txt") << QStringLiteral("sub") << QString()
        << QByteArray("sub/caf\xe9.txt");
    QTest::newRow("another name") << QByteArray("caf\xe8.txt") << QString()
                                  << QStringLiteral("other.txt") << QByteArray("other.txt");
}

void TestSaveClose::saveAsKeepsTheBytesOfTheNameProposed()
{
    QFETCH(QByteArray, beside);
    QFETCH(QString, folder);
    QFETCH(QString, accepted);
    QFETCH(QByteArray, saved);
    FormFixture f;
    QDir().mkpath(f.Path(QStringLiteral("sub")));
    const QString path = f.File(DecodeFileName("caf\xe9.txt"), "old");
    const QString other = f.File(DecodeFileName(beside), "other");
    f.Open(path);
    f.Type(0, QStringLiteral("new "));
    f.ui.AnswerFileDialogWith([&](const TFileDialogRequest &request) {
        // This does what a dialog does to such a name: the bytes are decoded as ordinary file
        // names are, which puts U+FFFD in place of the stray byte, and the original is no longer
        // in the answer.
        const QString shown = QFile::decodeName(EncodeFileName(request.FileName));
        const QString name = accepted.isEmpty() ? shown : accepted;
        return std::optional<TFileDialogAnswer>(TFileDialogAnswer{f.Path(folder) + '/' + name, 1});
    });
    f.form->SaveAs1->trigger();
    QCOMPARE(EncodeFileName(f.ui.FileDialogs.last().FileName), QByteArray("caf\xe9.txt"));
    const QString written = f.Path(DecodeFileName(saved));
    QCOMPARE(ReadFile(written), QByteArray("new old"));
    QCOMPARE(EncodeFileName(f.Sheet(0)->Hint()), EncodeFileName(written));
    QCOMPARE(ReadFile(other), QByteArray("other"));
    // The opened file changes only when it is the one written. In the rows with another folder or
    // another name it has to keep "old", as with any Save As.
    QCOMPARE(ReadFile(path), written == path ? QByteArray("new old") : QByteArray("old"));
    // The check is skipped in the row where the neighbour itself bears the name with U+FFFD, since
    // that file exists from the start.
    if (!beside.contains("\xef\xbf\xbd"))
        QVERIFY(!QFileInfo::exists(f.Path(folder) + QStringLiteral("/caf\uFFFD.txt")));
}

TOVIK_TEST_MAIN(TestSaveClose)
#include "tst_saveclose.moc"
