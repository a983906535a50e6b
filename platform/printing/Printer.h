#pragma once

#include "platform/dialogs/Interaction.h"
#include "platform/printing/PrintLayout.h"

#include <QFont>
#include <QObject>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;

// The application's printer: the current printer (the system's default
// until the print dialog is confirmed), the job title and the font of the
// drawing surface.
class TPrinter
{
public:
    TPrinter();
    ~TPrinter();

    QString Title;
    // Face and size in points, applied to the surface while a job is open.
    QFont Font;

    // The current printer; none while no printer is installed and none was
    // chosen.
    QPrinter *Current();
    // Makes `printer` the current printer for the rest of the run.
    void Choose(std::unique_ptr<QPrinter> printer);
    bool Printing() const { return m_painter != nullptr; }

private:
    friend class TPrinterText;
    std::unique_ptr<QPrinter> m_printer;
    QPainter *m_painter = nullptr;
};

// A text stream bound to the printer. Rewrite starts the job under the
// printer's title (its first 31 characters) and begins the first page;
// every line written is laid out on the pages, at the printer's own
// resolution; Close ends the job.
class TPrinterText : private TPrintSurface
{
public:
    TPrinterText();
    ~TPrinterText() override;
    void AssignPrn(TPrinter &printer) { m_printer = &printer; }
    // Throws EPrinterError when no job can be started.
    void Rewrite();
    // Sets the surface's font from the printer's Font.
    void ApplyFont();
    void WriteLn(const QByteArray &line);
    void Close();

private:
    int PageWidth() const override;
    int PageHeight() const override;
    int TextWidth(const QString &text) const override;
    int TextHeight(const QString &text) const override;
    int CharHeight() const override;
    int AverageCharWidth() const override;
    void DrawText(int x, int y, const QString &text) override;
    void NewPage() override;

    TPrinter *m_printer = nullptr;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<TPrintLayout> m_layout;
};

// The print dialog: the choice of printer with its settings, copies and
// collation. A confirmed choice becomes the current printer. The whole
// document is always printed: no job keeps a range or set of pages.
class TPrintDialog : public QObject
{
    Q_OBJECT
public:
    TPrintDialog(TInteraction &ui, TPrinter &printer, QObject *owner);
    // Throws EPrinterError when no printer is installed.
    bool Execute();

private:
    TInteraction &m_ui;
    TPrinter &m_printer;
};
