// File names as bytes: the lossless conversion, their display, the file
// functions on names that are not UTF-8, and such a name through every way a
// path comes in (command line, drop, dialogs, hand-off, settings file) and
// goes out (opening, saving, comparing, writing back).
#include "support/Channel.h"
#include "support/FormFixture.h"
#include "support/RealFileDialog.h"
#include "system/FileNames.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/MultiLineTabBar.h"
#include "platform/controls/PageControl.h"
#include "services/WindowRegistry.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary directory that goes, names that are not UTF-8 and all (Qt
// could not remove those).
struct Scratch : QTemporaryDir
{
    // Runs before the base class's own destructor, so the tree is already gone when QTemporaryDir
    // tries to remove it. The standard library walks it by raw bytes.
    ~Scratch()
    {
        // With an error code, a removal that fails is reported here and dropped, where the other
        // overload would throw out of a destructor and end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(path()).toStdString(), ignored);
    }
};

// Makes a file whose name is `name`'s bytes in `directory`; its path.
QString touch(const Scratch &directory, const QByteArray &name)
{
    // Joined as bytes: a QString built from "caf\xe9.txt" would not keep the lone byte. `name` may
    // hold a folder, as in "d\xe9/caf\xe9.txt", but that folder must exist already.
    const QByteArray path = QFile::encodeName(directory.path()) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // QVERIFY cannot be used here, as it returns without a value from a function that must give
    // one; so a failure ends the whole test program.
    if (fd < 0)
        qFatal("cannot create %s", path.constData());
    ::close(fd);
    // The result is in the program's decoded form, so the tests can pass it straight to the file
    // functions and compare it with what they return.
    return DecodeFileName(path);
}

// A name's path in the fixture's scratch directory.
QString named(const FormFixture &f, const QByteArray &name)
{
    // Creates nothing: the file may be missing, which messagesShowTheBytes relies on for its "not
    // found" box. The join is made in bytes, since the name may not be UTF-8.
    return DecodeFileName(EncodeFileName(f.Path(QString())) + '/' + name);
}

// The names in a directory, as bytes.
QByteArrayList entries(const QString &directory)
{
    QByteArrayList names;
    // std::filesystem hands over the names as the system stores them, so a wrongly converted name
    // cannot look right here. Folders are listed too, but not what is in them.
    for (const auto &entry :
         std::filesystem::directory_iterator(EncodeFileName(directory).toStdString()))
        names.append(QByteArray::fromStdString(entry.path().filename().native()));
    // A directory is read in no set order; sorting by bytes makes the list comparable with one
    // written out in a test.
    std::sort(names.begin(), names.end());
    return names;
}

// Drops the local file of `url` on `target` as a file manager would.
void dropUrl(QWidget *target, const QByteArray &url)
{
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), url + "\r\n");
    // A failed check leaves this helper alone, not the test that called it; the failure is
    // recorded and the caller goes on to its own checks.
    QVERIFY(DropOn(target, data));
}

// Every file below `directory` but the settings and state directories,
// by its path there: its bytes, or what kind of node it is.
QMap<QByteArray, QByteArray> tree(const QString &directory)
{
    namespace fs = std::filesystem;
    QMap<QByteArray, QByteArray> nodes;
    const fs::path root = EncodeFileName(directory).toStdString();
    for (auto at = fs::recursive_directory_iterator(root); at != fs::recursive_directory_iterator();
         ++at) {
        // The key is relative to the root, for instance "sub/a\"b.txt", so a test can name a file
        // without knowing where the scratch directory lies.
        const QByteArray name = QByteArray::fromStdString(at->path().lexically_relative(root));
        // The depth limits this to the top level: a folder called "state" further down is still
        // part of the result.
        if (at.depth() == 0 && (name == "state" || name == "config" || name == "runtime")) {
            // Without this the iterator would still go down into the skipped directory on its next
            // step, and the files the program keeps there would count as changes.
            at.disable_recursion_pending();
            continue;
        }
        // Links come first, as is_directory() follows them and would report a link to a folder as
        // the folder. The iterator does not go through such links by default, so their targets
        // appear once, under their own path.
        if (at->is_symlink())
            nodes[name] = "<link>";
        else if (at->is_directory())
            nodes[name] = "<directory>";
        else
            nodes[name] = ReadFile(DecodeFileName(QByteArray::fromStdString(at->path())));
    }
    return nodes;
}

// In UTF-8, E9 starts a sequence of three bytes, but a full stop follows it here, so this name is
// not valid UTF-8.
const QByteArray Latin1Name = "caf\xe9.txt";
// What the user sees for that name: a real backslash, an x and two capital hex digits in place of
// the byte. It is for display and does not name the file.
const QString Latin1Shown = QStringLiteral("caf\\xE9.txt");

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to fill the table for the slot of the same name. Where the bodies stand in the file does
// not matter.
class TestFileNames : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void anyBytesRoundTrip();
    void display_data();
    void display();
    void fromUrl_data();
    void fromUrl();
    void droppedFilesKeepTheirBytes();
    void fileFunctionsUseTheBytes();
    void recoverFromTheDialogsLossyName();
    void splitPath_data();
    void splitPath();
    void openRegularFileRefusesOthers();
    void handOffCarriesTheBytes();

    void openedFromEverySource_data();
    void openedFromEverySource();
    void argumentOfARealCopy();
    void messagesShowTheBytes();
    void duplicateTestComparesTheBytes();
    void settingsWrittenBackByteForByte();
    void saveAsKeepsTheBytes_data();
    void saveAsKeepsTheBytes();
    void dotDotAfterALinkGoesUpFromItsTarget_data();
    void dotDotAfterALinkGoesUpFromItsTarget();
    void controlCharactersShowAsSigns();
    void typedNameIsOneName_data();
    void typedNameIsOneName();
};

