// The main window: its place at start, its layout, its toolbar buttons, and
// which entry runs which command.
#include "support/FormFixture.h"
#include "support/RealCopy.h"

#include "app/Version.h"
#include "app/WindowLayout.h"
#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/controls/SpinButton.h"
#include "platform/dialogs/QtInteraction.h"
#include "services/RecoveryRecord.h"
#include "widgets/ExplorerButton.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <deque>
#include <numeric>

class TestWindow : public QObject
{
    Q_OBJECT
private slots:
    void placeAtStart_data();
    void placeAtStart();
    void layoutAfterResize();
    void formDescription();
    void splashUntilFirstDocument();
    void buttonsEnabledOnlyUnderPointer();
    void disabledButtonNeverEnables();
    void entriesRunTheirCommands_data();
    void entriesRunTheirCommands();
    void popupMenuOnlyInEditors();
    void separatorsArePlainLines();
    void dialogsGiveTheKeyboardBack_data();
    void dialogsGiveTheKeyboardBack();
    void messageBoxesShowPlainText_data();
    void messageBoxesShowPlainText();
    void escapeGivesTheBoxsEscapeAnswer_data();
    void escapeGivesTheBoxsEscapeAnswer();
    void menuKeysGiveTheKeyboardBack();
    void unaskedBoxWaitsForAPause();
    void plainLettersAnswerNoBox_data();
    void plainLettersAnswerNoBox();
    void charactersTypedIntoAnUnaskedBoxAreKept_data();
    void charactersTypedIntoAnUnaskedBoxAreKept();
    void keysForTheWindowABoxBlocksAreKept();
    void typingGoesOnThroughANotice();
    void restingPicturesFollowThePalette();
    void boxesShowTheirCaption_data();
    void boxesShowTheirCaption();
};

void TestWindow::placeAtStart_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("bounds");
    QTest::newRow("1024x768") << QSize(1024, 768) << QRect(128, 96, 768, 576);
    QTest::newRow("1366x768") << QSize(1366, 768) << QRect(171, 96, 1025, 576);
}

void TestWindow::placeAtStart()
{
    QFETCH(QSize, screen);
    QFETCH(QRect, bounds);
    FormFixture f(screen);
    QCOMPARE(f.form->frameGeometry(), bounds);
    QCOMPARE(f.form->windowTitle(), QStringLiteral(TOVIK_TITLE));
    // The layout has followed the size steps.
    QCOMPARE(f.form->PageControl1->size(), QSize(bounds.width() - 13, bounds.height() - 89));
}

void TestWindow::layoutAfterResize()
{
    FormFixture f;
    f.form->resize(800, 600);
    QCOMPARE(f.form->PageControl1->geometry(), QRect(2, 40, 787, 511));
    QCOMPARE(f.form->Label1->y(), 220);
    QCOMPARE(f.form->Label2->y(), 260);
    QCOMPARE(f.form->Label1->x(), 400 - f.form->Label1->width() / 2);
    QCOMPARE(f.form->Panel1->width(), 786);
    QCOMPARE(f.form->CheckBox1->x(), 800 - f.form->CheckBox1->width() - 20);
    QCOMPARE(f.form->CheckBox2->x(), 800 - f.form->CheckBox2->width() - 20);
    QCOMPARE(f.form->SpinButton1->x(), f.form->CheckBox2->x() - 25);
    // What stays as designed.
    QCOMPARE(f.form->Panel1->geometry().topLeft(), QPoint(2, 0));
    QCOMPARE(f.form->Panel1->height(), 37);
    QCOMPARE(f.form->CheckBox1->y(), 4);
    QCOMPARE(f.form->CheckBox2->y(), 18);
    QCOMPARE(f.form->SpinButton1->geometry(), QRect(f.form->SpinButton1->x(), 6, 17, 27));
    QCOMPARE(f.form->ExplorerButton9->geometry(), QRect(242, 4, 31, 31));
}

