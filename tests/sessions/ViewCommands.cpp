// The two switches, the font size and Print.
#include "sessions/Commands.h"

#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/printing/PrintLayout.h"
#include "platform/printing/Printer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>

namespace {

class TSwitch : public TStep
{
public:
    explicit TSwitch(const TSessionModel &) { m_wrap = *rc::gen::arbitrary<bool>(); }
    std::string Story() const override { return m_wrap ? "Click Wordwrap" : "Click Print dialog"; }

protected:
    void Change(TSessionModel &model) const override
    {
        bool &on = m_wrap ? model.Wrap : model.PrintDialog;
        on = !on;
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        TForm1 &form = *session.Fixture.form;
        (m_wrap ? form.CheckBox1 : form.CheckBox2)->click();
    }

private:
    bool m_wrap = true;
};

class TFontSize : public TStep
{
public:
    explicit TFontSize(const TSessionModel &model)
    {
        checkPreconditions(model);
        m_larger = *rc::gen::arbitrary<bool>();
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(model.ActiveDoc() != nullptr);
    }
    std::string Story() const override
    {
        return m_larger ? "Click the font size's up arrow" : "Click the font size's down arrow";
    }

protected:
    void Change(TSessionModel &model) const override
    {
        int &size = model.Docs[size_t(model.Active)].FontSize;
        size = m_larger ? std::min(72, size + 2) : std::max(8, size - 2);
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        TForm1 &form = *session.Fixture.form;
        if (m_larger)
            form.SpinButton1UpClick(nullptr);
        else
            form.SpinButton1DownClick(nullptr);
    }

private:
    bool m_larger = true;
};

// What a person reads of a text, without the blanks and line breaks that
// the layout of the page decides: its characters as the editor shows them,
// an invalid byte as "x" and its hex value.
QString visible(const QStringList &characters)
{
    QString read;
    for (const QString &character : characters) {
        for (const QChar c : character) {
            if (!c.isSpace() && c.category() != QChar::Other_Control)
                read += c;
        }
    }
    return read;
}

QString visible(const TModelDocument &doc)
{
    return visible(DisplayCharacters(doc.Text));
}

// The text of a PDF file as poppler reads it back, in the order it was
// drawn.
QString printedVisible(const QString &pdf)
{
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        RC_FAIL("pdftotext could not read the printed file");
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    QStringList characters;
    for (const QChar c : text)
        characters.append(c);
    return visible(characters);
}

// Print, to a printer that writes a PDF file outside the session's files
// (the print dialog, when its switch is on, confirmed or cancelled): a job
// when a document is open and the dialog was not cancelled, none
// otherwise, and no document or file changed. The printed text reads back
// as the active document's, page after page, however its lines were
// broken to fit.
class TPrint : public TStep
{
public:
    explicit TPrint(const TSessionModel &) { m_confirm = *rc::gen::arbitrary<bool>(); }
    std::string Story() const override
    {
        return std::string("Print") + (m_confirm ? "" : "; the print dialog, if shown, cancelled");
    }

protected:
    void Change(TSessionModel &) const override {}
    void Do(const TSessionModel &before, TSession &session) const override
    {
        FormFixture &f = session.Fixture;
        const QString pdf = session.Path(QStringLiteral("state/printed.pdf"));
        QDir().mkpath(QFileInfo(pdf).path());
        QFile::remove(pdf);
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        f.Printer()->Choose(std::move(printer));
        if (before.PrintDialog && !before.Docs.empty()) {
            if (m_confirm)
                f.ui.AnswerPrintDialogWith([](QPrinter &) {});
            else
                f.ui.AnswerPrintDialogWith({});
        }
        f.form->Print1->trigger();
        const bool job = !before.Docs.empty() && (!before.PrintDialog || m_confirm);
        QFile file(pdf);
        const bool printed = file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
        if (printed != job)
            RC_FAIL(job ? "Print made no job" : "Print made a job");
        if (job) {
            const QString read = printedVisible(pdf);
            const QString owed = visible(*before.ActiveDoc());
            if (read != owed)
                RC_FAIL("the printed text reads " + read.toStdString() + ", the document has " +
                        owed.toStdString());
        }
        if (!f.ui.ScriptUsedUp())
            RC_FAIL("Print did not show the print dialog");
        const QStringList told = session.ToldSoFar();
        if (!told.isEmpty())
            RC_FAIL("Print told: " + told.join(QStringLiteral(" | ")).toStdString());
        QFile::remove(pdf);
    }

private:
    bool m_confirm = true;
};

} // namespace

rc::Gen<TStepPointer> ViewStep(const TSessionModel &model)
{
    return rc::gen::weightedOneOf<TStepPointer>(
        {{2, rc::state::gen::execOneOfWithArgs<TSwitch>()(model)},
         {1, rc::state::gen::execOneOfWithArgs<TFontSize>()(model)},
         {1, rc::state::gen::execOneOfWithArgs<TPrint>()(model)}});
}