void TestFileNames::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("ASCII") << QByteArray("/tmp/a b.txt") << QStringLiteral("/tmp/a b.txt");
    QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xc3\xa9.txt") << QStringLiteral("/tmp/café.txt");
    // A byte that is not part of valid UTF-8 becomes the lone low surrogate 0xDC00 plus the byte:
    // 0xDC00 + 0xE9 = 0xDCE9. Valid UTF-8 never decodes to a lone surrogate, so the two kinds
    // cannot be confused on the way back.
    QTest::newRow("Latin-1 byte") << QByteArray("/tmp/caf\xe9.txt")
                                  << (QStringLiteral("/tmp/caf") + QChar(0xDCE9) + ".txt");
    // The emoji is itself a surrogate pair in UTF-16, ending in a low surrogate. The encoder has
    // to take that pair as one character and the DCA9 after it as a single byte.
    QTest::newRow("outside the BMP, then a stray byte")
        << QByteArray("\xf0\x9f\x98\x80\xa9")
        << (QString::fromUtf8("\xf0\x9f\x98\x80") + QChar(0xDCA9));
    // A lax decoder reads C0 AF as "/", which would turn one name into a path of two parts. The
    // literal is split because "\xafb" would be read as one long hex escape.
    QTest::newRow("overlong slash is not a slash")
        << QByteArray("a\xc0\xaf"
                      "b")
        << (QStringLiteral("a") + QChar(0xDCC0) + QChar(0xDCAF) + "b");
    // ED B3 A9 is the three-byte pattern for U+DCE9. Decoded to that one character, it would be
    // written back as the single byte E9 and name another file, so each of its bytes is kept
    // apart.
    QTest::newRow("encoded surrogate stays three bytes")
        << QByteArray("\xed\xb3\xa9")
        << (QString() + QChar(0xDCED) + QChar(0xDCB3) + QChar(0xDCA9));
    // E2 82 announces a third byte that never comes; both bytes are kept as strays rather than
    // dropped or merged.
    QTest::newRow("sequence cut short")
        << QByteArray("\xe2\x82") << (QString() + QChar(0xDCE2) + QChar(0xDC82));
    // These three bytes are valid UTF-8 for U+FFFD, so a name that truly holds this character must
    // survive and not be taken for a sign of lost bytes.
    QTest::newRow("U+FFFD itself")
        << QByteArray("\xef\xbf\xbd") << QString(QChar::ReplacementCharacter);
    // The bytes of a byte-order mark are a character of the name like any
    // other, at its start or after a stray byte.
    QTest::newRow("leading byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                           "bom.txt")
                                             << (QString(QChar(0xFEFF)) + "bom.txt");
    QTest::newRow("byte-order mark after a stray byte")
        << QByteArray("\xff\xef\xbb\xbf"
                      "x.txt")
        << (QString() + QChar(0xDCFF) + QChar(0xFEFF) + "x.txt");
    QTest::newRow("byte-order mark after a slash")
        << QByteArray("/tmp/\xef\xbb\xbf") << (QStringLiteral("/tmp/") + QChar(0xFEFF));
}

void TestFileNames::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decoded);
    // Both directions are checked against a fixed form. A round trip alone would also pass for
    // some other reversible mapping, and the display and the comparisons depend on this one.
    QCOMPARE(DecodeFileName(bytes), decoded);
    QCOMPARE(EncodeFileName(decoded), bytes);
}

void TestFileNames::anyBytesRoundTrip()
{
    // The fixed seed gives the same names on each run, so a failure can be repeated.
    QRandomGenerator random(14);
    for (int i = 0; i < 20000; ++i) {
        // The upper bound is exclusive: names of 1 to 11 bytes, each byte from 1 to 255. Zero is
        // left out because a file name cannot contain it.
        QByteArray bytes(random.bounded(1, 12), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(1, 256));
        const QString path = DecodeFileName(bytes);
        // The bytes are reported in hex, since a name that fails is likely to be unprintable.
        if (EncodeFileName(path) != bytes)
            QFAIL(qPrintable(QStringLiteral("lost: ") + QString::fromLatin1(bytes.toHex())));
    }
}

