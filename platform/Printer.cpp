/*
 * Prints text through a layout that draws with one QPainter. Rewrite opens the job on the printer
 * Current gives, WriteLn feeds the layout, which measures, draws and changes pages through this
 * object, and Close ends the job. WriteLn and the measuring methods need a Rewrite first, as
 * painter and layout exist only between the two. The dialog sets up that same printer or supplies
 * one.
 */
#include "platform/Printer.h"

#include "platform/Exceptions.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

TPrinter::TPrinter() = default;
TPrinter::~TPrinter() = default;

QPrinter *TPrinter::Current()
{
    // Made on first use and kept, so later calls return the same printer and settings until Choose
    // replaces it.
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
        throw EPrinterError(QStringLiteral("Printing in progress"));
    QPrinter *printer = m_printer->Current();
    if (!printer)
        throw EPrinterError(QStringLiteral("There is no default printer currently selected"));
    printer->setDocName(m_printer->Title.left(31));
    printer->setFullPage(false);
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(printer)) {
        // With no painter left, Close returns at once after a failed start.
        m_painter.reset();
        throw EPrinterError(
            QStringLiteral("Cannot start printing on %1").arg(printer->printerName()));
    }
    m_printer->m_painter = m_painter.get();
    m_layout = std::make_unique<TPrintLayout>(static_cast<TPrintSurface &>(*this));
}

void TPrinterText::ApplyFont()
{
    m_painter->setFont(m_printer->Font);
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
    // Flush needs the painter still active: anything it draws goes through this object.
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
    // QPainter takes the baseline, while y is the text's top: y 100 with ascent 12 gives 112.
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
    // With no default printer the dialog works on a new one, kept only when confirmed.
    auto choice = std::make_unique<QPrinter>();
    if (!m_ui.ExecutePrintDialog(*choice))
        return false;
    m_printer.Choose(std::move(choice));
    return true;
}