void TestWindow::formDescription()
{
    FormFixture f;
    const QStringList fileMenu = {"&New",       "&Open",  "Save &As", "&Save", "&Close",
                                  "C&lose All", "&Print", "&Quit",    "-",     "old1",
                                  "old2",       "old3",   "old4"};
    QStringList captions;
    for (QAction *action : f.form->File1->actions())
        captions.append(static_cast<TMenuItem *>(action)->Caption());
    QCOMPARE(captions, fileMenu);
    QCOMPARE(f.form->File1->actions().indexOf(f.form->old11), 9);
    QVERIFY(f.form->N2->isSeparator());
    for (TMenuItem *hidden :
         {f.form->N2, f.form->old11, f.form->old21, f.form->old31, f.form->old41})
        QVERIFY(!hidden->isVisible());

    QStringList bar;
    for (QAction *action : f.form->menuBar()->actions())
        bar.append(action->text());
    QCOMPARE(bar, QStringList({"&File", "&Edit", "&Help"}));

    QStringList popup;
    for (QAction *action : f.form->PopupMenu1->actions())
        popup.append(static_cast<TMenuItem *>(action)->Caption());
    QCOMPARE(popup, QStringList({"Cut", "Copy", "Paste", "Find", "Replace", "-", "New", "Open",
                                 "Save", "Save As", "Save All", "Close", "Close All", "Print"}));

    // Toolbar order from left to right and hints.
    const QList<TExplorerButton *> buttons = {
        f.form->ExplorerButton1, f.form->ExplorerButton2, f.form->ExplorerButton3,
        f.form->ExplorerButton4, f.form->ExplorerButton7, f.form->ExplorerButton5,
        f.form->ExplorerButton6, f.form->ExplorerButton8, f.form->ExplorerButton9};
    const QStringList hints = {"New Document",     "Load File",         "Save File As",
                               "Save Current Doc", "Save All Docs",     "Close Current Doc",
                               "Close All Docs",   "Print Current Doc", "Show Help"};
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->geometry(), QRect(2 + 30 * i, 4, 31, 31));
        QCOMPARE(buttons[i]->toolTip(), hints[i]);
        QCOMPARE(buttons[i]->accessibleName(), hints[i]);
    }
    // What assistive technology reads: a check box is named by its caption
    // and described by its hint, the spin button's arrows by what they do.
    const auto accessible = [](QWidget *widget, QAccessible::Text text) {
        return QAccessible::queryAccessibleInterface(widget)->text(text);
    };
    QCOMPARE(accessible(f.form->CheckBox1, QAccessible::Name), QStringLiteral("Wordwrap"));
    QCOMPARE(accessible(f.form->CheckBox1, QAccessible::Description),
             QStringLiteral("Toggle wordwrap"));
    QCOMPARE(accessible(f.form->CheckBox2, QAccessible::Name), QStringLiteral("Printdialog"));
    QCOMPARE(accessible(f.form->CheckBox2, QAccessible::Description),
             QStringLiteral("Enable/Disable Print Dialog"));
    QCOMPARE(accessible(f.form->SpinButton1, QAccessible::Name), QStringLiteral("Font Size"));
    QCOMPARE(accessible(f.form->SpinButton1->UpButton(), QAccessible::Name),
             QStringLiteral("Increase font size"));
    QCOMPARE(accessible(f.form->SpinButton1->DownButton(), QAccessible::Name),
             QStringLiteral("Decrease font size"));
    QCOMPARE(f.form->CheckBox1->text(), QStringLiteral("Wordwrap"));
    QCOMPARE(f.form->CheckBox2->text(), QStringLiteral("Printdialog"));
    QVERIFY(!f.form->CheckBox1->Checked());
    QVERIFY(!f.form->CheckBox2->Checked());
    QCOMPARE(f.form->CheckBox1->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(f.form->SpinButton1->toolTip(), QStringLiteral("Font Size"));
    QCOMPARE(f.form->SpinButton1->UpButton()->autoRepeatDelay(), 400);
    QCOMPARE(f.form->SpinButton1->UpButton()->autoRepeatInterval(), 100);
    QVERIFY(f.form->SpinButton1->DownButton()->autoRepeat());
    QCOMPARE(f.form->Label1->text(), QStringLiteral("TOVik " TOVIK_VERSION));
    QVERIFY(f.form->Label1->font().bold());
    QCOMPARE(f.form->Label1->font().pixelSize(), 32);
}

void TestWindow::splashUntilFirstDocument()
{
    FormFixture f;
    QVERIFY(f.form->Label1->isVisible());
    QVERIFY(f.form->PageControl1->isHidden());
    f.New();
    QVERIFY(f.form->PageControl1->isVisible());
    QVERIFY(f.form->PageControl1->geometry().contains(f.form->Label1->geometry()));
    QCOMPARE(f.form->centralWidget()->childAt(f.form->Label1->geometry().center())->window(),
             f.form.get());
    QVERIFY(f.form->centralWidget()->childAt(f.form->Label1->geometry().center()) !=
            f.form->Label1);
}