void TestFileNames::display_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.txt") << QStringLiteral("caf\\xE9.txt");
    QTest::newRow("UTF-8 shows as it is")
        << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80") << QString::fromUtf8("café 😀");
    // Each stray byte gets an escape of its own. The "x" after the second one is an ordinary
    // letter of the name, so the result reads \x80 followed by x.
    QTest::newRow("each stray byte") << QByteArray("\xff\x80x") << QStringLiteral("\\xFF\\x80x");
    // A control character shows as U+2400 plus its code: LF, 0A, becomes U+240A and ESC, 1B,
    // becomes U+241B. DEL, 7F, lies outside that run and has its own sign, U+2421.
    QTest::newRow("control characters as their signs")
        << QByteArray("a\nb\tc\rd\x01\x1b\x7f.txt")
        << QString::fromUtf8("a\u240Ab\u2409c\u240Dd\u2401\u241B\u2421.txt");
}

void TestFileNames::display()
{
    QFETCH(QByteArray, bytes);
    QTEST(DisplayFileName(DecodeFileName(bytes)), "shown");
}

void TestFileNames::fromUrl_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("path"); // bytes
    QTest::newRow("Latin-1 byte") << QByteArray("file:///tmp/caf%E9.txt")
                                  << QByteArray("/tmp/caf\xe9.txt");
    QTest::newRow("UTF-8") << QByteArray("file:///tmp/caf%C3%A9.txt")
                           << QByteArray("/tmp/caf\xc3\xa9.txt");
    // Escapes are undone exactly once: %25c becomes "%c", and the percent sign that results does
    // not start another escape.
    QTest::newRow("escaped percent and blank")
        << QByteArray("file:///tmp/a%20b%25c") << QByteArray("/tmp/a b%c");
    // A URL that names no local file gives an empty name, which callers can tell from a path.
    QTest::newRow("not a file") << QByteArray("https://example.org/a") << QByteArray();
}

void TestFileNames::fromUrl()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, path);
    QCOMPARE(EncodeFileName(FileNameFromUrl(QUrl::fromEncoded(url))), path);
}

void TestFileNames::droppedFilesKeepTheirBytes()
{
    QMimeData data;
    // The two names differ in one byte that is not UTF-8. A lossy conversion would make them
    // equal, and the second file would be lost or the first opened twice.
    data.setData(QStringLiteral("text/uri-list"),
                 "file:///tmp/caf%E9.txt\r\nfile:///tmp/caf%E8.txt\r\n");
    const QStringList files = DroppedFiles(&data);
    QCOMPARE(files.size(), 2);
    QCOMPARE(EncodeFileName(files[0]), QByteArray("/tmp/caf\xe9.txt"));
    QCOMPARE(EncodeFileName(files[1]), QByteArray("/tmp/caf\xe8.txt"));
}

void TestFileNames::fileFunctionsUseTheBytes()
{
    Scratch dir;
    const QString e9 = touch(dir, "caf\xe9.txt");
    // Only the path of a second name; the file is made further down, so that FileExists() can
    // first be seen to tell it from its neighbour.
    const QString e8 = DecodeFileName(QFile::encodeName(dir.path()) + "/caf\xe8.txt");
    QVERIFY(FileExists(e9));
    QVERIFY(!FileExists(e8));
    // Two names that differ in a byte that is not UTF-8 are two files.
    touch(dir, "caf\xe8.txt");
    QVERIFY(FileIdentity(e9) != FileIdentity(e8));
    QCOMPARE(FileIdentity(e9), e9);
    // Through a link whose target is such a name.
    const QByteArray link = QFile::encodeName(dir.path()) + "/link";
    // The link's text is relative, so the system takes it from the folder that holds the link;
    // FileIdentity() has to give the full path of the target.
    QCOMPARE(symlink("caf\xe9.txt", link.constData()), 0);
    QCOMPARE(FileIdentity(DecodeFileName(link)), e9);
    // A relative name is taken from the current directory, bytes and all.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray sub = "d\xe9";
    QCOMPARE(mkdir(sub.constData(), 0700), 0);
    // The raw system call is needed here, as the folder's name is a lone byte that Qt would not
    // encode back to itself.
    QCOMPARE(chdir(sub.constData()), 0);
    // From inside d\xe9, "../caf\xe9.txt" must come out as the first file's path: the ".." is
    // removed and the byte in the name is kept.
    QCOMPARE(EncodeFileName(ExpandFileName(DecodeFileName("../caf\xe9.txt"))), EncodeFileName(e9));
    // An empty name expands to the current directory itself, whose own name is not UTF-8 here.
    QCOMPARE(EncodeFileName(ExpandFileName(QString())), EncodeFileName(dir.path()) + "/d\xe9");
    // The scratch directory is deleted when this test returns, so the process has to leave it
    // first; later tests would otherwise start in a folder that no longer exists.
    QVERIFY(QDir::setCurrent(previous));
}

