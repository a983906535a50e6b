// A saved file stays the same file (owner, group, mode, attributes and ACL,
// hard and symbolic links), written in place where a new file cannot take
// the old one's place; only regular files are written; a file that changes
// while it is read loads as the bytes it held when it was opened.
#include "support/ChildProcess.h"
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "services/RecoveryRecord.h"
#include "system/CopyId.h"
#include "system/FileDescriptor.h"
#include "system/FileIO.h"
#include "system/FileNames.h"
#include "system/FileReader.h"
#include "system/LinkChain.h"
#include "system/TemporaryFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool isRoot()
{
    return geteuid() == 0;
}

QByteArray native(const QString &path)
{
    return EncodeFileName(path);
}

// Lines of text, `size` bytes in all.
QByteArray lines(qsizetype size)
{
    QByteArray bytes;
    for (int line = 0; bytes.size() < size; ++line)
        bytes += "line " + QByteArray::number(line).rightJustified(58, '.') + '\n';
    bytes.truncate(size);
    return bytes;
}

// Everything that makes a file the file it is, besides its bytes.
struct Identity
{
    struct stat info = {};
    QMap<QByteArray, QByteArray> attributes;
};

Identity identityOf(const QString &path)
{
    Identity identity;
    if (stat(native(path).constData(), &identity.info) != 0)
        return identity;
    QByteArray names(1 << 16, '\0');
    const ssize_t size = listxattr(native(path).constData(), names.data(), size_t(names.size()));
    for (const QByteArray &name : names.left(qMax<ssize_t>(size, 0)).split('\0')) {
        QByteArray value(1 << 16, '\0');
        const ssize_t length = getxattr(native(path).constData(), name.constData(), value.data(),
                                        size_t(value.size()));
        if (!name.isEmpty())
            identity.attributes.insert(name, value.left(qMax<ssize_t>(length, 0)));
    }
    return identity;
}

// The same owner, group, mode, links and attributes; the same inode too when
// the file is to have been written in place, another one when it was
// replaced.
void verifySameFile(const Identity &before, const Identity &after, bool inPlace)
{
    QCOMPARE(after.info.st_uid, before.info.st_uid);
    QCOMPARE(after.info.st_gid, before.info.st_gid);
    QCOMPARE(after.info.st_mode, before.info.st_mode);
    QCOMPARE(after.info.st_nlink, before.info.st_nlink);
    QCOMPARE(after.info.st_ino == before.info.st_ino, inPlace);
    QCOMPARE(after.attributes, before.attributes);
}

// An ACL as the system.posix_acl_access attribute holds it: the owner's,
// the group's and the others' entries, a mask, and read and write for
// `user`.
QByteArray aclNaming(uid_t user)
{
    QByteArray acl;
    const auto add = [&acl](quint16 tag, quint16 permissions, quint32 id) {
        acl.append(reinterpret_cast<const char *>(&tag), 2);
        acl.append(reinterpret_cast<const char *>(&permissions), 2);
        acl.append(reinterpret_cast<const char *>(&id), 4);
    };
    const quint32 version = 2;
    acl.append(reinterpret_cast<const char *>(&version), 4);
    add(0x01, 6, quint32(-1)); // the owner
    add(0x02, 6, user);        // the named user
    add(0x04, 4, quint32(-1)); // the group
    add(0x10, 6, quint32(-1)); // the mask
    add(0x20, 0, quint32(-1)); // others
    return acl;
}

// Test-only ids, unused on this machine, for files made by a test running
// as root: the user who saves ("me"), another user, a group both are in, a
// user named in an ACL.
constexpr uid_t TestMe = 70001;
constexpr uid_t TestOther = 70002;
constexpr gid_t TestShared = 70003;
constexpr uid_t TestNamed = 70004;

// The ids that a table's roles stand for. Not as root, "me" is the user
// running the tests and the other roles cannot be given to files.
uid_t userOf(const QString &role)
{
    if (role == QLatin1String("root"))
        return 0;
    if (role == QLatin1String("other"))
        return TestOther;
    return isRoot() ? TestMe : getuid();
}

gid_t groupOf(const QString &role)
{
    if (role == QLatin1String("shared"))
        return TestShared;
    return isRoot() ? gid_t(userOf(role)) : getgid();
}

bool available(const QString &role)
{
    return isRoot() || role == QLatin1String("me");
}

// Saves `text` to `path` with the save helper, as `saver` ("me" or "root";
// "me" is also in the shared group), with `stateHome` as its state
// directory. Returns what it said.
QByteArray saveAs(const QString &saver, const QString &path, const QByteArray &text,
                  const QString &stateHome)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    helper.setProcessEnvironment(environment);
    const QString groups = saver == QLatin1String("root")
                               ? QStringLiteral("0")
                               : QStringLiteral("%1,%2").arg(groupOf(saver)).arg(TestShared);
    helper.start(QStringLiteral(TOVIK_SAVEHELPER),
                 {QStringLiteral("--as"), QString::number(userOf(saver)), groups, path,
                  QString::fromLocal8Bit(text)});
    if (!helper.waitForFinished(120000))
        return "the helper did not finish";
    return helper.readAllStandardOutput().trimmed() + helper.readAllStandardError().trimmed();
}

QString readLink(const QString &path)
{
    char target[4096];
    const ssize_t length = readlink(native(path).constData(), target, sizeof target);
    return QFile::decodeName(QByteArray(target, qMax<ssize_t>(length, 0)));
}

// The files a directory holds, hidden ones included.
QStringList entries(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot);
}

// The copies of old contents that in-place writes left in a state
// directory: the recovery journal's own folder there is not one of them
// (it appears once a changed document has been journaled).
QStringList keptAside(const QString &stateDirectory)
{
    QStringList names = entries(stateDirectory);
    names.removeAll(QStringLiteral("recovery"));
    return names;
}

// Holds the first read of a file until `change` has run, as a program
// writing the file just then would: the reader sees the file change after
// it was opened. Needs fanotify's permission events (root).
class ReadInterceptor
{
public:
    ~ReadInterceptor() { Stop(); }

    bool Start(const QString &path, std::function<void()> change)
    {
        m_fanotify = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (m_fanotify < 0 || fanotify_mark(m_fanotify, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD,
                                            native(path).constData()) != 0)
            return false;
        m_stop = eventfd(0, EFD_CLOEXEC);
        m_thread.reset(QThread::create([this, change] { answer(change); }));
        m_thread->start();
        return true;
    }