void TestWindow::buttonsEnabledOnlyUnderPointer()
{
    FormFixture f;
    TExplorerButton *save = f.form->ExplorerButton4;
    for (TExplorerButton *button : f.form->Panel1->findChildren<TExplorerButton *>())
        QVERIFY(!button->isEnabled());
    QTest::mouseMove(save, save->rect().center());
    QTRY_VERIFY(save->isEnabled());
    QVERIFY(!f.form->ExplorerButton5->isEnabled());
    QTest::mouseMove(f.form->ExplorerButton5,
                     f.form->ExplorerButton5->rect().center() + QPoint(5, 0));
    QTRY_VERIFY(f.form->ExplorerButton5->isEnabled());
    QVERIFY(!save->isEnabled());

    // The hovered New button creates a document when clicked.
    QTest::mouseMove(f.form->ExplorerButton1, f.form->ExplorerButton1->rect().center());
    QTRY_VERIFY(f.form->ExplorerButton1->isEnabled());
    QTest::mouseClick(f.form->ExplorerButton1, Qt::LeftButton);
    QCOMPARE(f.DocCount(), 1);
}

void TestWindow::disabledButtonNeverEnables()
{
    FormFixture f;
    TExplorerButton *button = f.form->ExplorerButton2;
    button->SetDisable(true);
    QTest::mouseMove(button, button->rect().center());
    // The pointer has entered it: its enter event has run.
    QTRY_VERIFY(button->underMouse());
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(f.ui.FileDialogs.isEmpty());
}

// Each entry runs its command: the pop-up's "Save" runs Save As and its
// "Save As" runs Save; "Save All" and the "Save All Docs" button close all.
enum class Command
{
    New,
    Open,
    SaveAs,
    Save,
    Close,
    CloseAll,
    Undo,
    Cut,
    Copy,
    Paste
};
Q_DECLARE_METATYPE(Command)

void TestWindow::entriesRunTheirCommands_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Command>("command");
    const std::pair<const char *, Command> rows[] = {
        {"New1", Command::New},
        {"New2", Command::New},
        {"ExplorerButton1", Command::New},
        {"Open1", Command::Open},
        {"Open2", Command::Open},
        {"ExplorerButton2", Command::Open},
        {"SaveAs1", Command::SaveAs},
        {"Save2", Command::SaveAs},
        {"ExplorerButton3", Command::SaveAs},
        {"Save1", Command::Save},
        {"SaveAs2", Command::Save},
        {"ExplorerButton4", Command::Save},
        {"Close1", Command::Close},
        {"Close2", Command::Close},
        {"ExplorerButton5", Command::Close},
        {"CloseAll1", Command::CloseAll},
        {"CloseAll2", Command::CloseAll},
        {"ExplorerButton6", Command::CloseAll},
        {"ExplorerButton7", Command::CloseAll},
        {"SaveAll1", Command::CloseAll},
        {"Undo1", Command::Undo},
        {"Cut1", Command::Cut},
        {"Cut2", Command::Cut},
        {"Copy1", Command::Copy},
        {"Copy2", Command::Copy},
        {"Paste1", Command::Paste},
        {"Paste2", Command::Paste},
    };
    for (const auto &[entry, command] : rows)
        QTest::newRow(entry) << QString::fromLatin1(entry) << command;
}

