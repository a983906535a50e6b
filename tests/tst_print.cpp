// Print through the window: a real job printed to a PDF file and read back,
// the print dialog, the missing printer and the keys that print.
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/MultiLineTabBar.h"
#include "platform/controls/PageControl.h"
#include "platform/controls/SpinButton.h"
#include "platform/dialogs/QtInteraction.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QString pdfTool(const char *name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pageCount(const QString &pdf)
{
    const QString info = run(pdfTool("pdfinfo"), {pdf});
    return info.section(QStringLiteral("Pages:"), 1).section('\n', 0, 0).trimmed().toInt();
}

// The printed words with their boxes in points, in reading order.
struct Word
{
    QString text;
    QRectF box;
};

QList<Word> printedWords(const QString &pdf)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<Word> words;
    const QString xml = run(pdfTool("pdftotext"), {"-bbox", pdf, "-"});
    for (const QRegularExpressionMatch &match : pattern.globalMatch(xml)) {
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        words.append({match.captured(5), QRectF(topLeft, bottomRight)});
    }
    return words;
}

// Makes a printer that writes a PDF file the current one, as a printer
// chosen earlier in the print dialog would be. Made as a plain QPrinter is,
// at screen resolution: the job must take the printer's own.
void usePdfPrinter(FormFixture &f, const QString &pdf)
{
    auto printer = std::make_unique<QPrinter>();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    f.Printer()->Choose(std::move(printer));
}

// Counts the key presses that reach a widget after the window's own rule.
class KeyCounter : public QObject
{
public:
    explicit KeyCounter(int key) : m_key(key) {}
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == m_key)
            ++presses;
        return false;
    }

private:
    int m_key;
};

// A print server of the test's own, reached through the socket that
// CUPS_SERVER names for the whole of this test program (set before the
// first print call, so that a printer of the machine is never used).
class PrivateCups
{
public:
    static QString Socket()
    {
        return QDir::temp().filePath(QStringLiteral("tovik-tst-print-cups.sock"));
    }
    PrivateCups()
    {
        const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"),
                                                             {"/usr/sbin", "/usr/local/sbin"});
        if (cupsd.isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"})
                .isEmpty())
            return;
        const QString root = m_dir.path();

        for (const char *sub : {"spool", "tmp", "state", "cache", "log"})
            QDir(root).mkpath(QLatin1String(sub));
        WriteFile(root + "/cupsd.conf", "Listen " + QFile::encodeName(Socket()) +
                                            "\nLogLevel warn\n<Location />\nOrder allow,deny\n"
                                            "Allow all\n</Location>\n");
        const QByteArray r = QFile::encodeName(root);
        WriteFile(root + "/cups-files.conf",
                  "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nTempDir " + r +
                      "/tmp\nStateDir " + r + "/state\nCacheDir " + r + "/cache\nErrorLog " + r +
                      "/log/error_log\nAccessLog " + r + "/log/access_log\nPageLog " + r +
                      "/log/page_log\nFileDevice Yes\n");
        QFile::remove(Socket());
        m_daemon.start(cupsd, {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
        m_daemon.waitForStarted();
        QElapsedTimer started;
        started.start();
        while (m_daemon.state() == QProcess::Running && !QFileInfo::exists(Socket()) &&
               started.elapsed() < 10000)
            QTest::qWait(20);
    }
    ~PrivateCups()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
        QFile::remove(Socket());
    }
    bool Running() const
    {
        return m_daemon.state() == QProcess::Running && QFileInfo::exists(Socket());
    }
    // Adds (or with `remove`, removes) a printer that prints into nothing.
    bool Admin(const QStringList &arguments)
    {
        QProcess admin;
        admin.start(QStringLiteral("lpadmin"), QStringList{"-h", Socket()} + arguments);
        return admin.waitForFinished() && admin.exitStatus() == QProcess::NormalExit &&
               admin.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

} // namespace

class TestPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void printsToPdf();
    void printedSizesAndCharacters();
    void wholeDocumentWhateverTheDialogChose();
    void dialogOffersNoChoiceOfPages();
    void dialogCancelledPrintsNothing();
    void handOffWhileTheDialogIsOpen();
    void noPrinterInstalled_data();
    void noPrinterInstalled();
    void nothingWithoutDocument();
    void keysThatPrint_data();
    void keysThatPrint();
    void onePressOnePrint_data();
    void onePressOnePrint();
    void removedPrinterIsRefused_data();
    void removedPrinterIsRefused();
};

void TestPrint::initTestCase()
{
    qputenv("CUPS_SERVER", QFile::encodeName(PrivateCups::Socket()));
    if (pdfTool("pdftotext").isEmpty() || pdfTool("pdfinfo").isEmpty())
        QFAIL("pdftotext and pdfinfo (poppler-utils) are needed");
}

