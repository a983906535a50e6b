// The help window: what each toolbar button does, built on first use.
#include "app/TForm1.h"

#include "app/Glyphs.h"
#include "app/WindowLayout.h"
#include "platform/window/OuterBounds.h"

#include <QLabel>
#include <QScrollArea>

void TForm1::Help2Click(QObject *)
{
    if (HelpShown) {
        HelpForm->setWindowState(HelpForm->windowState() & ~Qt::WindowMinimized);
        HelpForm->show();
        HelpForm->raise();
        HelpForm->activateWindow();
        return;
    }
    // A plain top-level window; its labels scroll when they do not fit.
    auto *window = new QScrollArea;
    HelpForm = window;
    HelpForm->setObjectName(QStringLiteral("Form2"));
    TOuterBounds::Of(HelpForm).SetBounds(HelpBounds(Ui().ScreenSize()));
    HelpForm->setWindowTitle(tr("Help. Icons Left To Right"));
    HelpForm->setWindowIcon(ProgramIcon());
    // The form's font, the one its labels' 15-pixel pitch is made for, not
    // the desktop's default, which can be larger.
    HelpForm->setFont(font());

    // In the window before its labels are made, so that they size themselves
    // in its font.
    auto *content = new QWidget;
    window->setWidget(content);
    static const char *const captions[] = {
        QT_TR_NOOP("New = Create new empty document."),
        QT_TR_NOOP("Open = Open an existing document."),
        QT_TR_NOOP("Save As = Save current document with new filename."),
        QT_TR_NOOP("Save = Save current document."),
        QT_TR_NOOP("Save All = Save all documents."),
        QT_TR_NOOP("Close = Close current document."),
        QT_TR_NOOP("Close All = Close all documents."),
        QT_TR_NOOP("Print = Print out current document."),
        QT_TR_NOOP("Spinbutton = Increase/Decrease font size."),
        QT_TR_NOOP("Right click in active document for popup menu."),
    };
    for (int k = 1; k <= 10; ++k) {
        auto *label = new QLabel(content);
        label->setObjectName(QStringLiteral("Lab%1").arg(k));
        label->move(10, 10 + 15 * (k - 1));
        label->setText(tr(captions[k - 1]));
        label->adjustSize();
    }
    content->resize(content->childrenRect().size() + QSize(20, 20));
    HelpShown = true;
    HelpForm->show();
    HelpForm->raise();
    HelpForm->repaint();
}

void TForm1::ExplorerButton9Click(QObject *Sender)
{
    Help2Click(Sender);
}

// The first step of closing: the help window goes, and the main window takes
// the focus. A close abandoned later builds a new help window next time.
void TForm1::FreeHelpWindow()
{
    if (!HelpShown)
        return;
    delete HelpForm;
    HelpForm = nullptr;
    HelpShown = false;
    activateWindow();
    setFocus();
}