    void Stop()
    {
        if (m_thread) {
            const quint64 one = 1;
            if (::write(m_stop, &one, sizeof one) != sizeof one)
                qFatal("cannot stop the read interceptor");
            m_thread->wait();
            m_thread.reset();
        }
        for (int fd : {m_fanotify, m_stop}) {
            if (fd >= 0)
                ::close(fd);
        }
        m_fanotify = m_stop = -1;
    }

private:
    void answer(const std::function<void()> &change)
    {
        bool changed = false;
        for (;;) {
            pollfd waiting[2] = {{m_fanotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (poll(waiting, 2, -1) < 0)
                continue;
            if (waiting[1].revents)
                return;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t length = ::read(m_fanotify, buffer, sizeof buffer);
            for (auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
                 length > 0 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                if (!std::exchange(changed, true))
                    change();
                const fanotify_response allow = {event->fd, FAN_ALLOW};
                if (::write(m_fanotify, &allow, sizeof allow) != sizeof allow)
                    qFatal("cannot let the read go on");
                ::close(event->fd);
            }
        }
    }

    int m_fanotify = -1;
    int m_stop = -1;
    std::unique_ptr<QThread> m_thread;
};

} // namespace

class TestFileIO : public QObject
{
    Q_OBJECT
private slots:
    void saveKeepsWhatTheFileIs_data();
    void saveKeepsWhatTheFileIs();
    void saveGivesTheStampAfterIt_data();
    void saveGivesTheStampAfterIt();
    void symbolicLinksStayLinks_data();
    void symbolicLinksStayLinks();
    void linkChain_data();
    void linkChain();
    void saveFollowsAsManyLinksAsTheKernel_data();
    void saveFollowsAsManyLinksAsTheKernel();
    void temporaryFileTakesThePlaceOrLeavesNothing_data();
    void temporaryFileTakesThePlaceOrLeavesNothing();
    void failedWriteLeavesOldContents_data();
    void failedWriteLeavesOldContents();
    void stateDirectoryMustBePrivate_data();
    void stateDirectoryMustBePrivate();
    void onlyRegularFilesAreWritten_data();
    void onlyRegularFilesAreWritten();
    void settingsFileKeepsItsLinks();
    void settingsAreNotWrittenOverAFifo();
    void readStopsAtSizeWhenOpened_data();
    void readStopsAtSizeWhenOpened();
    void pseudoFileIsReadToItsEnd();
    void fileChangingWhileLoadedIsShownAsRead_data();
    void fileChangingWhileLoadedIsShownAsRead();
    void killedInPlaceSaveIsOfferedBack_data();
    void killedInPlaceSaveIsOfferedBack();
    void fileChangedSinceAKilledSaveIsSaidToBe_data();
    void fileChangedSinceAKilledSaveIsSaidToBe();
    void twoKilledSavesPutBackWhatWasBeforeTheFirst();
    void linksAndFilesPlantedByOthersAreRefused_data();
    void linksAndFilesPlantedByOthersAreRefused();
    void saveInADeepDirectory_data();
    void saveInADeepDirectory();
    void fileChangingWhileSavedIsAsked_data();
    void fileChangingWhileSavedIsAsked();
};

void TestFileIO::saveKeepsWhatTheFileIs_data()
{
    QTest::addColumn<QString>("directoryOwner");
    QTest::addColumn<QString>("directoryGroup");
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<QString>("fileOwner");
    QTest::addColumn<QString>("fileGroup");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("attributes");
    QTest::addColumn<int>("links");
    QTest::addColumn<QString>("saver");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("root saves another user's file")
        << "root"
        << "root" << 0755 << "other"
        << "shared" << 0640 << true << 1 << "root" << false;
    QTest::newRow("owner saves a file of a secondary group")
        << "me"
        << "me" << 0755 << "me"
        << "shared" << 0664 << false << 1 << "me" << false;
    QTest::newRow("group member saves another user's file")
        << "other"
        << "shared" << 0775 << "other"
        << "shared" << 0664 << false << 1 << "me" << true;
    QTest::newRow("set-group-ID bit") << "me"
                                      << "me" << 0755 << "me"
                                      << "shared" << 02664 << false << 1 << "me" << false;
    QTest::newRow("attributes and ACL") << "me"
                                        << "me" << 0755 << "me"
                                        << "me" << 0640 << true << 1 << "me" << false;
    QTest::newRow("two hard links") << "me"
                                    << "me" << 0755 << "me"
                                    << "me" << 0644 << true << 2 << "me" << true;
    QTest::newRow("read-only directory") << "me"
                                         << "me" << 0555 << "me"
                                         << "me" << 0644 << false << 1 << "me" << true;
    QTest::newRow("another user's file in their sticky directory")
        << "other"
        << "other" << 01777 << "other"
        << "other" << 0666 << false << 1 << "me" << true;
    // The write clears the bit; the owner may set it again.
    QTest::newRow("set-group-ID bit, two hard links")
        << "me"
        << "me" << 0755 << "me"
        << "me" << 02775 << false << 2 << "me" << true;
}

void TestFileIO::saveKeepsWhatTheFileIs()
{
    QFETCH(QString, directoryOwner);
    QFETCH(QString, directoryGroup);
    QFETCH(int, directoryMode);
    QFETCH(QString, fileOwner);
    QFETCH(QString, fileGroup);
    QFETCH(int, fileMode);
    QFETCH(bool, attributes);
    QFETCH(int, links);
    QFETCH(QString, saver);
    QFETCH(bool, inPlace);
    for (const QString &role : {directoryOwner, directoryGroup, fileOwner, fileGroup, saver}) {
        if (!available(role))
            QSKIP("files of other users and groups are made only when the tests run as root");
    }
    QTemporaryDir base;
    QFile::setPermissions(base.path(), QFileDevice::Permissions(0x7755));
    const QString directory = base.filePath(QStringLiteral("dir"));
    const QString path = directory + QStringLiteral("/notes.txt");
    const QString secondName = directory + QStringLiteral("/second name.txt");
    QVERIFY(QDir().mkdir(directory));
    WriteFile(path, "the old text\n");
    if (links == 2)
        QCOMPARE(link(native(path).constData(), native(secondName).constData()), 0);
    QCOMPARE(chown(native(path).constData(), userOf(fileOwner), groupOf(fileGroup)), 0);
    QCOMPARE(chmod(native(path).constData(), mode_t(fileMode)), 0);
    if (attributes) {
        if (setxattr(native(path).constData(), "user.tovik.test", "kept", 4, 0) != 0)
            QSKIP("the temporary file system keeps no extended attributes");
        const QByteArray acl = aclNaming(TestNamed);
        QCOMPARE(setxattr(native(path).constData(), "system.posix_acl_access", acl.constData(),
                          size_t(acl.size()), 0),
                 0);
    }
    QCOMPARE(chown(native(directory).constData(), userOf(directoryOwner), groupOf(directoryGroup)),
             0);
    QCOMPARE(chmod(native(directory).constData(), mode_t(directoryMode)), 0);
    const QString stateHome = base.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkdir(stateHome));
    QCOMPARE(chown(native(stateHome).constData(), userOf(saver), groupOf(saver)), 0);
    const Identity before = identityOf(path);
    const QStringList namesBefore = entries(directory);

    // Shorter than the old text: a file written in place is cut to it.
    QCOMPARE(saveAs(saver, path, "new\n", stateHome), QByteArray("saved"));
    QCOMPARE(ReadFile(path), QByteArray("new\n"));
    verifySameFile(before, identityOf(path), inPlace);
    if (QTest::currentTestFailed())
        return;
    if (links == 2)
        QCOMPARE(ReadFile(secondName), QByteArray("new\n"));
    // Nothing left behind: no temporary file, no copy of the old contents.
    QCOMPARE(entries(directory), namesBefore);
    QCOMPARE(keptAside(stateHome + QStringLiteral("/tovik")), QStringList());
}

void TestFileIO::saveGivesTheStampAfterIt_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("mode");
    QTest::newRow("a new file") << false << 1 << 0644;
    QTest::newRow("replaced by a rename") << true << 1 << 0644;
    QTest::newRow("written in place") << true << 2 << 0644;
    // The mode is set again after the write.
    QTest::newRow("written in place, set-group-ID bit") << true << 2 << 02775;
}

