#include "platform/dialogs/QtInteraction.h"

#include "system/FileNames.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>

#include <sys/stat.h>

namespace {

QMessageBox::StandardButton standardButton(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes:
        return QMessageBox::Yes;
    case mbNo:
        return QMessageBox::No;
    case mbOK:
        return QMessageBox::Ok;
    case mbCancel:
        return QMessageBox::Cancel;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon iconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Hides the print dialog's choice of pages as the dialog is shown: on CUPS,
// Qt offers a range of pages and a set of odd or even pages whatever the
// dialog's options say.
class NoChoiceOfPages : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            for (const char *name : {"gbPrintRange", "pageSetLabel", "pageSetCombo"}) {
                if (auto *widget = watched->findChild<QWidget *>(QLatin1String(name)))
                    widget->hide();
            }
        }
        return false;
    }
};

// Once a dialog has closed, gives the activation back to the window it was
// shown over. Without a window manager nothing else does: the window's
// menus' keys and shortcuts would do nothing until it is clicked.
auto giveActivationBack(QWidget *window)
{
    return qScopeGuard([window] {
        if (window && window->isVisible() && !QApplication::activeWindow())
            window->activateWindow();
    });
}

// Makes Escape and closing a message box answer with none of its buttons:
// Qt's box takes them for its Cancel, No or only button.
class NoButtonOnEscape : public QObject
{
public:
    explicit NoButtonOnEscape(QDialog *dialog) : QObject(dialog), m_dialog(dialog)
    {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        const bool escape = event->type() == QEvent::KeyPress &&
                            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel);
        if (!escape && event->type() != QEvent::Close)
            return false;
        m_dialog->reject();
        return true;
    }

private:
    QDialog *m_dialog;
};

// Keeps a plain character from answering a box: Qt's message box takes a
// letter for the button with that mnemonic, so that a key of typing that
// goes on as the box appears could throw text away. Alt with the letter
// still does. The character was meant for the document: the typing guard
// keeps it for there, should the box have come unasked.
class NoAnswerByLetter : public QObject
{
public:
    NoAnswerByLetter(QDialog *dialog, TTypingGuard &typing) : QObject(dialog), m_typing(typing)
    {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool plain =
            !(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier));
        const QString text = key->text();
        if (!plain || text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace())
            return false;
        m_typing.Keep(*key);
        event->accept();
        return true;
    }

private:
    TTypingGuard &m_typing;
};