void TestFileNames::recoverFromTheDialogsLossyName()
{
    Scratch dir;
    QCOMPARE(mkdir((QFile::encodeName(dir.path()) + "/d\xe9").constData(), 0700), 0);
    const QString file = touch(dir, "d\xe9/caf\xe9.txt");
    // What Qt's dialog gives for it: U+FFFD for each byte it could not show.
    const QString lossy = QFile::decodeName(EncodeFileName(file));
    QVERIFY(lossy.contains(QChar::ReplacementCharacter));
    QCOMPARE(EncodeFileName(RecoverFileName(lossy)), EncodeFileName(file));
    // A name typed new, or one that two files could be, stays as given.
    const QString typed = dir.path() + QStringLiteral("/new\uFFFD.txt");
    QCOMPARE(RecoverFileName(typed), typed);
    touch(dir, "d\xe9/caf\xe8.txt");
    QVERIFY(!FileExists(RecoverFileName(lossy)));
    // A file really named with U+FFFD is taken as it stands.
    const QString real = touch(dir, "d\xe9/caf\xef\xbf\xbd.txt");
    // An exact match wins even though two other names would fit as well. The folder is still
    // recovered from its lossy form.
    QCOMPARE(RecoverFileName(lossy), real);
}

void TestFileNames::splitPath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("absolute") << QByteArray("/a/b/c.txt") << QByteArray("/a/b")
                              << QByteArray("c.txt");
    QTest::newRow("relative") << QByteArray("a/c.txt") << QByteArray("a") << QByteArray("c.txt");
    // The directory is given as "." and not as an empty string, so it can be opened or joined like
    // any other.
    QTest::newRow("a name alone is in the current directory")
        << QByteArray("c.txt") << QByteArray(".") << QByteArray("c.txt");
    // The slash stays when it is the whole directory: cutting it off would turn the root into an
    // empty path.
    QTest::newRow("a name in the root")
        << QByteArray("/c.txt") << QByteArray("/") << QByteArray("c.txt");
    QTest::newRow("the root") << QByteArray("/") << QByteArray("/") << QByteArray();
    QTest::newRow("a trailing slash") << QByteArray("/a/b/") << QByteArray("/a/b") << QByteArray();
    // The ".." must not be worked out from the text, because after a link it leads to the parent
    // of the link's target.
    QTest::newRow("dots stay as written")
        << QByteArray("/a/../b/./c") << QByteArray("/a/../b/.") << QByteArray("c");
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("/d\xe9/caf\xe9") << QByteArray("/d\xe9") << QByteArray("caf\xe9");
}

// The one split of a path, in bytes and in its decoded form alike.
void TestFileNames::splitPath()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, directory);
    QFETCH(QByteArray, name);
    QCOMPARE(SplitPath(path), std::pair(directory, name));
    // The decoded form must split at the same place. That holds because a slash decodes to a
    // slash, and stray bytes become surrogates that cannot be mistaken for one.
    QCOMPARE(SplitPath(DecodeFileName(path)),
             std::pair(DecodeFileName(directory), DecodeFileName(name)));
    QCOMPARE(ExtractFileName(DecodeFileName(path)), DecodeFileName(name));
}

void TestFileNames::openRegularFileRefusesOthers()
{
    Scratch dir;
    const QString fifo = DecodeFileName(QFile::encodeName(dir.path()) + "/fifo\xe9");
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so an open
    // that waited would hang the test instead of failing it.
    QCOMPARE(mkfifo(EncodeFileName(fifo).constData(), 0600), 0);
    QString reason;
    // Three kinds of node that must be refused before any reading: one that can block, one that
    // never ends and a directory. Each gives the same reason, which is the text the user sees.
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
        QFile file;
        QVERIFY2(!OpenRegularFile(file, path, &reason), qPrintable(path));
        QCOMPARE(reason, QStringLiteral("It is not a regular file."));
    }
    // A missing file gets the system's own reason, so the user can tell it from a node of the
    // wrong kind.
    QFile missing;
    QVERIFY(!OpenRegularFile(missing, dir.path() + QStringLiteral("/none"), &reason));
    QCOMPARE(reason, QStringLiteral("No such file or directory"));
    const QString plain = touch(dir, "caf\xe9.txt");
    QFile file;
    QVERIFY(OpenRegularFile(file, plain, &reason));
    QVERIFY(file.isOpen());
    QCOMPARE(file.readAll(), QByteArray());
}

void TestFileNames::handOffCarriesTheBytes()
{
    TChannelMessage message;
    message.MessageKind = TChannelMessage::HandOff;
    message.Payload = {true, DecodeFileName("/tmp/" + Latin1Name)};
    const QByteArray frame = EncodeMessage(message);
    // The name travels as its raw bytes, without escapes or conversion, so it can be found in the
    // encoded message as it stands.
    QVERIFY(frame.contains("/tmp/" + Latin1Name));
    const std::optional<TChannelMessage> decoded = DecodeMessage(frame);
    QVERIFY(decoded);
    QCOMPARE(EncodeFileName(decoded->Payload.Path), "/tmp/" + Latin1Name);
}

// How the file reaches the window once it is shown (nothing more for the
// command line, whose argument opens at the first show).
using Opening = std::function<void(FormFixture &f, const QString &path)>;
// QFETCH and addColumn store values in a QVariant, which needs the type to be known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(Opening)