void TestWindow::entriesRunTheirCommands()
{
    QFETCH(QString, entry);
    QFETCH(Command, command);
    FormFixture f;
    // Two documents: a new one, then a file with an unsaved edit, active.
    f.New();
    const QString path = f.File(QStringLiteral("a.txt"), "abc");
    f.Open(path);
    f.Editor(1)->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    QTest::keyClicks(f.Editor(1), QStringLiteral("xyz"));
    f.Editor(1)->SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, 1L);
    const int dialogsBefore = int(f.ui.FileDialogs.size());

    switch (command) {
    case Command::Open:
        f.ui.CancelFileDialog();
        break;
    case Command::SaveAs:
        f.ui.ChooseFile(f.Path(QStringLiteral("b.txt")), 2);
        break;
    case Command::Close:
    case Command::CloseAll:
        f.ui.Answer(mrNo);
        break;
    default:
        break;
    }
    if (auto *action = f.form->findChild<TMenuItem *>(entry)) {
        action->trigger();
    } else {
        auto *button = f.form->findChild<TExplorerButton *>(entry);
        QVERIFY(button);
        QTest::mouseMove(button, button->rect().center());
        QTRY_VERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    switch (command) {
    case Command::New:
        QCOMPARE(f.DocCount(), 3);
        break;
    case Command::Open:
        QCOMPARE(f.ui.FileDialogs.size(), dialogsBefore + 1);
        QCOMPARE(f.ui.FileDialogs.last().DialogKind, TFileDialogRequest::Open);
        break;
    case Command::SaveAs:
        QCOMPARE(f.ui.FileDialogs.size(), dialogsBefore + 1);
        QCOMPARE(f.ui.FileDialogs.last().DialogKind, TFileDialogRequest::Save);
        QVERIFY(QFile::exists(f.Path(QStringLiteral("b.txt"))));
        break;
    case Command::Save:
        QCOMPARE(f.ui.FileDialogs.size(), dialogsBefore);
        QCOMPARE(onDisk, QByteArray("abcxyz"));
        QCOMPARE(f.Changed(1), quint8(0));
        break;
    case Command::Close:
        QCOMPARE(f.DocCount(), 1);
        QCOMPARE(f.Sheet(0)->Caption(), QStringLiteral("Untitled"));
        break;
    case Command::CloseAll:
        QCOMPARE(f.DocCount(), 0);
        QVERIFY(f.form->PageControl1->isHidden());
        QCOMPARE(f.ui.Texts(), QStringList{QStringLiteral("Save a.txt")});
        break;
    case Command::Undo:
        QCOMPARE(f.Editor(1)->Bytes(), QByteArray("abc"));
        break;
    case Command::Cut:
        QCOMPARE(f.Editor(1)->Bytes(), QByteArray("bcxyz"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a"));
        break;
    case Command::Copy:
        QCOMPARE(f.Editor(1)->Bytes(), QByteArray("abcxyz"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a"));
        break;
    case Command::Paste:
        QCOMPARE(f.Editor(1)->Bytes(), QByteArray("clipbcxyz"));
        break;
    }
    QVERIFY(f.ui.ScriptUsedUp());
}

void TestWindow::popupMenuOnlyInEditors()
{
    FormFixture f;
    f.New();
    auto rightClick = [](QWidget *target) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &event);
    };
    for (QWidget *elsewhere :
         {static_cast<QWidget *>(f.form->Panel1), static_cast<QWidget *>(f.form->PageControl1),
          static_cast<QWidget *>(f.form->Label2)}) {
        rightClick(elsewhere);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
    }
    rightClick(f.Editor(0)->viewport());
    QTRY_COMPARE(QApplication::activePopupWidget(), f.form->PopupMenu1);
    f.form->PopupMenu1->hide();
}

// A separator row shows its line and nothing in the text's colour: no "-".
void TestWindow::separatorsArePlainLines()
{
    FormFixture f;
    f.OpenByPath(f.File(QStringLiteral("a.txt")));
    QVERIFY(f.form->N2->isVisible());
    for (const auto &[menu, separator] :
         {std::pair{f.form->File1, f.form->N2}, std::pair{f.form->PopupMenu1, f.form->N1}}) {
        QVERIFY(separator->isSeparator());
        menu->popup(f.form->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(menu->isVisible());
        const QImage image = menu->grab(menu->actionGeometry(separator)).toImage();
        const QColor text = menu->palette().color(QPalette::Text);
        int textPixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                textPixels += qAbs(pixel.lightness() - text.lightness()) < 40;
            }
        }
        QCOMPARE(textPixels, 0);
        menu->hide();
    }
}

// Shows one of the interaction's dialogs, which the test closes.
using DialogShown = std::function<void(TQtInteraction &ui)>;
Q_DECLARE_METATYPE(DialogShown)

void TestWindow::dialogsGiveTheKeyboardBack_data()
{
    QTest::addColumn<DialogShown>("show");
    QTest::newRow("message box") << DialogShown([](TQtInteraction &ui) {
        ui.ShowMessageBox({QStringLiteral("Tovik"), QStringLiteral("text"), mtInformation, {mbOK}});
    });
    QTest::newRow("file dialog") << DialogShown(
        [](TQtInteraction &ui) { QVERIFY(!ui.ExecuteFileDialog(TFileDialogRequest())); });
    QTest::newRow("print dialog") << DialogShown([](TQtInteraction &ui) {
        QPrinter printer;
        QVERIFY(!ui.ExecutePrintDialog(printer));
    });
}

namespace {

// A window with one text field, shown active with the keyboard in the field:
// what a box opens over.
struct FieldWindow
{
    FieldWindow() : Field(new QLineEdit(&Window)) { (new QVBoxLayout(&Window))->addWidget(Field); }
    bool Show()
    {
        Window.show();
        Window.activateWindow();
        if (!QTest::qWaitForWindowActive(&Window))
            return false;
        Field->setFocus();
        return true;
    }
    QWidget Window;
    QLineEdit *Field;
};

} // namespace

// Once a dialog over the window has closed, the window is the active one
// again, with the keyboard on the control that had it: with no window
// manager to do so, its menus' keys and shortcuts would otherwise do nothing
// until it is clicked.
void TestWindow::dialogsGiveTheKeyboardBack()
{
    QFETCH(DialogShown, show);
    FieldWindow shown;
    QVERIFY(shown.Show());
    QWidget &window = shown.Window;
    QLineEdit *field = shown.Field;
    TQtInteraction ui;
    ui.SetWindow(&window);
    bool closed = false;
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget())
            closed = modal->close();
    });
    show(ui);
    QVERIFY(closed);
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QApplication::focusWidget(), field);
}