void TestPrint::printsToPdf()
{
    FormFixture f;
    QByteArray text = NumberedLines(150, "\r\n", 1);
    text += "\r\n"; // an empty last line is not sent
    const QString name = QStringLiteral("a document with a very long name.txt");
    f.Open(f.File(name, text));
    emit f.form->SpinButton1->OnUpClick(f.form->SpinButton1);
    const QString pdf = f.Path(QStringLiteral("out.pdf"));
    usePdfPrinter(f, pdf);
    f.form->CheckBox2->SetChecked(true);
    f.ui.AnswerPrintDialogWith([](QPrinter &) {});
    f.form->Print1->trigger();
    QVERIFY2(f.ui.Shown.isEmpty(), qPrintable(f.ui.Texts().join('\n')));
    QCOMPARE(f.ui.PrintDialogs, 1);

    const QString info = run(pdfTool("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QStringLiteral("Title:           a document with a very long nam\n")),
             qPrintable(info));
    QVERIFY2(pageCount(pdf) >= 2, qPrintable(info));
    const QStringList printed =
        run(pdfTool("pdftotext"), {"-layout", pdf, "-"}).split('\n', Qt::SkipEmptyParts);
    QStringList expected;
    for (int i = 1; i <= 150; ++i)
        expected.append(QStringLiteral("line %1").arg(i));
    QStringList lines;
    for (const QString &line : printed) {
        if (!line.trimmed().isEmpty() && line.trimmed() != QStringLiteral("\f"))
            lines.append(line.trimmed().remove(QLatin1Char('\f')));
    }
    lines.removeAll(QString());
    QCOMPARE(lines, expected);
    // The printer font is the editor's face at its current size.
    QCOMPARE(f.Printer()->Font.family(), f.Editor(0)->Font().Name());
    QCOMPARE(f.Printer()->Font.pointSize(), 12);

    // The chosen printer stays current with the dialog switched off.
    QFile::remove(pdf);
    f.form->CheckBox2->SetChecked(false);
    f.form->Print1->trigger();
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(f.ui.PrintDialogs, 1);
}

// Text prints at its size in points and with the spacing its font gives,
// not rounded to screen pixels, and every character stays a character of
// its own, so that the printed text reads back as the document.
void TestPrint::printedSizesAndCharacters()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "Hfi office\r\nfluffy waffle\r\nthird line\r\n"));
    const QString pdf = f.Path(QStringLiteral("out.pdf"));
    usePdfPrinter(f, pdf);
    f.form->Print1->trigger();
    QVERIFY2(f.ui.Shown.isEmpty(), qPrintable(f.ui.Texts().join('\n')));

    QCOMPARE(run(pdfTool("pdftotext"), {"-layout", pdf, "-"}).remove('\f').trimmed(),
             QStringLiteral("Hfi office\nfluffy waffle\nthird line"));
    const QList<Word> words = printedWords(pdf);
    QCOMPARE(words.size(), 6);

    // A word's box is as high as the face's ascent and descent at the size
    // in points; lines follow each other at that height and two printer
    // pixels, a small fraction of a point.
    QRawFont face = QRawFont::fromFont(QFont(f.Editor(0)->Font().Name()));
    face.setPixelSize(1000);
    const qreal emHeight = (face.ascent() + face.descent()) / 1000;
    const qreal size = words[0].box.height() / emHeight;
    QVERIFY2(qAbs(size - 10) < 0.1, qPrintable(QString::number(size)));
    for (int line = 1; line < 3; ++line) {
        const qreal spacing = words[2 * line].box.top() - words[2 * line - 2].box.top();
        QVERIFY2(spacing >= 10 * emHeight && spacing < 10 * emHeight + 0.3,
                 qPrintable(QStringLiteral("%1 after %2").arg(spacing).arg(10 * emHeight)));
    }
}

// A range or set of pages chosen in the dialog does not cut the job, nor
// any later one on the same printer.
void TestPrint::wholeDocumentWhateverTheDialogChose()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("a.txt"), "one\r\n\ftwo\r\n\fthree\r\n"));
    const QString pdf = f.Path(QStringLiteral("out.pdf"));
    usePdfPrinter(f, pdf);
    f.ui.AnswerPrintDialogWith([](QPrinter &printer) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 2);
    });
    for (const bool dialog : {true, false}) {
        f.form->CheckBox2->SetChecked(dialog);
        QFile::remove(pdf);
        f.form->Print1->trigger();
        QVERIFY2(f.ui.Shown.isEmpty(), qPrintable(f.ui.Texts().join('\n')));
        QCOMPARE(pageCount(pdf), 3);
        QPrinter *printer = f.Printer()->Current();
        QCOMPARE(printer->printRange(), QPrinter::AllPages);
        QVERIFY(printer->pageRanges().isEmpty());
        QCOMPARE(printer->fromPage(), 0);
    }
}