void TestFileNames::openedFromEverySource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Opening>("open");
    // A name without a directory: it is resolved against the current directory, which is the
    // scratch directory at that moment.
    QTest::newRow("command line") << QStringList{DecodeFileName(Latin1Name)}
                                  << Opening([](FormFixture &, const QString &) {});
    QTest::newRow("drop") << QStringList() << Opening([](FormFixture &f, const QString &) {
        // The scratch path is percent-encoded except for its slashes, then the name is added with
        // its byte already escaped, as a URL carries it.
        dropUrl(f.form.get(), "file://" + EncodeFileName(f.Path(QString())).toPercentEncoding("/") +
                                  "/caf%E9.txt");
    });
    QTest::newRow("Open dialog, native")
        << QStringList() << Opening([](FormFixture &f, const QString &path) { f.Open(path); });
    // Decoding by Qt puts U+FFFD where the byte was, as its own dialog does. The window has to
    // recover the real name from that before it opens anything.
    QTest::newRow("Open dialog, Qt's own")
        << QStringList() << Opening([](FormFixture &f, const QString &path) {
               f.Open(QFile::decodeName(EncodeFileName(path)));
           });
    QTest::newRow("hand-off") << QStringList() << Opening([](FormFixture &f, const QString &path) {
        QCOMPARE(PostHandOff(f.form->Registry->Handle(), {true, path}), TDelivery::Taken);
    });
    // The entry comes from the settings written before the window was made; its caption is checked
    // first, so that a wrong entry is not triggered.
    QTest::newRow("recent file") << QStringList() << Opening([](FormFixture &f, const QString &) {
        QCOMPARE(f.form->old11->Caption(), QStringLiteral("&1 ") + Latin1Shown);
        f.form->old11->trigger();
    });
}

void TestFileNames::openedFromEverySource()
{
    QFETCH(QStringList, arguments);
    QFETCH(Opening, open);
    // The file is made before the window, in the scratch directory, which is
    // the current one while the fixture starts.
    const auto prepare = [](const QString &settingsPath) {
        // Counting parts from the right, -4 drops the last three, "config/tovik/tovik.cfg", and
        // leaves the scratch directory.
        const QString directory = settingsPath.section(QLatin1Char('/'), 0, -4);
        WriteFile(DecodeFileName(EncodeFileName(directory) + '/' + Latin1Name), "latin\r\n");
        FormFixture::Settings("0\r\n0\r\n" + EncodeFileName(directory) + '/' + Latin1Name +
                              "\r\n")(settingsPath);
    };
    FormFixture f({1024, 768}, prepare, arguments);
    const QString path = named(f, Latin1Name);
    open(f, path);
    // Waits with the event loop running, since a hand-off is delivered by events and the
    // command-line file opens at the first show.
    QTRY_COMPARE(f.DocCount(), 1);
    QCOMPARE(f.ui.Texts(), QStringList());
    // The hint carries the real path and the caption just the displayed name. Comparing bytes
    // makes sure that the escaped text has not replaced the file's name.
    QCOMPARE(EncodeFileName(f.Sheet(0)->Hint()), EncodeFileName(path));
    QCOMPARE(f.Sheet(0)->Caption(), Latin1Shown);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("latin\r\n"));
    QCOMPARE(f.form->old11->Caption(), QStringLiteral("&1 ") + Latin1Shown);
    QCOMPARE(EncodeFileName(f.form->old11->Hint()), EncodeFileName(path));
}

void TestFileNames::argumentOfARealCopy()
{
    FormFixture f;
    const QString path = f.File(DecodeFileName(Latin1Name), "handed over");
    // The shell makes the argument's byte; QProcess would encode it as UTF-8.
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sharing the runtime directory lets the copy find this process's window. Its settings
    // directory is its own, so it cannot disturb the fixture's.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.RuntimePath());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), f.Path(QStringLiteral("config2")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy.setProcessEnvironment(environment);
    copy.setWorkingDirectory(f.Path(QString()));
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    // In the script, "$0" is the program, and octal 351 is 3*64 + 5*8 + 1 = 233, the byte E9.
    // Because of exec the program replaces the shell, so the state and exit code checked below are
    // the program's own.
    copy.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'caf\\351.txt')\""),
                QStringLiteral(TOVIK_BINARY)});
    // This process is the receiver, so the wait has to keep its event loop running; a blocking
    // wait for the copy would leave the hand-off unanswered.
    QTRY_COMPARE_WITH_TIMEOUT(f.DocCount(), 1, 20000);
    QCOMPARE(f.ui.Texts(), QStringList());
    QCOMPARE(EncodeFileName(f.Sheet(0)->Hint()), EncodeFileName(path));
    QCOMPARE(f.Sheet(0)->Caption(), Latin1Shown);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("handed over"));
    QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 20000);
    QCOMPARE(copy.exitCode(), 0);
}

void TestFileNames::messagesShowTheBytes()
{
    FormFixture f;
    f.OpenByPath(named(f, Latin1Name));
    const QString fifo = named(f, "fifo\xe9");
    QCOMPARE(mkfifo(EncodeFileName(fifo).constData(), 0600), 0);
    f.OpenByPath(fifo);
    // The texts come in the order of the calls: a file that was never made, then a FIFO that
    // exists but is refused. The name's byte is shown escaped in both.
    QCOMPARE(f.ui.Texts(), (QStringList{QStringLiteral("File %1/%2 not found.")
                                            .arg(DisplayFileName(f.Path(QString())), Latin1Shown),
                                        QStringLiteral("Cannot open file %1/fifo\\xE9\n"
                                                       "It is not a regular file.")
                                            .arg(f.Path(QString()))}));
    QCOMPARE(f.DocCount(), 0);
}