void TestWindow::messageBoxesShowPlainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("live"); // the text comes while the box is open
    QTest::newRow("a tag") << "<b>x.txt was changed by another program." << false;
    QTest::newRow("an entity") << "Save a&lt;b.txt" << false;
    QTest::newRow("a tag, in a text that changes while the box is open")
        << "File <i>m.txt not found." << true;
}

// A box shows its text as it stands, whatever markup a file name holds.
void TestWindow::messageBoxesShowPlainText()
{
    QFETCH(QString, text);
    QFETCH(bool, live);
    TBoxText liveText;
    liveText.SetText(QStringLiteral("first"));
    TMessageBox box{QStringLiteral("Tovik"), live ? QString() : text, mtInformation, {mbOK}};
    if (live)
        box.LiveText = &liveText;
    QString shown;
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (live)
            liveText.SetText(text);
        // The characters the label lays out, read back as a selection of
        // all of them.
        if (auto *label = modal->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            for (int length = int(text.size()); length > 0 && !label->hasSelectedText(); --length)
                label->setSelection(0, length);
            shown = label->selectedText();
        }
        modal->close();
    });
    TQtInteraction ui;
    ui.ShowMessageBox(box);
    QCOMPARE(shown, text);
}

void TestWindow::escapeGivesTheBoxsEscapeAnswer_data()
{
    QTest::addColumn<QList<TMsgDlgBtn>>("buttons");
    QTest::addColumn<int>("escape");
    QTest::addColumn<bool>("closed"); // closed, or Escape pressed
    QTest::newRow("Escape, the No button") << QList<TMsgDlgBtn>{mbYes, mbNo} << int(mbNo) << false;
    QTest::newRow("closed, the Cancel button")
        << QList<TMsgDlgBtn>{mbYes, mbNo, mbCancel} << int(mbCancel) << true;
    QTest::newRow("Escape, no button of the box")
        << QList<TMsgDlgBtn>{mbYes, mbNo} << int(mbCancel) << false;
    QTest::newRow("closed, no button of the box")
        << QList<TMsgDlgBtn>{mbYes, mbNo} << int(mbCancel) << true;
}

// Escape and closing a box answer with its Escape answer, also when that is
// none of its buttons: then no button takes them.
void TestWindow::escapeGivesTheBoxsEscapeAnswer()
{
    QFETCH(QList<TMsgDlgBtn>, buttons);
    QFETCH(int, escape);
    QFETCH(bool, closed);
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        if (closed)
            box->close();
        else
            QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
        // A box that stays open is ended by its Yes button.
        QTimer::singleShot(0, box, [box, &stayedOpen] {
            stayedOpen = box->isVisible();
            if (stayedOpen)
                box->button(QMessageBox::Yes)->click();
        });
    });
    TQtInteraction ui;
    const TModalResult result =
        ui.ShowMessageBox({QStringLiteral("Information"), QStringLiteral("Recover?"), mtInformation,
                           buttons, mbYes, TMsgDlgBtn(escape)});
    QVERIFY(!stayedOpen);
    QCOMPARE(int(result), int(ModalResultOf(TMsgDlgBtn(escape))));
}

// Going from one menu to another with the Alt keys and leaving the menus
// with Escape puts the keyboard back where it was.
void TestWindow::menuKeysGiveTheKeyboardBack()
{
    FormFixture f;
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.New();
    QCOMPARE(QApplication::focusWidget(), f.Editor(0));
    QWindow *window = f.form->windowHandle();
    QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTest::keyClick(window, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), f.Editor(0));
    QTest::keyClick(window, Qt::Key_A);
    QCOMPARE(f.Editor(0)->Bytes(), QByteArray("a"));
}

namespace {

// Whether a key has answered the box: a button a key answered with is down
// until its click comes.
bool answered(const QWidget *box)
{
    const QList<QAbstractButton *> buttons = box->findChildren<QAbstractButton *>();
    return !box->isVisible() ||
           std::any_of(buttons.begin(), buttons.end(), [](auto *b) { return b->isDown(); });
}

} // namespace

