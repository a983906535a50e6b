// File names as bytes: the lossless conversion, their display, and the
// file functions on names that are not UTF-8.
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary directory that goes, names that are not UTF-8 and all (Qt
// could not remove those).
struct Scratch : QTemporaryDir
{
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(path()).toStdString(), ignored);
    }
};

// Makes a file whose name is `name`'s bytes in `directory`; its path.
QString touch(const Scratch &directory, const QByteArray &name)
{
    const QByteArray path = QFile::encodeName(directory.path()) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        qFatal("cannot create %s", path.constData());
    ::close(fd);
    return DecodeFileName(path);
}

} // namespace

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
    void openRegularFileRefusesOthers();
};

void TestFileNames::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("ASCII") << QByteArray("/tmp/a b.txt") << QStringLiteral("/tmp/a b.txt");
    QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xc3\xa9.txt") << QStringLiteral("/tmp/café.txt");
    QTest::newRow("Latin-1 byte") << QByteArray("/tmp/caf\xe9.txt")
                                  << (QStringLiteral("/tmp/caf") + QChar(0xDCE9) + ".txt");
    QTest::newRow("outside the BMP, then a stray byte")
        << QByteArray("\xf0\x9f\x98\x80\xa9")
        << (QString::fromUtf8("\xf0\x9f\x98\x80") + QChar(0xDCA9));
    QTest::newRow("overlong slash is not a slash")
        << QByteArray("a\xc0\xaf"
                      "b")
        << (QStringLiteral("a") + QChar(0xDCC0) + QChar(0xDCAF) + "b");
    QTest::newRow("encoded surrogate stays three bytes")
        << QByteArray("\xed\xb3\xa9")
        << (QString() + QChar(0xDCED) + QChar(0xDCB3) + QChar(0xDCA9));
    QTest::newRow("sequence cut short")
        << QByteArray("\xe2\x82") << (QString() + QChar(0xDCE2) + QChar(0xDC82));
    QTest::newRow("U+FFFD itself")
        << QByteArray("\xef\xbf\xbd") << QString(QChar::ReplacementCharacter);
}

void TestFileNames::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decoded);
    QCOMPARE(DecodeFileName(bytes), decoded);
    QCOMPARE(EncodeFileName(decoded), bytes);
}

void TestFileNames::anyBytesRoundTrip()
{
    QRandomGenerator random(14);
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes(random.bounded(1, 12), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(1, 256));
        const QString path = DecodeFileName(bytes);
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
    QTest::newRow("each stray byte") << QByteArray("\xff\x80x") << QStringLiteral("\\xFF\\x80x");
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
    QTest::newRow("escaped percent and blank")
        << QByteArray("file:///tmp/a%20b%25c") << QByteArray("/tmp/a b%c");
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
    const QString e8 = DecodeFileName(QFile::encodeName(dir.path()) + "/caf\xe8.txt");
    QVERIFY(FileExists(e9));
    QVERIFY(!FileExists(e8));
    // Two names that differ in a byte that is not UTF-8 are two files.
    touch(dir, "caf\xe8.txt");
    QVERIFY(FileIdentity(e9) != FileIdentity(e8));
    QCOMPARE(FileIdentity(e9), e9);
    // Through a link whose target is such a name.
    const QByteArray link = QFile::encodeName(dir.path()) + "/link";
    QCOMPARE(symlink("caf\xe9.txt", link.constData()), 0);
    QCOMPARE(FileIdentity(DecodeFileName(link)), e9);
    // A relative name is taken from the current directory, bytes and all.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray sub = "d\xe9";
    QCOMPARE(mkdir(sub.constData(), 0700), 0);
    QCOMPARE(chdir(sub.constData()), 0);
    QCOMPARE(EncodeFileName(ExpandFileName(DecodeFileName("../caf\xe9.txt"))), EncodeFileName(e9));
    QCOMPARE(EncodeFileName(ExpandFileName(QString())), EncodeFileName(dir.path()) + "/d\xe9");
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
    QCOMPARE(RecoverFileName(lossy), real);
}

void TestFileNames::openRegularFileRefusesOthers()
{
    Scratch dir;
    const QString fifo = DecodeFileName(QFile::encodeName(dir.path()) + "/fifo\xe9");
    QCOMPARE(mkfifo(EncodeFileName(fifo).constData(), 0600), 0);
    QString reason;
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
        QFile file;
        QVERIFY2(!OpenRegularFile(file, path, reason), qPrintable(path));
        QCOMPARE(reason, QStringLiteral("It is not a regular file."));
    }
    QFile missing;
    QVERIFY(!OpenRegularFile(missing, dir.path() + QStringLiteral("/none"), reason));
    QCOMPARE(reason, QStringLiteral("No such file or directory"));
    const QString plain = touch(dir, "caf\xe9.txt");
    QFile file;
    QVERIFY(OpenRegularFile(file, plain, reason));
    QVERIFY(file.isOpen());
    QCOMPARE(file.readAll(), QByteArray());
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