void TestFileNames::duplicateTestComparesTheBytes()
{
    FormFixture f;
    const QString e9 = f.File(DecodeFileName(Latin1Name), "e9");
    const QString e8 = f.File(DecodeFileName("caf\xe8.txt"), "e8");
    f.OpenByPath(e9);
    f.OpenByPath(e8);
    QCOMPARE(f.DocCount(), 2);
    QCOMPARE(f.Editor(1)->Bytes(), QByteArray("e8"));
    // The same file under another spelling is not opened twice.
    f.OpenByPath(f.Path(QStringLiteral("./")) + DecodeFileName(Latin1Name));
    QCOMPARE(f.DocCount(), 2);
    QCOMPARE(f.ActiveSlot(), 1);
    QCOMPARE(f.ui.Texts(), QStringList());
}

void TestFileNames::settingsWrittenBackByteForByte()
{
    // Every path line as its bytes: Latin-1, UTF-8, an LF inside a name.
    const QByteArrayList names = {Latin1Name, "caf\xc3\xa9.txt", "two\nlines.txt"};
    // These two lines take six bytes, "1\r\n0\r\n"; the last comparison below uses prepared.mid(6)
    // to get the path lines without them.
    QByteArray prepared = "1\r\n0\r\n";
    // The files are not there, yet their entries must be kept: a recent file that is missing is
    // neither dropped at start nor when the settings are written.
    const QByteArray directory = EncodeFileName(QDir::tempPath()) + "/tovik-gone";
    for (const QByteArray &name : names)
        prepared += directory + '/' + name + "\r\n";
    FormFixture f({1024, 768}, FormFixture::Settings(prepared));
    // Three entries, not four: a path line ends at CR LF, so the bare LF inside "two\nlines.txt"
    // does not split it.
    QCOMPARE(f.RecentCount(), 3);
    QCOMPARE(f.form->old11->Caption(), QStringLiteral("&1 ") + Latin1Shown);
    QCOMPARE(f.form->old21->Caption(), QStringLiteral("&2 café.txt"));
    QCOMPARE(f.form->old31->Caption(), QString::fromUtf8("&3 two\u240Alines.txt"));
    f.form->close();
    QCOMPARE(ReadFile(f.SettingsPath()), prepared);

    // A file opened during the run, whose name holds an LF, is written too.
    FormFixture g({1024, 768}, FormFixture::Settings(prepared));
    const QString opened = g.File(DecodeFileName("new\n\xe9.txt"));
    g.Open(opened);
    g.form->close();
    // The newly opened file goes in front and the older entries follow in their order, byte for
    // byte.
    QCOMPARE(ReadFile(g.SettingsPath()),
             "1\r\n0\r\n" + EncodeFileName(opened) + "\r\n" + prepared.mid(6));
}

void TestFileNames::saveAsKeepsTheBytes_data()
{
    QTest::addColumn<bool>("qtDialog"); // the name as Qt's own dialog gives it
    QTest::newRow("native dialog") << false;
    QTest::newRow("Qt's own dialog") << true;
}

void TestFileNames::saveAsKeepsTheBytes()
{
    QFETCH(bool, qtDialog);
    FormFixture f;
    const QString path = f.File(DecodeFileName(Latin1Name), "old");
    const QString other = f.File(QStringLiteral("other.txt"), "other");
    f.Open(other);
    f.Type(0, QStringLiteral("new "));
    // The answer is set before the action is triggered, because the dialog is asked for within the
    // trigger. The target exists with other contents, so a lossy name can be matched to it.
    f.ui.ChooseFile(qtDialog ? QFile::decodeName(EncodeFileName(path)) : path);
    f.form->SaveAs1->trigger();
    QCOMPARE(f.ui.Texts(), QStringList());
    QCOMPARE(ReadFile(path), QByteArray("new other"));
    QCOMPARE(EncodeFileName(f.Sheet(0)->Hint()), EncodeFileName(path));
    QCOMPARE(f.Sheet(0)->Caption(), Latin1Shown);
    // The state directory appears once the journal has kept the typing.
    QByteArrayList names = entries(f.Path(QString()));
    names.removeAll("state");
    // The exact list shows that no extra file was made, such as one whose name holds U+FFFD in
    // place of the byte.
    QCOMPARE(names, (QByteArrayList{Latin1Name, "config", "other.txt", "runtime"}));
    // Save writes there again; Save As offers the name as it is.
    f.Type(0, QStringLiteral("!"));
    f.form->Save1->trigger();
    // Typing goes on at the caret, which stands after "new ", so the "!" lands between the two
    // words.
    QCOMPARE(ReadFile(path), QByteArray("new !other"));
    f.ui.CancelFileDialog();
    f.form->SaveAs1->trigger();
    QCOMPARE(EncodeFileName(f.ui.FileDialogs.last().FileName), Latin1Name);
}