// A box that comes up unasked opens only once no key has come for a second:
// the keys typed until then reach the field as usual, and nothing else that
// the window would take starts meanwhile (a shortcut, a click). The clock is
// the test's; each step waits until the box has looked at it.
void TestWindow::unaskedBoxWaitsForAPause()
{
    FieldWindow shown;
    auto *button = new QPushButton(QStringLiteral("Go"), &shown.Window);
    button->setFocusPolicy(Qt::NoFocus);
    shown.Window.layout()->addWidget(button);
    QAction shortcut(&shown.Window);
    shortcut.setShortcut(Qt::CTRL | Qt::Key_K);
    shown.Window.addAction(&shortcut);
    int commands = 0;
    connect(button, &QPushButton::clicked, [&] { ++commands; });
    connect(&shortcut, &QAction::triggered, [&] { ++commands; });
    QVERIFY(shown.Show());
    QWindow *window = shown.Window.windowHandle();
    qint64 now = 0;
    int looks = 0;
    TQtInteraction ui([&] {
        ++looks;
        return now;
    });
    ui.SetWindow(&shown.Window);
    const auto command = [&] {
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // Both start their command while no box waits.
    command();
    QCOMPARE(commands, 2);
    QTest::keyClick(window, Qt::Key_X);
    // Each step types at the time the step before left, then moves it on.
    std::deque<std::function<void()>> steps{[&] { now = 400; },
                                            [&] {
                                                QTest::keyClick(window, Qt::Key_A);
                                                now = 1300;
                                            },
                                            [&] {
                                                QTest::keyClick(window, Qt::Key_B);
                                                command();
                                                now = 2299;
                                            },
                                            [&] { now = 2300; }};
    qint64 openedAt = -1;
    int looked = looks;
    QTimer driver;
    connect(&driver, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            openedAt = now;
            driver.stop();
            QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
            return;
        }
        if (looks == looked || steps.empty())
            return;
        steps.front()();
        steps.pop_front();
        looked = looks;
    });
    driver.start(5);
    TMessageBox box{
        QStringLiteral("Tovik"), QStringLiteral("File b.txt not found."), mtInformation, {mbOK}};
    box.GuardsTyping = true;
    ui.ShowMessageBox(box);
    QCOMPARE(openedAt, qint64(2300));
    QCOMPARE(shown.Field->text(), QStringLiteral("xab"));
    QCOMPARE(commands, 2);
}

// A key with its modifiers.
struct BoxKey
{
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
};
Q_DECLARE_METATYPE(QList<BoxKey>)

void TestWindow::plainLettersAnswerNoBox_data()
{
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QList<BoxKey>>("keys");
    QTest::addColumn<int>("answer");
    QTest::newRow("Y, then Enter: the default")
        << int(mbNo) << QList<BoxKey>{{Qt::Key_Y}, {Qt::Key_Return}} << int(mrNo);
    QTest::newRow("N, then Space on the focused button")
        << int(mbYes) << QList<BoxKey>{{Qt::Key_N}, {Qt::Key_Space}} << int(mrYes);
    QTest::newRow("Y, then Alt+Y")
        << int(mbNo) << QList<BoxKey>{{Qt::Key_Y}, {Qt::Key_Y, Qt::AltModifier}} << int(mrYes);
    QTest::newRow("N, then Alt+N")
        << int(mbYes) << QList<BoxKey>{{Qt::Key_N}, {Qt::Key_N, Qt::AltModifier}} << int(mrNo);
    QTest::newRow("Y, then Escape")
        << int(mbYes) << QList<BoxKey>{{Qt::Key_Y}, {Qt::Key_Escape}} << int(mrNo);
}

// A plain letter answers no box, as the letter of a button's mnemonic would
// in Qt's box: a key of typing that goes on as a box appears could throw
// text away. Alt with the letter, Enter, Space on the focused button and
// Escape answer; only the last key does.
void TestWindow::plainLettersAnswerNoBox()
{
    QFETCH(int, defaultButton);
    QFETCH(QList<BoxKey>, keys);
    QFETCH(int, answer);
    qsizetype sent = 0;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        for (const BoxKey &key : keys) {
            if (answered(box))
                break;
            ++sent;
            QTest::keyClick(box->windowHandle(), key.Key, key.Modifiers);
        }
    });
    TQtInteraction ui;
    const TModalResult result = ui.ShowMessageBox({QStringLiteral("Information"),
                                                   QStringLiteral("Reload?"),
                                                   mtInformation,
                                                   {mbYes, mbNo},
                                                   TMsgDlgBtn(defaultButton),
                                                   mbNo});
    QCOMPARE(sent, keys.size());
    QCOMPARE(int(result), answer);
}

void TestWindow::charactersTypedIntoAnUnaskedBoxAreKept_data()
{
    QTest::addColumn<bool>("unasked");
    QTest::newRow("a box that came unasked") << true;
    QTest::newRow("a box of the user's own command") << false;
}