QString boxText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A box sizes itself to its text, and the window manager shows its caption
// in the title bar beside its buttons: a box as narrow as a short text shows
// only "…" of the caption. A strut across the box's layout keeps it wide
// enough for the caption and the buttons of a title bar.
void makeRoomForCaption(QMessageBox &dialog)
{
    QFont title = dialog.font();
    title.setBold(true);
    const QFontMetrics metrics(title);
    const int width = metrics.horizontalAdvance(dialog.windowTitle()) + 10 * metrics.height();
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

// The path that a name typed in a file dialog showing `directory` names:
// the text as it stands, below the directory unless it begins with "/";
// a leading "~/" stands for the home folder.
QString typedPath(const QString &typed, const QString &directory)
{
    if (typed.startsWith(QLatin1String("~/")))
        return QDir::homePath() + typed.mid(1);
    return QDir(directory).filePath(typed);
}

bool isDirectory(const QString &path)
{
    struct stat info = {};
    return stat(EncodeFileName(RecoverFileName(path)).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

// Qt's own file dialog reads a typed name that holds a double quote as a
// list of quoted names, and gives back what stands inside the quotes: the
// name typed is taken as it stands instead, every character kept. A name
// picked from the list is in the line too, as the dialog shows it.
class TypedNameDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // The path accepted, in the dialog's own decoding of names; empty when
    // the dialog gave it otherwise (a native dialog).
    QString Accepted;

protected:
    void accept() override
    {
        auto *line = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = line ? line->text() : QString();
        if (typed.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        const QString path = typedPath(typed, directory().absolutePath());
        if (isDirectory(path)) {
            // As Qt's dialog does: a folder named is entered.
            setDirectory(path);
            line->clear();
            return;
        }
        Accepted = path;
        QDialog::accept();
    }
};

} // namespace

TModalResult TQtInteraction::ShowMessageBox(const TMessageBox &box)
{
    std::optional<TTypingGuard::TScope> typing;
    if (box.GuardsTyping) {
        const int closings = m_informationClosings;
        m_typing.WaitForPause();
        if (box.OnlyInforms() && closings != m_informationClosings)
            return mrOk;
        typing.emplace(m_typing);
    }
    const auto activation = giveActivationBack(m_window);
    QMessageBox dialog(iconOf(box.Type), box.Caption,
                       boxText(box.LiveText ? box.LiveText->Text() : box.Text),
                       QMessageBox::NoButton, m_window);
    // A file name is shown as it stands, never read as markup.
    dialog.setTextFormat(Qt::PlainText);
    for (TMsgDlgBtn button : box.Buttons)
        dialog.addButton(standardButton(button));
    dialog.setDefaultButton(standardButton(box.Default));
    if (box.Buttons.contains(box.Escape))
        dialog.setEscapeButton(standardButton(box.Escape));
    else
        new NoButtonOnEscape(&dialog);
    if (box.LiveText) {
        QObject::connect(box.LiveText, &TBoxText::Changed, &dialog,
                         [&dialog](const QString &text) { dialog.setText(boxText(text)); });
    }
    if (box.OnlyInforms())
        m_informationBoxes.append(&dialog);
    const auto closed = qScopeGuard([&] { m_informationBoxes.removeOne(&dialog); });
    new NoAnswerByLetter(&dialog, m_typing);
    makeRoomForCaption(dialog);
    dialog.exec();
    for (TMsgDlgBtn button : box.Buttons) {
        if (dialog.clickedButton() == dialog.button(standardButton(button)))
            return ModalResultOf(button);
    }
    return ModalResultOf(box.Escape);
}

void TQtInteraction::CloseInformationBoxes()
{
    ++m_informationClosings;
    const QList<QMessageBox *> open = m_informationBoxes;
    for (QMessageBox *box : open)
        box->button(QMessageBox::Ok)->click();
}

QStringList QtNameFilters(const QString &filter)
{
    QStringList filters;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt matches without regard to case, as the patterns were meant.
        QStringList patterns = parts[i + 1].toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        patterns.replaceInStrings(QStringLiteral("*.*"), QStringLiteral("*"));
        QString description = parts[i];
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)$")));
        filters.append(QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' '))));
    }
    return filters;
}

std::optional<TFileDialogAnswer>
TQtInteraction::ExecuteFileDialog(const TFileDialogRequest &request)
{
    const auto activation = giveActivationBack(m_window);
    const bool save = request.DialogKind == TFileDialogRequest::Save;
    TypedNameDialog dialog(m_window, save ? QCoreApplication::translate("Dialogs", "Save As")
                                          : QCoreApplication::translate("Dialogs", "Open"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The toolkit's defaults: no question before a file is replaced, and the
    // named file need not exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = QtNameFilters(request.Filter);
    dialog.setNameFilters(filters);
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    // The dialog shows names as Qt decodes them, with U+FFFD for the bytes
    // that are not UTF-8: the name it is given is shown the same way.
    if (!request.FileName.isEmpty())
        dialog.selectFile(QFile::decodeName(EncodeFileName(request.FileName)));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const int filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (!dialog.Accepted.isEmpty())
        return TFileDialogAnswer{dialog.Accepted, filterIndex};
    if (dialog.selectedUrls().isEmpty())
        return std::nullopt;
    // A native dialog's URL keeps every byte of the name.
    return TFileDialogAnswer{FileNameFromUrl(dialog.selectedUrls().first()), filterIndex};
}

bool TQtInteraction::ExecutePrintDialog(QPrinter &printer)
{
    const auto activation = giveActivationBack(m_window);
    QPrintDialog dialog(&printer, m_window);
    // The printer and its settings, copies and collation; no file, no range.
    dialog.setOptions(QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    NoChoiceOfPages filter;
    dialog.installEventFilter(&filter);
    return dialog.exec() == QDialog::Accepted;
}

QSize TQtInteraction::ScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}