// The stamp that a save gives is the file's after it, change time included:
// the save's own steps (a rename, the mode set again) are not taken later
// for another program's change.
void TestFileIO::saveGivesTheStampAfterIt()
{
    QFETCH(bool, exists);
    QFETCH(int, links);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    if (exists) {
        WriteFile(path, "the old text\n");
        QCOMPARE(chmod(native(path).constData(), mode_t(mode)), 0);
    }
    if (links == 2)
        QCOMPARE(link(native(path).constData(), native(path + ".link").constData()), 0);
    const TFileStamp before = FileStamp(path);
    const std::optional<TFileStamp> written = WriteFileContents(path, "new\n", nullptr);
    QVERIFY(written);
    QCOMPARE(written->Inode == before.Inode, links == 2);
    QCOMPARE(*written, FileStamp(path));
}

void TestFileIO::symbolicLinksStayLinks_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("relative link to another folder") << "../real/notes.txt" << true;
    QTest::newRow("link to a link") << "second-link" << true;
    QTest::newRow("link whose target is missing") << "../real/new.txt" << false;
}

void TestFileIO::symbolicLinksStayLinks()
{
    QFETCH(QString, linkTarget);
    QFETCH(bool, targetExists);
    FormFixture f;
    const QString real = f.File(QStringLiteral("real/notes.txt"), "old\n");
    QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QVERIFY(QDir().mkpath(f.Path(QStringLiteral("links"))));
    const QString link = f.Path(QStringLiteral("links/link.txt"));
    QCOMPARE(symlink(native(linkTarget).constData(), native(link).constData()), 0);
    QCOMPARE(symlink("../real/notes.txt", native(f.Path("links/second-link")).constData()), 0);
    const QString target =
        f.Path(QStringLiteral("real/") + (targetExists ? QStringLiteral("notes.txt") : "new.txt"));
    const Identity before = identityOf(real);
    if (targetExists) {
        f.Open(link);
    } else {
        f.New();
        f.ui.ChooseFile(link, 2);
    }
    f.Type(0, QStringLiteral("new "));
    f.form->Save1->trigger();
    QVERIFY2(f.ui.Shown.isEmpty(), qPrintable(f.ui.Texts().join('\n')));
    QCOMPARE(readLink(link), linkTarget);
    QCOMPARE(ReadFile(target), targetExists ? QByteArray("new old\n") : QByteArray("new "));
    if (targetExists)
        verifySameFile(before, identityOf(real), false);
    QCOMPARE(entries(f.Path(QStringLiteral("links"))), QStringList({"link.txt", "second-link"}));
    QCOMPARE(entries(f.Path(QStringLiteral("real"))).size(), targetExists ? 1 : 2);
}

void TestFileIO::linkChain_data()
{
    // Links "name>target" made in order in a scratch directory ("@" in a
    // target stands for its path); the first one in sticky/, a directory
    // that everyone can write to, is made by another user when `planted`.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("planted");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a file") << QStringList() << false << "a" << QStringList{"a"} << QString();
    QTest::newRow("a missing name")
        << QStringList() << false << "none" << QStringList{"none"} << QString();
    QTest::newRow("a relative link")
        << QStringList{"l>a"} << false << "l" << QStringList{"l", "a"} << QString();
    QTest::newRow("an absolute link")
        << QStringList{"l>@/a"} << false << "l" << QStringList{"l", "a"} << QString();
    QTest::newRow("a link to a link in a folder, relative to it")
        << QStringList{"sub/m>../a", "l>sub/m"} << false << "l"
        << QStringList{"l", "sub/m", "sub/../a"} << QString();
    QTest::newRow("a link to nothing yet")
        << QStringList{"l>new"} << false << "l" << QStringList{"l", "new"} << QString();
    QStringList loop;
    for (int place = 0; place <= 40; ++place)
        loop.append(place % 2 ? "m" : "l");
    QTest::newRow("a loop") << QStringList{"l>m", "m>l"} << false << "l" << loop
                            << "Too many levels of symbolic links";
    QTest::newRow("another user's link where everyone can write")
        << QStringList{"sticky/l>../a"} << true << "sticky/l" << QStringList{"sticky/l"}
        << "%1 is a symbolic link that another user made in a directory that everyone can "
           "write to; it is not followed.";
    QTest::newRow("the user's own link where everyone can write")
        << QStringList{"sticky/l>../a"} << false << "sticky/l"
        << QStringList{"sticky/l", "sticky/../a"} << QString();
}

// The places a path leads to, as saving and the watch both follow them.
void TestFileIO::linkChain()
{
    QFETCH(QStringList, links);
    QFETCH(bool, planted);
    QFETCH(QString, start);
    QFETCH(QStringList, places);
    QFETCH(QString, refusal);
    if (planted && !isRoot())
        QSKIP("only root can make a link as another user");
    QTemporaryDir dir;
    const QByteArray base = native(dir.path());
    WriteFile(dir.filePath("a"), "a");
    QCOMPARE(mkdir((base + "/sub").constData(), 0755), 0);
    QCOMPARE(mkdir((base + "/sticky").constData(), 0755), 0);
    QCOMPARE(chmod((base + "/sticky").constData(), 01777), 0);
    for (const QString &link : std::as_const(links)) {
        const QByteArray name = base + '/' + native(link.section('>', 0, 0));
        QCOMPARE(symlink(native(link.section('>', 1).replace('@', dir.path())).constData(),
                         name.constData()),
                 0);
        if (planted && name.contains("/sticky/"))
            QCOMPARE(lchown(name.constData(), userOf("other"), groupOf("other")), 0);
    }
    QByteArrayList expected;
    for (const QString &place : std::as_const(places))
        expected.append(base + '/' + native(place));
    QByteArrayList followed;
    QString error;
    QCOMPARE(FollowLinks(base + '/' + native(start), &followed, &error), refusal.isEmpty());
    QCOMPARE(followed, expected);
    QCOMPARE(error, QString(refusal).replace(QStringLiteral("%1"), dir.filePath(start)));
}

void TestFileIO::saveFollowsAsManyLinksAsTheKernel_data()
{
    QTest::addColumn<int>("links");
    QTest::newRow("one") << 1;
    QTest::newRow("as many as the kernel follows") << 40;
    QTest::newRow("one more than that") << 41;
}

// A save writes through a chain of links exactly when the kernel opens
// the file through it.
void TestFileIO::saveFollowsAsManyLinksAsTheKernel()
{
    QFETCH(int, links);
    QTemporaryDir dir;
    const QString file = dir.filePath("file");
    WriteFile(file, "old");
    for (int link = links; link > 0; --link)
        QCOMPARE(symlink(link == links ? "file" : qPrintable(QString::number(link + 1)),
                         native(dir.filePath(QString::number(link))).constData()),
                 0);
    const QString first = dir.filePath("1");
    QFile byKernel(first);
    const bool opens = byKernel.open(QIODevice::ReadOnly);
    QString error;
    const bool saved = bool(WriteFileContents(first, "new", &error));
    QCOMPARE(saved, opens);
    QCOMPARE(ReadFile(file), QByteArray(saved ? "new" : "old"));
    if (!saved)
        QCOMPARE(error, QStringLiteral("Too many levels of symbolic links"));
}

void TestFileIO::temporaryFileTakesThePlaceOrLeavesNothing_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<QString>("end"); // "renamed", "dropped" or "killed"
    QTest::newRow("over an old file") << true << "renamed";
    QTest::newRow("to a new name") << false << "renamed";
    QTest::newRow("dropped before the rename") << true << "dropped";
    QTest::newRow("its writer killed before the rename") << true << "killed";
}