// Typing that goes on after a pause, into a box that came unasked and that
// the user has not seen yet: the characters answer nothing, and once the
// box is answered they reach the field the typing went to, in order. A box
// of the user's own command takes them as answering nothing.
void TestWindow::charactersTypedIntoAnUnaskedBoxAreKept()
{
    QFETCH(bool, unasked);
    QWidget window;
    auto *field = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTimer typing;
    connect(&typing, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        typing.stop();
        for (const char c : {'d', ',', 'e', 'Y'})
            QTest::keyClick(box->windowHandle(), c);
        QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
    });
    typing.start(10);
    TQtInteraction ui;
    TMessageBox box{QStringLiteral("Information"),
                    QStringLiteral("File x.txt not found."),
                    mtCustom,
                    {mbOK},
                    mbOK,
                    mbOK};
    box.GuardsTyping = unasked;
    QCOMPARE(int(ui.ShowMessageBox(box)), int(mrOk));
    QCoreApplication::processEvents();
    QCOMPARE(field->text(), unasked ? QStringLiteral("d,eY") : QString());
}

namespace {

// A real copy of the program started on the file at `path`, which holds
// "file\n": its main window.
QString startOnAFile(const XServer &x, RealCopy &copy, const QString &path)
{
    WriteFile(path, "file\n");
    return copy.Start(x, QStringLiteral(TOVIK_BINARY), {path});
}

// The text of the copy's one recovery file; empty while there is none.
QByteArray keptForRecovery(const RealCopy &copy)
{
    const QStringList names = QDir(copy.recovery).entryList({QStringLiteral("*.recovery")});
    if (names.size() != 1)
        return QByteArray();
    const std::optional<TRecoveryRecord> record =
        DecodeRecovery(ReadFile(copy.recovery + '/' + names.first()));
    return record ? record->Text : QByteArray();
}

} // namespace

// On X, the keys typed between the moment a box is shown and the moment
// the window manager gives it the keyboard still go to the main window,
// which the box blocks. Such keys (sent to the main window while the
// keyboard is nowhere in the program) reach the document once the box has
// closed, in the order typed, and none of them answers the box (an
// unasked one: a hand-off's file not found); a key after a pause does.
void TestWindow::keysForTheWindowABoxBlocksAreKept()
{
    const XServer x;
    if (x.Display().isEmpty())
        QSKIP("needs Xvfb and xdotool (scripts/install-deps.sh installs them)");
    RealCopy copy;
    const QString path = copy.dir.filePath(QStringLiteral("a.txt"));
    const QString window = startOnAFile(x, copy, path);
    QVERIFY(!window.isEmpty());
    QVERIFY(x.Type(window, QStringLiteral("ab")));
    // The typing has paused when the hand-off comes: the box opens at once.
    QTest::qWait(2 * TTypingGuard::PauseMs);
    QProcess second;
    second.setProcessEnvironment(copy.process.processEnvironment());
    second.start(QStringLiteral(TOVIK_BINARY), {copy.dir.filePath(QStringLiteral("gone.txt"))});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    const QString box = x.Window(QStringLiteral("Information"));
    QVERIFY(!box.isEmpty());
    const std::optional<QByteArray> root = x.Tool({"search", "--maxdepth", "0", ""});
    QVERIFY(root);
    QVERIFY(x.Tool({"windowfocus", "--sync", QString::fromLatin1(root->trimmed())}));
    for (const char *key : {"c", "d", "space", "e"})
        QVERIFY(x.Tool({"key", "--window", window, key}));
    QVERIFY(x.Tool({"windowfocus", "--sync", box}));
    QTest::qWait(2 * TTypingGuard::PauseMs);
    // Typing goes on into the box, which the user has not seen: its
    // characters come after the held keys, once the box is answered.
    for (const char *key : {"f", "comma", "g"})
        QVERIFY(x.Tool({"key", key}));
    QVERIFY(x.Tool({"key", "Escape"}));
    QTRY_COMPARE_WITH_TIMEOUT(keptForRecovery(copy), QByteArray("abcd ef,gfile\n"), 20000);
}