// How a path reaches the window: the fixture's arguments, then what the test
// does with the window and the relative path.
struct Reaching
{
    QStringList Arguments;
    // Empty work is allowed: the command-line row does everything through Arguments.
    std::function<void(FormFixture &f, const QString &relative)> Run;
};
Q_DECLARE_METATYPE(Reaching)

// In other/, link points to ../real/sub: other/link/../a.txt is real/a.txt,
// as cat finds it, not other/a.txt. Opening, and Save As onto a file that
// only real/ holds, take the file the system names.
void TestFileNames::dotDotAfterALinkGoesUpFromItsTarget_data()
{
    QTest::addColumn<Reaching>("reach");
    QTest::addColumn<bool>("saveAs");
    const auto none = [](FormFixture &, const QString &) {};
    QTest::newRow("command line") << Reaching{{QStringLiteral("other/link/../a.txt")}, none}
                                  << false;
    // The path is passed on with its ".." still in it; removing that by text alone would give
    // other/a.txt, the wrong file.
    QTest::newRow("Open dialog") << Reaching{{},
                                             [](FormFixture &f, const QString &relative) {
                                                 f.Open(f.Path(relative));
                                             }}
                                 << false;
    QTest::newRow("a second copy hands it over")
        << Reaching{{},
                    [](FormFixture &f, const QString &relative) {
                        QProcess copy;
                        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.RuntimePath());
                        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                                           f.Path(QStringLiteral("config2")));
                        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                                           QStringLiteral("offscreen"));
                        copy.setProcessEnvironment(environment);
                        // The copy gets a relative path, so its current directory has to be the
                        // scratch directory for the path to mean the same file.
                        copy.setWorkingDirectory(f.Path(QString()));
                        copy.setProcessChannelMode(QProcess::ForwardedChannels);
                        copy.start(QStringLiteral(TOVIK_BINARY), {relative});
                        QTRY_COMPARE_WITH_TIMEOUT(f.DocCount(), 1, 20000);
                        QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 20000);
                        QCOMPARE(copy.exitCode(), 0);
                    }}
        << false;
    QTest::newRow("Save As dialog") << Reaching{{},
                                                [](FormFixture &f, const QString &relative) {
                                                    f.New();
                                                    f.Type(0, QStringLiteral("typed"));
                                                    f.ui.ChooseFile(f.Path(relative), 2);
                                                    f.form->SaveAs1->trigger();
                                                }}
                                    << true;
}

void TestFileNames::dotDotAfterALinkGoesUpFromItsTarget()
{
    QFETCH(Reaching, reach);
    QFETCH(bool, saveAs);
    // The files and the link are set up through the fixture, as the command-line argument needs
    // them when the window is first shown. The two a.txt files differ in content, so the wrong one
    // is noticed.
    FormFixture f({1024, 768}, {}, reach.Arguments, [](FormFixture &f) {
        f.File(QStringLiteral("real/a.txt"), "real a");
        QVERIFY(QDir().mkpath(f.Path(QStringLiteral("real/sub"))));
        f.File(QStringLiteral("other/a.txt"), "other a");
        QVERIFY(QFile::link(QStringLiteral("../real/sub"), f.Path(QStringLiteral("other/link"))));
    });
    const QString name = saveAs ? QStringLiteral("b.txt") : QStringLiteral("a.txt");
    reach.Run(f, QStringLiteral("other/link/../") + name);
    QCOMPARE(f.ui.Texts(), QStringList());
    QCOMPARE(f.DocCount(), 1);
    // The hint is the resolved path, without the link or the "..": a later save or a comparison
    // with another spelling then meets the same file.
    QCOMPARE(f.Sheet(0)->Hint(), f.Path(QStringLiteral("real/") + name));
    QCOMPARE(f.Sheet(0)->Caption(), name);
    if (saveAs) {
        QCOMPARE(ReadFile(f.Path(QStringLiteral("real/b.txt"))), QByteArray("typed"));
        QVERIFY(!QFile::exists(f.Path(QStringLiteral("other/b.txt"))));
    } else {
        QCOMPARE(f.Editor(0)->Bytes(), QByteArray("real a"));
    }
}

TOVIK_TEST_MAIN(TestFileNames)
#include "tst_filenames.moc"

// Names that Qt's dialog would read as a list of quoted names, or take
// apart otherwise, typed into the real Open and Save As dialogs. "@/" in
// `typed` stands for the scratch directory; `file` is the file meant, below
// it (Save As adds ".txt" to a name without a dot, as always).
void TestFileNames::typedNameIsOneName_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    const QList<std::array<QString, 3>> names = {
        {"a quote inside", "a\"b.txt", "a\"b.txt"},
        {"quoted whole", "\"quoted.txt\"", "\"quoted.txt\""},
        {"script between quotes", "\";alert(123);t=\"", "\";alert(123);t=\""},
        {"a lone quote", "\"", "\""},
        {"spaces at either end", "  both ends.txt ", "  both ends.txt "},
        {"wildcards and a dollar", "*?[ab]$HOME.txt", "*?[ab]$HOME.txt"},
        {"a leading dash", "-n.txt", "-n.txt"},
        {"markup and an entity", "<b>bold&lt;i&gt;.txt", "<b>bold&lt;i&gt;.txt"},
        {"a line feed", "line\nfeed.txt", "line\nfeed.txt"},
        {"a whole path, a quote in its last name", "@/sub/a\"b", "sub/a\"b"},
        {"the home folder", "~/h\"ome.txt", "home/h\"ome.txt"},
        {"a tilde that is a name", "~", "~"},
        {"dot-dot after a link", "link/../up\"x.txt", "sub/up\"x.txt"},
    };
    // Each name is tried in both dialogs, which gives 26 rows from the 13 names.
    for (const bool save : {false, true}) {
        for (const auto &[row, typed, file] : names) {
            QTest::addRow("%s: %s", save ? "Save As" : "Open", qPrintable(row))
                << save << typed << file;
        }
    }
}