// The real dialog, as the window shows it: the printer, its settings and
// the copies, but no choice of pages.
void TestPrint::dialogOffersNoChoiceOfPages()
{
    TQtInteraction ui;
    QPrinter printer;
    QStringList shown;
    QStringList missing;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        for (const char *name : {"gbPrintRange", "pageSetCombo", "pageSetLabel", "copies"}) {
            const auto *widget = dialog->findChild<QWidget *>(QLatin1String(name));
            if (!widget)
                missing.append(QLatin1String(name));
            else if (!widget->isHidden())
                shown.append(QLatin1String(name));
        }
        dialog->reject();
    });
    QVERIFY(!ui.ExecutePrintDialog(printer));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
    QCOMPARE(shown, QStringList{QStringLiteral("copies")});
}

void TestPrint::dialogCancelledPrintsNothing()
{
    FormFixture f;
    f.New();
    const QString pdf = f.Path(QStringLiteral("out.pdf"));
    usePdfPrinter(f, pdf);
    f.form->CheckBox2->SetChecked(true);
    f.ui.AnswerPrintDialogWith({});
    f.form->Print1->trigger();
    QCOMPARE(f.ui.PrintDialogs, 1);
    QVERIFY(f.ui.Shown.isEmpty());
    QVERIFY(!f.Printer()->Printing());
    QVERIFY(!QFile::exists(pdf));
}

// A file handed over by another copy while the print dialog is open
// becomes the active page; the job is still the document asked for.
void TestPrint::handOffWhileTheDialogIsOpen()
{
    FormFixture f;
    f.Open(f.File(QStringLiteral("asked.txt"), "the asked for\r\n"));
    const QString handed = f.File(QStringLiteral("handed.txt"), "handed over\r\n");
    const QString pdf = f.Path(QStringLiteral("out.pdf"));
    usePdfPrinter(f, pdf);
    f.form->CheckBox2->SetChecked(true);
    f.ui.AnswerPrintDialogWith([&](QPrinter &) {
        f.form->AppMessage(THandOff{true, handed});
        QTRY_COMPARE(f.DocCount(), 2);
    });
    f.form->Print1->trigger();
    QCOMPARE(f.ui.PrintDialogs, 1);
    QCOMPARE(f.DocCount(), 2);
    QCOMPARE(run(pdfTool("pdftotext"), {pdf, "-"}).trimmed(), QStringLiteral("the asked for"));
    QCOMPARE(run(pdfTool("pdfinfo"), {pdf})
                 .section(QStringLiteral("Title:"), 1)
                 .section('\n', 0, 0)
                 .trimmed(),
             QStringLiteral("asked.txt"));
}

void TestPrint::noPrinterInstalled_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("emptyPrinter");
    QTest::newRow("without the dialog") << false << false;
    QTest::newRow("with the dialog") << true << false;
    // What Qt makes of a printer object when no printer is installed.
    QTest::newRow("a printer object naming no printer") << false << true;
}

// Every Print says so, the same way, and the dialog has nothing to offer.
void TestPrint::noPrinterInstalled()
{
    QFETCH(bool, dialog);
    QFETCH(bool, emptyPrinter);
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        QSKIP("this machine has a printer");
    FormFixture f;
    f.New();
    f.form->CheckBox2->SetChecked(dialog);
    if (emptyPrinter)
        f.Printer()->Choose(std::make_unique<QPrinter>());
    f.form->Print1->trigger();
    f.form->Print1->trigger();
    const QString message = QStringLiteral("There is no default printer currently selected");
    QCOMPARE(f.ui.Texts(), QStringList({message, message}));
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QCOMPARE(f.ui.PrintDialogs, 0);
    QVERIFY(!f.Printer()->Printing());
}

void TestPrint::nothingWithoutDocument()
{
    FormFixture f;
    f.form->CheckBox2->SetChecked(true);
    f.form->Print1->trigger();
    f.form->Print2->trigger();
    QCOMPARE(f.ui.PrintDialogs, 0);
    QVERIFY(f.ui.Shown.isEmpty());
}

void TestPrint::keysThatPrint_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("prints");
    QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+Shift+P") << int(Qt::Key_P) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                  << true;
    QTest::newRow("Ctrl+Alt+P") << int(Qt::Key_P) << int(Qt::ControlModifier | Qt::AltModifier)
                                << true;
    QTest::newRow("Ctrl+F1") << int(Qt::Key_F1) << int(Qt::ControlModifier) << true;
    QTest::newRow("P") << int(Qt::Key_P) << int(Qt::NoModifier) << false;
    QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << false;
}