// Typing in bursts, with the pauses of a person thinking, while another
// program changes the open file twice: the notice in the page never takes
// the keyboard, so every key reaches the document in order, Enter, Space
// and Escape included, and no box opens.
void TestWindow::typingGoesOnThroughANotice()
{
    const XServer x;
    if (x.Display().isEmpty())
        QSKIP("needs Xvfb and xdotool (scripts/install-deps.sh installs them)");
    RealCopy copy;
    const QString path = copy.dir.filePath(QStringLiteral("a.txt"));
    const QString window = startOnAFile(x, copy, path);
    QVERIFY(!window.isEmpty());
    QVERIFY(x.Type(window, QStringLiteral("the quick brown fox ")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append) && file.write("theirs\n") == 7 && file.flush());
    QTest::qWait(800);
    QVERIFY(x.Tool({"type", "--delay", "30", "yes you may "}));
    QVERIFY(x.Tool({"key", "Escape", "Return", "space"}));
    QVERIFY(file.write("more\n") == 5 && file.flush());
    QTest::qWait(1200);
    QVERIFY(x.Tool({"type", "--delay", "30", "nothing was lost"}));
    QVERIFY(!x.Tool({"search", "--name", "^Information$"}));
    QTRY_COMPARE_WITH_TIMEOUT(
        keptForRecovery(copy),
        QByteArray("the quick brown fox yes you may \n nothing was lostfile\n"), 20000);
}

// At rest, each button's picture is drawn in the palette's disabled-text
// colour, so under a dark palette no button looks brighter than the others;
// a palette that changes while the program runs redraws them.
void TestWindow::restingPicturesFollowThePalette()
{
    FormFixture f;
    const QList<TExplorerButton *> buttons = f.form->Panel1->findChildren<TExplorerButton *>();
    QCOMPARE(buttons.size(), 9);
    // The pointer has left every button (the one it may rest on).
    for (TExplorerButton *button : buttons) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
    }
    for (const QColor &resting : {QColor(0x80, 0x80, 0x80), QColor(20, 140, 60)}) {
        QPalette palette = f.form->palette();
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, resting);
        f.form->setPalette(palette);
        for (TExplorerButton *button : buttons) {
            QVERIFY(!button->isEnabled());
            const QImage picture = button->icon().pixmap(QSize(32, 32), QIcon::Disabled).toImage();
            int shown = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    // Faint pixels lose their colour's precision to the alpha.
                    const QColor c = picture.pixelColor(x, y);
                    if (c.alpha() < 128)
                        continue;
                    ++shown;
                    QVERIFY(std::abs(c.red() - resting.red()) <= 2);
                    QVERIFY(std::abs(c.green() - resting.green()) <= 2);
                    QVERIFY(std::abs(c.blue() - resting.blue()) <= 2);
                }
            }
            QVERIFY2(shown > 20, qPrintable(button->objectName()));
            // The resting button as drawn: the toolbar's face with the picture
            // in that colour over it, every pixel a mix of the two.
            const QImage drawn = button->grab().toImage();
            const QColor face = drawn.pixelColor(drawn.width() / 2, 1);
            const std::array<int, 3> towards = {resting.red() - face.red(),
                                                resting.green() - face.green(),
                                                resting.blue() - face.blue()};
            const double length =
                std::inner_product(towards.begin(), towards.end(), towards.begin(), 0.0);
            int strong = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    const std::array<int, 3> away = {c.red() - face.red(), c.green() - face.green(),
                                                     c.blue() - face.blue()};
                    const double share =
                        std::inner_product(away.begin(), away.end(), towards.begin(), 0.0) / length;
                    for (int k = 0; k < 3; ++k)
                        QVERIFY2(std::abs(away[k] - share * towards[k]) <= 4,
                                 qPrintable(QStringLiteral("%1 at %2,%3: %4")
                                                .arg(button->objectName())
                                                .arg(x)
                                                .arg(y)
                                                .arg(c.name())));
                    strong += share >= 0.3;
                }
            }
            QVERIFY2(strong >= 10, qPrintable(button->objectName()));
        }
    }
}

Q_DECLARE_METATYPE(TMessageBox)

// A box is wide enough for its caption beside the buttons of a title bar,
// however short its text.
void TestWindow::boxesShowTheirCaption_data()
{
    QTest::addColumn<TMessageBox>("box");
    QTest::newRow("Max 20 Docs") << TMessageBox{
        QStringLiteral("Tovik"), QStringLiteral("Max 20 Docs"), mtCustom, {mbOK}};
    QTest::newRow("a long caption")
        << TMessageBox{QStringLiteral("A caption much longer than the text of the box"),
                       QStringLiteral("Text"),
                       mtInformation,
                       {mbYes, mbNo}};
}

void TestWindow::boxesShowTheirCaption()
{
    QFETCH(TMessageBox, box);
    TQtInteraction ui;
    int width = 0;
    int needed = 0;
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            QFont title = modal->font();
            title.setBold(true);
            const QFontMetrics metrics(title);
            width = modal->width();
            needed = metrics.horizontalAdvance(box.Caption) + 8 * metrics.height();
            modal->close();
        }
    });
    ui.ShowMessageBox(box);
    QVERIFY(needed > 0);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

TOVIK_TEST_MAIN(TestWindow)
#include "tst_window.moc"