// The new file is the target's whole after the rename, and nothing but the
// old file is there otherwise, even after its program was killed.
void TestFileIO::temporaryFileTakesThePlaceOrLeavesNothing()
{
    QFETCH(bool, oldFile);
    QFETCH(QString, end);
    QTemporaryDir dir;
    if (oldFile)
        WriteFile(dir.filePath("target"), "old");
    const TFileDescriptor directory(
        ::open(native(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(directory);
    const auto write = [&](TTemporaryFile &temp) {
        QString error;
        return temp.Create(directory.Get(), "target", 0644, &error, ".tmp") &&
               WriteAll(temp.Fd(), "new", 0, &error);
    };
    if (end == QLatin1String("killed")) {
        const pid_t child = fork();
        if (child == 0) {
            TTemporaryFile temp;
            if (write(temp))
                raise(SIGKILL);
            _exit(1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
    } else {
        TTemporaryFile temp;
        QVERIFY(write(temp));
        QString error;
        if (end == QLatin1String("renamed"))
            QVERIFY2(temp.RenameOver(&error), qPrintable(error));
    }
    const bool renamed = end == QLatin1String("renamed");
    QCOMPARE(entries(dir.path()), renamed || oldFile ? QStringList{"target"} : QStringList());
    if (renamed || oldFile)
        QCOMPARE(ReadFile(dir.filePath("target")), QByteArray(renamed ? "new" : "old"));
    const TFileDescriptor file(::open(native(dir.filePath("target")).constData(), O_RDONLY));
    TTemporaryFile notInADirectory;
    QString error;
    QVERIFY(!notInADirectory.Create(file.Get(), "target", 0644, &error));
    QCOMPARE(error, QStringLiteral("Not a directory"));
}

// A write that fails half way (here at a file-size limit) leaves the old
// contents, and a file written in place gets them back.
void TestFileIO::failedWriteLeavesOldContents_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<QString>("message");
    QTest::newRow("replaced") << 1 << "File too large";
    QTest::newRow("written in place")
        << 2
        << "File too large\nIt was being written in place; its old contents have been put back.";
}

void TestFileIO::failedWriteLeavesOldContents()
{
    QFETCH(int, links);
    QFETCH(QString, message);
    FormFixture f;
    const QByteArray old = lines(4096);
    const QString path = f.File(QStringLiteral("notes.txt"), old);
    if (links == 2)
        QCOMPARE(link(native(path).constData(), native(f.Path("second.txt")).constData()), 0);
    f.Open(path);
    f.Editor(0)->Lines.Put(0, lines(256 << 10));
    const Identity before = identityOf(path);
    QVERIFY(QDir().mkpath(f.StatePath()));
    const QStringList namesBefore = entries(f.Path(QString()));

    rlimit previous = {};
    getrlimit(RLIMIT_FSIZE, &previous);
    const rlimit small = {64 << 10, previous.rlim_max};
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    f.form->Save1->trigger();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, ignored);

    QCOMPARE(f.ui.Texts(),
             QStringList(QStringLiteral("Cannot write file ") + path + '\n' + message));
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QCOMPARE(ReadFile(path), old);
    verifySameFile(before, identityOf(path), true);
    QCOMPARE(f.Changed(0), quint8(1));
    QCOMPARE(entries(f.Path(QString())), namesBefore);
    QCOMPARE(keptAside(f.StatePath() + QStringLiteral("/tovik")), QStringList());
}

void TestFileIO::stateDirectoryMustBePrivate_data()
{
    QTest::addColumn<Untrusting>("untrust");
    QTest::addColumn<QString>("reason");
    QTest::newRow("others can write to it")
        << Untrusting(OpenToOthers) << " is not private: other users can write to it (mode 0777).";
    QTest::newRow("a symbolic link") << Untrusting([](const QString &directory) {
        const QString elsewhere = directory + QStringLiteral("-elsewhere");
        return QDir(directory).removeRecursively() && QDir().mkpath(elsewhere) &&
               QFile::link(elsewhere, directory);
    }) << " is a symbolic link: it must be a folder of the user's own.";
    if (isRoot())
        QTest::newRow("another user owns it")
            << Untrusting(GiveToAnotherUser) << " is not private: it belongs to another user.";
}

void TestFileIO::stateDirectoryMustBePrivate()
{
    QFETCH(Untrusting, untrust);
    QFETCH(QString, reason);
    FormFixture f;
    const QString path = f.File(QStringLiteral("notes.txt"), "old\n");
    QCOMPARE(link(native(path).constData(), native(f.Path("second.txt")).constData()), 0);
    const QString state = f.StatePath() + QStringLiteral("/tovik");
    QVERIFY(QDir().mkpath(state));
    QVERIFY(untrust(state));
    const Identity before = identityOf(path);
    f.Open(path);
    f.Type(0, QStringLiteral("new "));
    f.form->Save1->trigger();
    QCOMPARE(f.ui.Texts(),
             QStringList(QStringLiteral("Cannot create file ") + path +
                         QStringLiteral("\nIt can only be written in place, and its old contents "
                                        "could not be kept aside first: ") +
                         state + reason));
    QCOMPARE(ReadFile(path), QByteArray("old\n"));
    verifySameFile(before, identityOf(path), true);
    QCOMPARE(keptAside(state), QStringList());
    QCOMPARE(f.Changed(0), quint8(1));
}

// The command that writes: how the document comes to be, before the node
// is made at `node`; then the save onto `path`.
struct WriteCommand
{
    std::function<void(FormFixture &f, const QString &node)> Before;
    std::function<void(FormFixture &f, const QString &path)> Run;
};
Q_DECLARE_METATYPE(WriteCommand)

// Makes what is not a regular file at `node`; the path to save to.
using NodeMaker = std::function<QString(FormFixture &f, const QString &node)>;
Q_DECLARE_METATYPE(NodeMaker)

// Save As onto, or Save over, what is not a regular file changes nothing.
void TestFileIO::onlyRegularFilesAreWritten_data()
{
    QTest::addColumn<NodeMaker>("make");
    QTest::addColumn<WriteCommand>("command");
    const NodeMaker fifo = [](FormFixture &, const QString &node) {
        return mkfifo(native(node).constData(), 0600) == 0 ? node : QString();
    };
    const NodeMaker linkToFifo = [fifo](FormFixture &f, const QString &node) {
        const QString link = f.Path(QStringLiteral("link"));
        return !fifo(f, node).isEmpty() && QFile::link(node, link) ? link : QString();
    };
    // The null device's numbers, on a node of this test's own.
    const NodeMaker device = [](FormFixture &, const QString &node) {
        return mknod(native(node).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node
                                                                                   : QString();
    };
    const WriteCommand saveAs{[](FormFixture &f, const QString &) { f.New(); },
                              [](FormFixture &f, const QString &path) {
                                  f.ui.ChooseFile(path, 2);
                                  f.form->SaveAs1->trigger();
                              }};
    const WriteCommand save{[](FormFixture &f, const QString &node) {
                                f.Open(f.File(QStringLiteral("node"), "old\n"));
                                QVERIFY(QFile::remove(node));
                            },
                            [](FormFixture &f, const QString &) { f.form->Save1->trigger(); }};
    QTest::newRow("Save As onto a FIFO") << fifo << saveAs;
    QTest::newRow("Save As onto a link to a FIFO") << linkToFifo << saveAs;
    QTest::newRow("Save of a file that became a FIFO") << fifo << save;
    // Device nodes are made only when the tests run as root.
    if (isRoot())
        QTest::newRow("Save As onto a character device") << device << saveAs;
}

void TestFileIO::onlyRegularFilesAreWritten()
{
    QFETCH(NodeMaker, make);
    QFETCH(WriteCommand, command);
    FormFixture f;
    const QString node = f.Path(QStringLiteral("node"));
    command.Before(f, node);
    const QString path = make(f, node);
    QVERIFY2(!path.isEmpty(), "cannot make the node");
    struct stat before = {};
    QCOMPARE(lstat(native(node).constData(), &before), 0);
    const QStringList namesBefore = entries(f.Path(QString()));
    f.Type(0, QStringLiteral("text"));
    command.Run(f, path);
    QCOMPARE(f.ui.Texts(), QStringList(QStringLiteral("Cannot create file ") + path +
                                       QStringLiteral("\nIt is not a regular file.")));
    struct stat after = {};
    QCOMPARE(lstat(native(node).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(entries(f.Path(QString())), namesBefore);
    if (path != node)
        QCOMPARE(QFile::symLinkTarget(path), node);
    QCOMPARE(f.Changed(0), quint8(1));
}

// The settings file is written as documents are: a link to it stays a link,
// and a second name of it keeps naming it.
void TestFileIO::settingsFileKeepsItsLinks()
{
    FormFixture f({1024, 768}, [](const QString &settings) {
        const QString real = QFileInfo(settings).path() + QStringLiteral("/kept/tovik.cfg");
        QDir().mkpath(QFileInfo(real).path());
        WriteFile(real, "0\r\n0\r\n");
        if (link(native(real).constData(), native(real + ".copy").constData()) != 0 ||
            !QFile::link(real, settings))
            qFatal("cannot make the settings file's links");
    });
    const QString real = QFileInfo(f.SettingsPath()).path() + QStringLiteral("/kept/tovik.cfg");
    const Identity before = identityOf(real);
    f.form->CheckBox1->SetChecked(true);
    f.form->close();
    QVERIFY(f.ui.Shown.isEmpty());
    QCOMPARE(QFile::symLinkTarget(f.SettingsPath()), real);
    QCOMPARE(ReadFile(real), QByteArray("1\r\n0\r\n"));
    QCOMPARE(ReadFile(real + ".copy"), QByteArray("1\r\n0\r\n"));
    verifySameFile(before, identityOf(real), true);
}

void TestFileIO::settingsAreNotWrittenOverAFifo()
{
    FormFixture f({1024, 768}, [](const QString &settings) {
        if (mkfifo(native(settings).constData(), 0600) != 0)
            qFatal("cannot make the FIFO");
    });
    struct stat before = {};
    QCOMPARE(lstat(native(f.SettingsPath()).constData(), &before), 0);
    f.form->close();
    QVERIFY(!f.form->isVisible());
    QCOMPARE(f.ui.Texts(), QStringList(QStringLiteral("Cannot write ") + f.SettingsPath() +
                                       QStringLiteral("\nIt is not a regular file.")));
    struct stat after = {};
    QCOMPARE(lstat(native(f.SettingsPath()).constData(), &after), 0);
    QVERIFY(S_ISFIFO(after.st_mode));
    QCOMPARE(after.st_ino, before.st_ino);
}

// Another program appends to the file, or cuts it short, while it is read.
void TestFileIO::readStopsAtSizeWhenOpened_data()
{
    QTest::addColumn<bool>("grows");
    QTest::newRow("grows") << true;
    QTest::newRow("shrinks") << false;
}

void TestFileIO::readStopsAtSizeWhenOpened()
{
    QFETCH(bool, grows);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    const QByteArray initial = lines(3 << 20);
    WriteFile(path, initial);
    TFileReader reader;
    QVERIFY(reader.Open(path, qint64(1) << 30, nullptr));
    QCOMPARE(reader.Size(), initial.size());
    QByteArray read = reader.read(1 << 20);

    QSemaphore changed;
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            qFatal("cannot open the file to change it");
        if (!grows) {
            file.resize(512 << 10);
            changed.release();
            return;
        }
        // Keeps appending while the rest is read, up to a bound.
        file.seek(file.size());
        for (int piece = 0; !done && piece < 256; ++piece) {
            file.write(QByteArray(64 << 10, '+'));
            if (piece == 0)
                changed.release();
        }
    }));
    writer->start();
    changed.acquire();
    for (QByteArray piece; !(piece = reader.read(1 << 20)).isEmpty();)
        read += piece;
    done = true;
    writer->wait();
    QCOMPARE(read.size(), grows ? initial.size() : 1 << 20);
    QVERIFY(read == initial.left(read.size()));
    QVERIFY(reader.ChangedSinceOpened());
    QVERIFY(reader.ReadError().isEmpty());
}

// The kernel's files show a size of 0 and are read to their end.
void TestFileIO::pseudoFileIsReadToItsEnd()
{
    TFileReader reader;
    QVERIFY(reader.Open(QStringLiteral("/proc/self/status"), 1 << 20, nullptr));
    QCOMPARE(reader.Size(), 0);
    QVERIFY(reader.readAll().startsWith("Name:"));
    QVERIFY(!reader.ChangedSinceOpened());
}

void TestFileIO::fileChangingWhileLoadedIsShownAsRead_data()
{
    readStopsAtSizeWhenOpened_data();
}

void TestFileIO::fileChangingWhileLoadedIsShownAsRead()
{
    QFETCH(bool, grows);
    FormFixture f;
    const QByteArray initial = lines(3 << 20);
    // A name that is not UTF-8: the message shows it as the tab does.
    const QString path = f.File(DecodeFileName("growing-caf\xe9.log"), initial);
    ReadInterceptor interceptor;
    const bool holding = interceptor.Start(path, [&] {
        const QByteArray more = lines(4 << 20);
        const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const bool changed =
            fd >= 0 && (grows ? ::write(fd, more.constData(), size_t(more.size())) == more.size()
                              : ::ftruncate(fd, 1 << 20) == 0);
        if (fd >= 0)
            ::close(fd);
        if (!changed)
            qFatal("cannot change the file");
    });
    if (!holding)
        QSKIP("holding a read while the file changes needs fanotify (root)");
    f.Open(path);
    interceptor.Stop();
    QCOMPARE(f.DocCount(), 1);
    QVERIFY(f.Editor(0)->Bytes() == (grows ? initial : initial.left(1 << 20)));
    QCOMPARE(f.ui.Texts(),
             QStringList(QStringLiteral("File ") + DisplayFileName(path) +
                         QStringLiteral(" changed while it was being read: the document holds "
                                        "what was read, which may differ from the file now.")));
    QCOMPARE(f.ui.Shown[0].Type, mtInformation);
    QCOMPARE(f.Changed(0), quint8(0));
}

// A save of a file with two names (written in place) is killed once it has
// begun to write: the next start says which file may be damaged and puts
// back, or keeps, what it held; or the save is stopped, then killed, once
// all of its bytes are written: nothing is said. Either way nothing stays in
// the state directory, nor a copy that an earlier killed copy left there.
// A save of the file after the question was put off writes it whole, in
// place or (its other name gone) replaced: the old contents are no longer
// offered, as putting them back would undo it.
enum class SavedAfter
{
    No,
    InPlace,
    Replaced
};
Q_DECLARE_METATYPE(SavedAfter)

void TestFileIO::killedInPlaceSaveIsOfferedBack_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<QList<int>>("answers");    // one per start
    QTest::addColumn<SavedAfter>("savedAfter"); // the file saved after the last answer
    QTest::newRow("put back") << false << QList<int>{mrYes} << SavedAfter::No;
    QTest::newRow("kept as it is") << false << QList<int>{mrNo} << SavedAfter::No;
    QTest::newRow("asked again at the next start")
        << false << QList<int>{mrCancel, mrYes} << SavedAfter::No;
    QTest::newRow("asked again, then saved")
        << false << QList<int>{mrCancel} << SavedAfter::InPlace;
    QTest::newRow("asked again, then saved as a file of one name")
        << false << QList<int>{mrCancel} << SavedAfter::Replaced;
    QTest::newRow("killed once its bytes were written") << true << QList<int>() << SavedAfter::No;
}

void TestFileIO::killedInPlaceSaveIsOfferedBack()
{
    QFETCH(bool, stopFirst);
    QFETCH(QList<int>, answers);
    QFETCH(SavedAfter, savedAfter);
    const QByteArray old = QByteArray("the old contents\r\n").repeated(1000);
    QString path;
    QByteArray left;
    struct stat before = {};
    QString orphan;
    FormFixture f({1024, 768}, {}, {}, [&](FormFixture &f) {
        path = f.File(QStringLiteral("notes.txt"), old);
        QCOMPARE(link(native(path).constData(), native(f.Path("second.txt")).constData()), 0);
        QCOMPARE(stat(native(path).constData(), &before), 0);
        // What a copy that ended long ago left while it copied a file aside.
        TCopyId ended = TCopyId::Current();
        ended.Started += 1000;
        orphan = f.StatePath() + QStringLiteral("/tovik/") + ended.Tag() +
                 QStringLiteral(".x1.other.txt.old");
        WriteFile(orphan, "half a copy");

        // Each wait for the helper lasts as long as its work, which grows
        // with the machine's load.
        QProcess helper;
        helper.start(QStringLiteral(TOVIK_SAVEHELPER), {path, QStringLiteral("400")});
        QVERIFY(helper.waitForReadyRead(-1));
        QCOMPARE(helper.readLine(), QByteArray("saving\n"));
        const auto pid = pid_t(helper.processId());
        // The record is written before the file, which then grows past its
        // old end as the new text goes over it.
        const QDir state(f.StatePath() + QStringLiteral("/tovik"));
        const auto writing = [&] {
            struct stat info = {};
            return !state.entryList({QStringLiteral("*.inplace")}, QDir::Files).isEmpty() &&
                   stat(native(path).constData(), &info) == 0 && info.st_size > old.size();
        };
        while (!writing() && !HasEnded(pid))
            QThread::usleep(100);
        QVERIFY2(writing(), "the save did not begin to write in place");
        if (stopFirst) {
            // A stop takes effect once the write under way is done: the
            // rest of the file is written in that one system call.
            kill(pid, SIGSTOP);
            QVERIFY2(WaitUntilStopped(pid), "the save ended instead of stopping");
        }
        kill(pid, SIGKILL);
        QVERIFY(helper.waitForFinished(-1));
        QVERIFY2(!helper.readAll().contains("saved"), "the save finished before it was killed");
        left = ReadFile(path);
        QVERIFY(left != old);
        if (!stopFirst)
            QVERIFY2(left.size() < (qsizetype(400) << 20) / 31 * 31,
                     "the write had finished before the save was killed");
        for (int answer : answers)
            f.ui.Answer(TModalResult(answer));
    });
    if (QTest::currentTestFailed())
        return;
    const QString question =
        QStringLiteral("A save that was writing ") + path +
        QStringLiteral(" in place did not finish: the file may be damaged.\n"
                       "Put back what it held before that save?\n\n"
                       "Yes puts its old contents back, No keeps the file as it is now; either "
                       "way the copy of its old contents is removed then. Cancel asks again at "
                       "the next start.");
    for (qsizetype start = 1; start < answers.size(); ++start) {
        QTRY_COMPARE(f.ui.Shown.size(), int(start));
        QCOMPARE(ReadFile(path), left);
        f.form.reset();
        f.form = std::make_unique<TForm1>(f.ui);
        f.form->show();
    }
    if (answers.isEmpty()) {
        // Once the orphan is gone, the start has looked, and said nothing.
        QTRY_VERIFY(!QFile::exists(orphan));
        QCOMPARE(f.ui.Texts(), QStringList());
        QVERIFY(left.startsWith("a line of the document to save\n"));
        QCOMPARE(left.size(), (qsizetype(400) << 20) / 31 * 31);
    } else {
        QTRY_COMPARE(f.ui.Shown.size(), int(answers.size()));
        for (const TMessageBox &box : f.ui.Shown) {
            QCOMPARE(box.Text, question);
            QCOMPARE(box.Type, mtWarning);
            QCOMPARE(box.Buttons, QList<TMsgDlgBtn>({mbYes, mbNo, mbCancel}));
            QCOMPARE(box.Default, mbYes);
            QCOMPARE(box.Escape, mbCancel);
            // No throws the old contents away: typing under way as it
            // appears does not answer it.
            QVERIFY(box.GuardsTyping);
        }
    }
    QVERIFY(f.ui.ScriptUsedUp());
    QByteArray expected = answers.value(answers.size() - 1) == mrYes ? old : left;
    if (savedAfter != SavedAfter::No) {
        f.OpenByPath(path);
        if (savedAfter == SavedAfter::Replaced)
            QVERIFY(QFile::remove(f.Path(QStringLiteral("second.txt"))));
        f.Editor(0)->SetBytes("saved after\n");
        f.form->Save1->trigger();
        expected = "saved after\n";
    }
    QVERIFY(ReadFile(path) == expected);
    struct stat after = {};
    QCOMPARE(stat(native(path).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    if (savedAfter != SavedAfter::Replaced) {
        QVERIFY(ReadFile(f.Path(QStringLiteral("second.txt"))) == expected);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, before.st_nlink);
    }
    QCOMPARE(keptAside(f.StatePath() + QStringLiteral("/tovik")), QStringList());
}

// A save killed while it wrote a file in place, the file then left as the
// save left it, made again, or written by another program: the start
// offers its old contents back, as damage only for the very file as the
// save left it (Yes the default), for any other as "changed since" (No
// the default, Yes still putting them back). A file made again on the same
// inode holds, here, the very bytes the save left: its birth time alone
// tells it. A record of the previous version, which knows no birth time,
// counts the file as changed once it changed after the record was made.
enum class Since
{
    Nothing,
    MadeAgainOnItsInode,
    MadeAgainWithOtherBytes,
    WrittenPastTheWrite,
    WrittenInTheNewPart,
    OlderRecord,
    OlderRecordChangedAfter
};
Q_DECLARE_METATYPE(Since)

void TestFileIO::fileChangedSinceAKilledSaveIsSaidToBe_data()
{
    QTest::addColumn<Since>("since");
    QTest::addColumn<bool>("changed");
    QTest::newRow("as the save left it") << Since::Nothing << false;
    QTest::newRow("made again on its inode") << Since::MadeAgainOnItsInode << true;
    QTest::newRow("made again with other bytes") << Since::MadeAgainWithOtherBytes << true;
    QTest::newRow("written past where the save stopped") << Since::WrittenPastTheWrite << true;
    QTest::newRow("written where the save had written") << Since::WrittenInTheNewPart << true;
    QTest::newRow("an older record, as the save left it") << Since::OlderRecord << false;
    QTest::newRow("an older record, the file changed an hour after it")
        << Since::OlderRecordChangedAfter << true;
}

void TestFileIO::fileChangedSinceAKilledSaveIsSaidToBe()
{
    QFETCH(Since, since);
    QFETCH(bool, changed);
    const QByteArray old = lines(200000);
    QByteArray text = lines(300000);
    text.replace("line", "new!");
    constexpr qsizetype stopped = 150000;
    const QByteArray left = text.left(stopped) + old.mid(stopped);
    QString path;
    const char *skip = nullptr;
    FormFixture f({1024, 768}, {}, {}, [&](FormFixture &f) {
        path = f.File(QStringLiteral("notes.txt"), old);
        const QString second = f.Path(QStringLiteral("second.txt"));
        QCOMPARE(link(native(path).constData(), native(second).constData()), 0);
        const QString state = f.StatePath() + QStringLiteral("/tovik");
        f.ui.Answer(mrYes);
        if (since == Since::OlderRecord || since == Since::OlderRecordChangedAfter) {
            // As the previous version left a killed save: its record, and
            // the copy of the old contents.
            WriteFile(path, left);
            struct stat info = {};
            QCOMPARE(stat(native(path).constData(), &info), 0);
            TCopyId ended = TCopyId::Current();
            ended.Started += 1000;
            const QString stem = state + '/' + ended.Tag() + QStringLiteral(".x1");
            QVERIFY(QDir().mkpath(state));
            QVERIFY(QFile::setPermissions(state,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            WriteFile(stem + QStringLiteral(".notes.txt.old"), old);
            QByteArray record;
            QDataStream out(&record, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << QByteArray("TOVIK-IN-PLACE") << quint32(1) << ended.Boot << ended.Process
                << ended.Started << native(path) << quint64(info.st_dev) << quint64(info.st_ino)
                << quint32(info.st_mode) << qint64(old.size())
                << (ended.Tag() + QStringLiteral(".x1.notes.txt.old")).toLatin1()
                << qint64(text.size())
                << QCryptographicHash::hash(text, QCryptographicHash::Blake2b_256);
            WriteFile(stem + QStringLiteral(".inplace"), record);
            QFile::setPermissions(stem + QStringLiteral(".inplace"),
                                  QFile::ReadOwner | QFile::WriteOwner);
            QFile::setPermissions(stem + QStringLiteral(".notes.txt.old"),
                                  QFile::ReadOwner | QFile::WriteOwner);
            // The record was made as the write began, or an hour before the
            // file's last change.
            timespec made[2] = {info.st_ctim, info.st_ctim};
            if (since == Since::OlderRecordChangedAfter)
                made[0].tv_sec = made[1].tv_sec = info.st_ctim.tv_sec - 3600;
            QCOMPARE(
                utimensat(AT_FDCWD, native(stem + QStringLiteral(".inplace")).constData(), made, 0),
                0);
            return;
        }
        QProcess save;
        save.start(QStringLiteral(TOVIK_SAVEHELPER),
                   {QStringLiteral("--killed-at"), QStringLiteral("bytes:%1").arg(stopped), path});
        save.write(text);
        save.closeWriteChannel();
        QVERIFY(save.waitForFinished(-1));
        QCOMPARE(save.exitCode(), SIGKILL);
        QVERIFY(ReadFile(path) == left);
        struct stat before = {};
        QCOMPARE(stat(native(path).constData(), &before), 0);
        const auto rewrite = [&](qsizetype at) {
            const TFileDescriptor fd(::open(native(path).constData(), O_WRONLY | O_CLOEXEC));
            QVERIFY(fd && pwrite(fd.Get(), "#", 1, at) == 1);
        };
        switch (since) {
        case Since::Nothing:
        case Since::OlderRecord:
        case Since::OlderRecordChangedAfter:
            break;
        case Since::MadeAgainOnItsInode: {
            QVERIFY(QFile::remove(second) && QFile::remove(path));
            // Files made meanwhile keep the inodes they were given, until
            // one is given the old file's.
            QStringList held;
            struct stat info = {};
            for (int i = 0; i < 50; ++i) {
                WriteFile(path, left);
                QCOMPARE(stat(native(path).constData(), &info), 0);
                if (info.st_ino == before.st_ino)
                    break;
                held.append(f.Path(QStringLiteral("held%1").arg(i)));
                QVERIFY(QFile::rename(path, held.last()));
            }
            struct statx born = {};
            if (info.st_ino != before.st_ino)
                skip = "the file system gives a file made again another inode";
            else if (statx(AT_FDCWD, native(path).constData(), 0, STATX_BTIME, &born) != 0 ||
                     !(born.stx_mask & STATX_BTIME))
                skip = "the file system keeps no birth time";
            break;
        }
        case Since::MadeAgainWithOtherBytes:
            QVERIFY(QFile::remove(path));
            WriteFile(path, "a new file\n");
            break;
        case Since::WrittenPastTheWrite:
            rewrite(stopped + 20000);
            break;
        case Since::WrittenInTheNewPart:
            rewrite(1000);
            break;
        }
    });
    if (skip)
        QSKIP(skip);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(f.ui.Shown.size(), 1);
    const TMessageBox &box = f.ui.Shown[0];
    const QString shown = DisplayFileName(path);
    QCOMPARE(box.Text,
             changed
                 ? QStringLiteral("A save that was writing ") + shown +
                       QStringLiteral(" in place did not finish, and the file has changed since: "
                                      "it was made again or written by another program.\n"
                                      "Put back what it held before that save, over what it "
                                      "holds now?\n\n"
                                      "Yes puts its old contents back, No keeps the file as it is "
                                      "now; either way the copy of its old contents is removed "
                                      "then. Cancel asks again at the next start.")
                 : QStringLiteral("A save that was writing ") + shown +
                       QStringLiteral(" in place did not finish: the file may be damaged.\n"
                                      "Put back what it held before that save?\n\n"
                                      "Yes puts its old contents back, No keeps the file as it is "
                                      "now; either way the copy of its old contents is removed "
                                      "then. Cancel asks again at the next start."));
    QCOMPARE(box.Default, changed ? mbNo : mbYes);
    QCOMPARE(box.Escape, mbCancel);
    QVERIFY(f.ui.ScriptUsedUp());
    QCOMPARE(f.ui.Texts().size(), 1);
    QVERIFY(ReadFile(path) == old);
    QCOMPARE(keptAside(f.StatePath() + QStringLiteral("/tovik")), QStringList());
}

// In a sticky directory that everyone can write to, a link or a file that
// neither the saver nor the directory's owner made is not written through;
// other links are followed as ever.
// Two saves of one file killed one after the other while they wrote it in
// place: the start names the file once, and Yes puts back what it held
// before the first, each save's old contents put back, the latest first.
void TestFileIO::twoKilledSavesPutBackWhatWasBeforeTheFirst()
{
    const QByteArray old = lines(200000);
    QByteArray first = lines(300000);
    first.replace("line", "one!");
    QByteArray second = lines(300000);
    second.replace("line", "two!");
    QString path;
    FormFixture f({1024, 768}, {}, {}, [&](FormFixture &f) {
        path = f.File(QStringLiteral("notes.txt"), old);
        QCOMPARE(link(native(path).constData(), native(f.Path("second.txt")).constData()), 0);
        for (const auto &[text, stopped] : {std::pair{first, 150000}, std::pair{second, 50000}}) {
            QProcess save;
            save.start(
                QStringLiteral(TOVIK_SAVEHELPER),
                {QStringLiteral("--killed-at"), QStringLiteral("bytes:%1").arg(stopped), path});
            save.write(text);
            save.closeWriteChannel();
            QVERIFY(save.waitForFinished(-1));
            QCOMPARE(save.exitCode(), SIGKILL);
        }
        // The second save stopped inside what the first had written.
        QVERIFY(ReadFile(path) == second.left(50000) + first.mid(50000, 100000) + old.mid(150000));
        f.ui.Answer(mrYes);
    });
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(f.ui.Shown.size(), 1);
    QCOMPARE(f.ui.Shown[0].Text.count(DisplayFileName(path)), 1);
    QVERIFY(f.ui.ScriptUsedUp());
    QVERIFY(ReadFile(path) == old);
    QVERIFY(ReadFile(f.Path(QStringLiteral("second.txt"))) == old);
    QCOMPARE(keptAside(f.StatePath() + QStringLiteral("/tovik")), QStringList());
}

void TestFileIO::linksAndFilesPlantedByOthersAreRefused_data()
{
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<QString>("planter"); // who made report.txt
    QTest::addColumn<bool>("link");       // a link to the saver's file, or a file
    QTest::addColumn<QString>("refusal"); // %1: report.txt's path
    QTest::newRow("another user's link") << 01777 << "other" << true
                                         << "%1 is a symbolic link that another user made in a "
                                            "directory that everyone can write to; it is not "
                                            "followed.";
    QTest::newRow("another user's file") << 01777 << "other" << false
                                         << "%1 belongs to another user and is in a directory "
                                            "that everyone can write to; it is not written.";
    QTest::newRow("the directory owner's link") << 01777 << "root" << true << QString();
    QTest::newRow("the saver's own link") << 01777 << "me" << true << QString();
    QTest::newRow("another user's link where nothing is sticky")
        << 0777 << "other" << true << QString();
    QTest::newRow("another user's file where nothing is sticky")
        << 0777 << "other" << false << QString();
}

void TestFileIO::linksAndFilesPlantedByOthersAreRefused()
{
    QFETCH(int, directoryMode);
    QFETCH(QString, planter);
    QFETCH(bool, link);
    QFETCH(QString, refusal);
    if (!isRoot())
        QSKIP("links and files of another user are made only when the tests run as root");
    QTemporaryDir base;
    QFile::setPermissions(base.path(), QFileDevice::Permissions(0x7755));
    const QString shared = base.filePath(QStringLiteral("shared"));
    const QString home = base.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkdir(shared) && QDir().mkdir(home));
    QCOMPARE(chmod(native(shared).constData(), mode_t(directoryMode)), 0);
    QCOMPARE(chown(native(home).constData(), userOf("me"), groupOf("me")), 0);
    const QString important = home + QStringLiteral("/important.txt");
    WriteFile(important, "important\n");
    QCOMPARE(chown(native(important).constData(), userOf("me"), groupOf("me")), 0);
    const QString report = shared + QStringLiteral("/report.txt");
    if (link) {
        QVERIFY(QFile::link(important, report));
        QCOMPARE(lchown(native(report).constData(), userOf(planter), groupOf(planter)), 0);
    } else {
        WriteFile(report, "theirs\n");
        QCOMPARE(chown(native(report).constData(), userOf(planter), groupOf(planter)), 0);
        QCOMPARE(chmod(native(report).constData(), 0666), 0);
    }
    const QString stateHome = base.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkdir(stateHome));
    QCOMPARE(chown(native(stateHome).constData(), userOf("me"), groupOf("me")), 0);

    const QByteArray said = saveAs(QStringLiteral("me"), report, "new\n", stateHome);
    if (refusal.isEmpty()) {
        QCOMPARE(said, QByteArray("saved"));
        QCOMPARE(ReadFile(link ? important : report), QByteArray("new\n"));
    } else {
        QCOMPARE(QString::fromLocal8Bit(said), refusal.arg(report));
        QCOMPARE(ReadFile(link ? important : report),
                 link ? QByteArray("important\n") : QByteArray("theirs\n"));
    }
    QCOMPARE(QFileInfo(report).isSymLink(), link);
}

// The new file is made in the target's own directory however long the path
// to it: here one whose first 200 bytes end inside the name of a
// directory above, which the saver cannot write to.
void TestFileIO::saveInADeepDirectory_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("a file there") << true;
    QTest::newRow("a new file") << false;
}

void TestFileIO::saveInADeepDirectory()
{
    QFETCH(bool, exists);
    QTemporaryDir base;
    QFile::setPermissions(base.path(), QFileDevice::Permissions(0x7755));
    const qsizetype room = 190 - native(base.path()).size() - 1;
    QVERIFY2(room > 0, "the temporary directory's path is too long");
    const QString upper = base.filePath(QString(room, QLatin1Char('u')));
    const QString directory = upper + '/' + QString(100, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(directory));
    const QString path = directory + QStringLiteral("/notes.txt");
    if (exists)
        WriteFile(path, "the old text\n");
    for (const QString &made : {upper, directory, path}) {
        if (QFile::exists(made))
            QCOMPARE(chown(native(made).constData(), userOf("me"), groupOf("me")), 0);
    }
    QCOMPARE(chmod(native(upper).constData(), 0555), 0);
    const auto writable = qScopeGuard([&] { chmod(native(upper).constData(), 0755); });
    const QString stateHome = base.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkdir(stateHome));
    QCOMPARE(chown(native(stateHome).constData(), userOf("me"), groupOf("me")), 0);
    const Identity before = identityOf(path);

    QCOMPARE(saveAs(QStringLiteral("me"), path, "new\n", stateHome), QByteArray("saved"));
    QCOMPARE(ReadFile(path), QByteArray("new\n"));
    // Replaced, not written in place.
    if (exists)
        verifySameFile(before, identityOf(path), false);
    QCOMPARE(entries(directory), QStringList(QStringLiteral("notes.txt")));
    QCOMPARE(entries(upper), QStringList(QString(100, QLatin1Char('d'))));
}

void TestFileIO::fileChangingWhileSavedIsAsked_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("No keeps what the other program wrote") << false;
    QTest::newRow("Yes writes the text") << true;
}

// Another program appends to a large file while it is saved (here, as the
// save keeps the old contents of a file written in place aside): the save
// asks before the new text takes the file's place.
void TestFileIO::fileChangingWhileSavedIsAsked()
{
    QFETCH(bool, overwrite);
    FormFixture f;
    const QByteArray initial = lines(5 << 20);
    const QString path = f.File(QStringLiteral("big.log"), initial);
    // A second name: the file is written in place.
    QCOMPARE(::link(native(path).constData(), native(f.Path("other name")).constData()), 0);
    f.Open(path);
    f.Type(0, QStringLiteral("typed "));
    ReadInterceptor interceptor;
    const bool holding = interceptor.Start(path, [&] {
        const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 || ::write(fd, "appended\n", 9) != 9)
            qFatal("cannot append to the file");
        ::close(fd);
    });
    if (!holding)
        QSKIP("holding a read while the file changes needs fanotify (root)");
    f.ui.Answer(overwrite ? mrYes : mrNo);
    f.form->Save1->trigger();
    interceptor.Stop();
    QCOMPARE(f.ui.Texts(), QStringList(QStringLiteral("big.log was changed by another program "
                                                      "while it was being saved. Overwrite it?")));
    QCOMPARE(f.ui.Shown[0].Default, mbNo);
    QVERIFY(ReadFile(path) == (overwrite ? "typed " + initial : initial + "appended\n"));
    QCOMPARE(f.Changed(0), quint8(overwrite ? 0 : 1));
    QVERIFY(keptAside(f.Path(QStringLiteral("state/tovik"))).isEmpty());
}

TOVIK_TEST_MAIN(TestFileIO)
#include "tst_fileio.moc"