void TestFileNames::typedNameIsOneName()
{
    QFETCH(bool, save);
    QFETCH(QString, typed);
    QFETCH(QString, file);
    FormFixture f;
    const QByteArray home = qgetenv("HOME");
    // A guard, because a failing check returns early, and the changed HOME would otherwise stay
    // set for the rows that follow.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
    qputenv("HOME", EncodeFileName(f.Path(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(f.Path(QStringLiteral("sub/deeper"))));
    QVERIFY(QDir().mkpath(f.Path(QStringLiteral("home"))));
    // The link leads to sub/deeper, so "link/.." is sub. Worked out from the text it would be the
    // scratch directory itself, where x.txt waits as a decoy.
    QVERIFY(QFile::link(f.Path(QStringLiteral("sub/deeper")), f.Path(QStringLiteral("link"))));
    // What Qt's dialog made of such names.
    for (const char *decoy : {"b", "b.txt", "quoted.txt", ";alert(123);t=", "ome.txt", "x.txt"})
        f.File(QLatin1String(decoy), "decoy\n");
    const QString document = f.File(QStringLiteral("doc.txt"), "doc\n");
    // Done before the full path is formed, so that the check and the expected tree use the name
    // really written: "~" becomes "~.txt", while "a\"b.txt" stays.
    if (save && !file.contains(QLatin1Char('.')))
        file += QStringLiteral(".txt");
    const QString meant = f.Path(file);
    if (save) {
        f.OpenByPath(document);
        f.Type(0, QStringLiteral("typed "));
    } else {
        WriteFile(meant, "the file meant\n");
    }
    // Taken after the preparations, so any difference later comes from the dialog and what follows
    // it.
    const QMap<QByteArray, QByteArray> before = tree(f.Path(QString()));

    typed.replace(QStringLiteral("@/"), f.Path(QString()) + QLatin1Char('/'));
    bool stayedOpen = false;
    // Installed before the trigger, as the real dialog keeps control until it closes. `stayedOpen`
    // is passed by address and has to outlive that call.
    f.ui.AnswerFileDialogWith(TypeIntoRealDialog(f.Path(QString()), typed, &stayedOpen));
    (save ? f.form->SaveAs1 : f.form->Open1)->trigger();
    QVERIFY2(!stayedOpen, "the dialog took the name for a folder, or for nothing");
    QCOMPARE(f.ui.Texts().join(QLatin1Char('\n')), QString());
    QCOMPARE(f.DocCount(), 1);
    QCOMPARE(EncodeFileName(f.Sheet(0)->Hint()), EncodeFileName(meant));
    QMap<QByteArray, QByteArray> expected = before;
    if (save) {
        // Saving may change this one entry. A file created under another name, or a decoy
        // overwritten, makes the trees differ; opening must leave them equal.
        expected[file.toUtf8()] = "typed doc\n";
    } else {
        QCOMPARE(f.Editor(0)->Bytes(), QByteArray("the file meant\n"));
    }
    QCOMPARE(tree(f.Path(QString())), expected);
}

// A line feed in a name shows as its sign in the tab, its tooltip, the
// recent-files entry and the boxes; the file is the one of that name.
void TestFileNames::controlCharactersShowAsSigns()
{
    FormFixture f;
    const QString path = f.File(QStringLiteral("line\nfeed.txt"), "text\n");
    const QString shown = QString::fromUtf8("line\u240Afeed.txt");
    f.Open(path);
    QCOMPARE(f.Sheet(0)->Caption(), shown);
    QCOMPARE(f.form->old11->Caption(), QStringLiteral("&1 ") + shown);
    // The tooltip shows the whole path, with the sign in place of the line feed, so it stays on
    // one line.
    QCOMPARE(f.form->old11->toolTip(), f.Path(shown));
    auto *tabs = f.form->findChild<TMultiLineTabBar *>();
    QVERIFY(tabs);
    QCOMPARE(tabs->ToolTip(0), f.Path(shown));
    // The text has to be modified, or closing would not ask and there would be no box to check.
    f.Type(0, QStringLiteral("more "));
    f.ui.Answer(mrCancel);
    f.form->Close1->trigger();
    QCOMPARE(f.ui.Texts(), QStringList(QStringLiteral("Save ") + shown));
    // Cancel keeps the typed text out of the file: it still holds what it was made with.
    QCOMPARE(ReadFile(path), QByteArray("text\n"));
}