// Keys pressed in the window, as the keyboard gives them: the rule runs
// first, then the key reaches the editor that has the focus.
void TestPrint::keysThatPrint()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, prints);
    FormFixture f;
    f.New();
    usePdfPrinter(f, f.Path(QStringLiteral("out.pdf")));
    f.form->CheckBox2->SetChecked(true);
    if (prints)
        f.ui.AnswerPrintDialogWith({});
    KeyCounter counter(key);
    f.Editor(0)->installEventFilter(&counter);
    QTest::keyClick(f.form->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.ui.PrintDialogs, prints ? 1 : 0);
    QCOMPARE(counter.presses, 1);
}

// The control clicked before the key is pressed, and how many clicks.
using ClickTarget = std::function<QWidget *(FormFixture &f)>;
Q_DECLARE_METATYPE(ClickTarget)

void TestPrint::onePressOnePrint_data()
{
    QTest::addColumn<ClickTarget>("target");
    QTest::addColumn<int>("clicks");
    QTest::newRow("in the editor")
        << ClickTarget([](FormFixture &f) -> QWidget * { return f.Editor(1); }) << 1;
    QTest::newRow("after a click on a tab") << ClickTarget([](FormFixture &f) -> QWidget * {
        return f.form->PageControl1->findChild<TMultiLineTabBar *>();
    }) << 1;
    QTest::newRow("after a click on Wordwrap")
        << ClickTarget([](FormFixture &f) -> QWidget * { return f.form->CheckBox1; }) << 1;
    // Clicked twice, so that the print dialog is on again.
    QTest::newRow("after a click on Printdialog")
        << ClickTarget([](FormFixture &f) -> QWidget * { return f.form->CheckBox2; }) << 2;
}

// The print dialog is modal and takes the focus while it is open: the key
// that opened it must not print again once it has closed, whichever
// control the key was on.
void TestPrint::onePressOnePrint()
{
    QFETCH(ClickTarget, target);
    QFETCH(int, clicks);
    FormFixture f;
    f.New();
    f.New();
    const QString pdf = f.Path(QStringLiteral("out.pdf"));
    usePdfPrinter(f, pdf);
    f.form->CheckBox2->SetChecked(true);
    QWidget *clicked = target(f);
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(8, clicked->height() / 2));
    QVERIFY(f.PrintDlgOn());
    for (int i = 0; i < 2; ++i) {
        f.ui.AnswerPrintDialogWith([&f](QPrinter &) {
            QDialog dialog(f.form.get());
            dialog.setModal(true);
            QTimer::singleShot(0, &dialog, [&dialog] {
                if (QTest::qWaitForWindowActive(&dialog))
                    dialog.accept();
                else
                    dialog.reject();
            });
            dialog.exec();
        });
    }
    QTest::keyClick(f.form->windowHandle(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(f.ui.PrintDialogs, 1);
    QVERIFY(QFile::exists(pdf));
    QVERIFY2(f.ui.Shown.isEmpty(), qPrintable(f.ui.Texts().join('\n')));
}

void TestPrint::removedPrinterIsRefused_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::newRow("without the dialog") << false;
    QTest::newRow("with the dialog") << true;
}

// A printer chosen in the print dialog, then removed from the system: the
// next job is refused with the printer layer's message, as a missing
// default printer is.
void TestPrint::removedPrinterIsRefused()
{
    QFETCH(bool, dialog);
    PrivateCups cups;
    if (!cups.Running())
        QSKIP("cupsd and lpadmin are needed, and a print server of the test's own");
    const QString name = QStringLiteral("tovik-test");
    if (!cups.Admin({"-p", name, "-E", "-v", "file:///dev/null"}))
        QSKIP("the test's print server does not let this user add a printer");
    QTRY_VERIFY(QPrinterInfo::availablePrinterNames().contains(name));
    FormFixture f;
    f.New();
    f.Type(0, QStringLiteral("text"));
    f.form->CheckBox2->SetChecked(true);
    f.ui.AnswerPrintDialogWith([&](QPrinter &printer) { printer.setPrinterName(name); });
    f.form->Print1->trigger();
    QVERIFY(f.ui.Shown.isEmpty());
    QCOMPARE(f.Printer()->Current()->printerName(), name);
    QVERIFY(cups.Admin({"-x", name}));
    QTRY_VERIFY(!QPrinterInfo::availablePrinterNames().contains(name));
    f.form->CheckBox2->SetChecked(dialog);
    if (dialog)
        f.ui.AnswerPrintDialogWith([](QPrinter &) {});
    f.form->Print1->trigger();
    QCOMPARE(f.ui.Texts(), QStringList{"Printer selected is not valid"});
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QVERIFY(!f.Printer()->Printing());
}

TOVIK_TEST_MAIN(TestPrint)
#include "tst_print.moc"
