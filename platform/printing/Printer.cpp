#include "platform/printing/Printer.h"

#include "platform/window/Exceptions.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

QString noPrinter()
{
    return QCoreApplication::translate("Printer", "There is no default printer currently selected");
}

// Qt's CUPS support keeps the options it sends with a job on the print
// engine under this key, as a list of names and values.
constexpr auto CupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The whole document is always printed: no range, set or selection of
// pages, whatever an earlier dialog left on the printer.
void printEveryPage(QPrinter &printer)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges({});
    const QVariant options = printer.printEngine()->property(CupsOptions);
    if (!options.isValid())
        return;
    const QStringList pairs = options.toStringList();
    QStringList kept;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i] != QLatin1String("page-ranges") && pairs[i] != QLatin1String("page-set"))
            kept << pairs[i] << pairs[i + 1];
    }
    if (kept != pairs)
        printer.printEngine()->setProperty(CupsOptions, kept);
}

// The resolution the printer itself prints at, so that sizes in points and
// line spacing are not rounded to screen pixels.
int nativeResolution(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        QPrinter file(QPrinter::HighResolution);
        file.setOutputFormat(QPrinter::PdfFormat);
        return file.resolution();
    }
    return QPrinter(QPrinterInfo::printerInfo(printer.printerName()), QPrinter::HighResolution)
        .resolution();
}

} // namespace

TPrinter::TPrinter() = default;
TPrinter::~TPrinter() = default;

QPrinter *TPrinter::Current()
{
    if (!m_printer) {
        const QPrinterInfo system = QPrinterInfo::defaultPrinter();
        if (system.isNull())
            return nullptr;
        m_printer = std::make_unique<QPrinter>(system);
    }
    return m_printer.get();
}

void TPrinter::Choose(std::unique_ptr<QPrinter> printer)
{
    m_printer = std::move(printer);
}

TPrinterText::TPrinterText() = default;
TPrinterText::~TPrinterText()
{
    Close();
}

void TPrinterText::Rewrite()
{
    if (m_printer->Printing())
        throw EPrinterError(QCoreApplication::translate("Printer", "Printing in progress"));
    QPrinter *printer = m_printer->Current();
    // A printer object that names neither a printer nor a file is what Qt
    // leaves when no printer is installed.
    if (!printer || (printer->printerName().isEmpty() && printer->outputFileName().isEmpty()))
        throw EPrinterError(noPrinter());
    // A printer chosen earlier that has been removed since: its job would
    // vanish without a word.
    if (printer->outputFormat() == QPrinter::NativeFormat &&
        QPrinterInfo::printerInfo(printer->printerName()).isNull())
        throw EPrinterError(
            QCoreApplication::translate("Printer", "Printer selected is not valid"));
    printer->setDocName(m_printer->Title.left(31));
    printer->setFullPage(false);
    printEveryPage(*printer);
    printer->setResolution(nativeResolution(*printer));
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(printer)) {
        m_painter.reset();
        throw EPrinterError(QCoreApplication::translate("Printer", "Cannot start printing on %1")
                                .arg(printer->printerName()));
    }
    m_printer->m_painter = m_painter.get();
    m_layout = std::make_unique<TPrintLayout>(static_cast<TPrintSurface &>(*this));
}

void TPrinterText::ApplyFont()
{
    // Each character is drawn as its own glyph, never joined into a
    // ligature, so that the printed text reads back as the document's.
    QFont font = m_printer->Font;
    font.setStyleStrategy(QFont::PreferNoShaping);
    m_painter->setFont(font);
}

void TPrinterText::WriteLn(const QByteArray &line)
{
    m_layout->Write(line);
    m_layout->Write("\r\n");
}

void TPrinterText::Close()
{
    if (!m_painter)
        return;
    m_layout->Flush();
    m_painter->end();
    m_layout.reset();
    m_painter.reset();
    m_printer->m_painter = nullptr;
}

int TPrinterText::PageWidth() const
{
    return m_painter->device()->width();
}

int TPrinterText::PageHeight() const
{
    return m_painter->device()->height();
}

int TPrinterText::TextWidth(const QString &text) const
{
    return m_painter->fontMetrics().horizontalAdvance(text);
}

int TPrinterText::TextHeight(const QString &) const
{
    return m_painter->fontMetrics().height();
}

int TPrinterText::CharHeight() const
{
    return m_painter->fontMetrics().height();
}

int TPrinterText::AverageCharWidth() const
{
    return m_painter->fontMetrics().averageCharWidth();
}

void TPrinterText::DrawText(int x, int y, const QString &text)
{
    m_painter->drawText(x, y + m_painter->fontMetrics().ascent(), text);
}

void TPrinterText::NewPage()
{
    static_cast<QPrinter *>(m_painter->device())->newPage();
}

TPrintDialog::TPrintDialog(TInteraction &ui, TPrinter &printer, QObject *owner)
    : QObject(owner), m_ui(ui), m_printer(printer)
{
}

bool TPrintDialog::Execute()
{
    // The dialog changes the printer's settings only when it is confirmed.
    if (QPrinter *current = m_printer.Current())
        return m_ui.ExecutePrintDialog(*current);
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        throw EPrinterError(noPrinter());
    auto choice = std::make_unique<QPrinter>();
    if (!m_ui.ExecutePrintDialog(*choice))
        return false;
    m_printer.Choose(std::move(choice));
    return true;
}
