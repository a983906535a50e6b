// Print through the window: a real job printed to a PDF file and read back,
// the print dialog, the missing printer and the keys that print.
#include "support/FormFixture.h"

#include "platform/CheckBox.h"
#include "platform/MenuItem.h"
#include "platform/PageControl.h"
#include "platform/RichEdit.h"
#include "platform/SpinButton.h"

#include <QKeyEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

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

} // namespace

class TestPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void printsToPdf();
    void dialogCancelledPrintsNothing();
    void noPrinterInstalled();
    void nothingWithoutDocument();
    void keysThatPrint_data();
    void keysThatPrint();

private:
    // Prints the active document through the dialog, into `pdf`.
    void printToPdf(FormFixture &f, const QString &pdf);
};

void TestPrint::initTestCase()
{
    if (pdfTool("pdftotext").isEmpty() || pdfTool("pdfinfo").isEmpty())
        QFAIL("pdftotext and pdfinfo (poppler-utils) are needed");
}

void TestPrint::printToPdf(FormFixture &f, const QString &pdf)
{
    f.form->CheckBox2->SetChecked(true);
    f.ui.AnswerPrintDialogWith([pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    });
    f.form->Print1->trigger();
}

void TestPrint::printsToPdf()
{
    FormFixture f;
    QByteArray text;
    for (int i = 1; i <= 150; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    text += "\r\n"; // an empty last line is not sent
    const QString name = QStringLiteral("a document with a very long name.txt");
    f.Open(f.File(name, text));
    emit f.form->SpinButton1->OnUpClick(f.form->SpinButton1);
    const QString pdf = f.Path(QStringLiteral("out.pdf"));
    printToPdf(f, pdf);
    QVERIFY2(f.ui.Shown.isEmpty(), qPrintable(f.ui.Texts().join('\n')));

    const QString info = run(pdfTool("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QStringLiteral("Title:           a document with a very long nam\n")),
             qPrintable(info));
    const int pages =
        info.section(QStringLiteral("Pages:"), 1).section('\n', 0, 0).trimmed().toInt();
    QVERIFY2(pages >= 2, qPrintable(info));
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
    QCOMPARE(f.form->Printer->Font.family(), f.Editor(0)->Font().Name());
    QCOMPARE(f.form->Printer->Font.pointSize(), 12);

    // The chosen printer stays current with the dialog switched off.
    QFile::remove(pdf);
    f.form->CheckBox2->SetChecked(false);
    f.form->Print1->trigger();
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(f.ui.PrintDialogs, 1);
}

void TestPrint::dialogCancelledPrintsNothing()
{
    FormFixture f;
    f.New();
    f.form->CheckBox2->SetChecked(true);
    f.ui.AnswerPrintDialogWith({});
    f.form->Print1->trigger();
    QCOMPARE(f.ui.PrintDialogs, 1);
    QVERIFY(f.ui.Shown.isEmpty());
    QVERIFY(!f.form->Printer->Printing());
}

void TestPrint::noPrinterInstalled()
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("this machine has a default printer");
    FormFixture f;
    f.New();
    f.form->Print1->trigger();
    QCOMPARE(f.ui.Texts(),
             QStringList{QStringLiteral("There is no default printer currently selected")});
    QCOMPARE(f.ui.Shown[0].Type, mtError);
    QVERIFY(!f.form->Printer->Printing());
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

void TestPrint::keysThatPrint()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, prints);
    FormFixture f;
    f.New();
    f.form->CheckBox2->SetChecked(true);
    if (prints)
        f.ui.AnswerPrintDialogWith({});
    KeyCounter counter(key);
    f.Editor(0)->installEventFilter(&counter);
    QTest::keyClick(f.Editor(0), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.ui.PrintDialogs, prints ? 1 : 0);
    QCOMPARE(counter.presses, 1);
}

TOVIK_TEST_MAIN(TestPrint)
#include "tst_print.moc"
