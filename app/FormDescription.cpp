// The form description: every component of the main window with its
// captions, hints, places and settings.
#include "app/TForm1.h"

#include "app/Glyphs.h"
#include "app/Version.h"
#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/controls/SpinButton.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/FindDialogs.h"
#include "services/Journal.h"
#include "widgets/ExplorerButton.h"
#include "widgets/WindowsList.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

namespace {

// Adds an entry named `name` to `menu`, owned by `owner`.
void addItem(QMenu *menu, TMenuItem *&entry, const char *name, const QString &caption,
             QObject *owner)
{
    // `entry` refers to the caller's pointer, so this line fills in the form's own member. The
    // menu only lists the entry: addAction takes no ownership, and `owner` deletes it.
    entry = new TMenuItem(QLatin1String(name), caption, owner);
    menu->addAction(entry);
}

// The height is in pixels, not points, so that text keeps its proportion to the fixed pixel
// geometry used below, whatever the screen's resolution.
QFont formFont(int pixelHeight, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace

// Builds the window in code. The component pointers have no initial value in the class, so nothing
// may read one before the create function that sets it has run.
TForm1::TForm1(TInteraction &ui, const QStringList &arguments, QWidget *parent)
    : TForm(ui, parent), CommandLine(arguments)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral(TOVIK_TITLE));
    setFont(formFont(11));
    setContextMenuPolicy(Qt::PreventContextMenu);
    setGeometry(189, 114, 541, 394);
    // Labels, toolbar and page control are children of this central widget, so their coordinates
    // count from its corner below the menu bar, not from the window's.
    setCentralWidget(new QWidget(this));

    // The order matters. createPageControl puts CheckBox1 in the tab order, so the toolbar has to
    // exist by then, and routeCommands connects the buttons, entries and dialogs made before it.
    // FormCreate comes last and finds them all in place.
    createLabels();
    createToolbar();
    createPageControl();
    createMainMenu();
    createEditorPopupMenu();
    createDialogs();
    routeCommands();

    Run([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    // FormDestroy: no more dropped files.
    setAcceptDrops(false);
    // Documents that were not closed keep their recovery files.
    if (Journal)
        Journal->KeepFiles();
    // The help window is made without a parent, so Qt does not delete it along with this one. The
    // pointer is null while none is open, and deleting null does nothing.
    delete HelpForm;
}

void TForm1::createLabels()
{
    Label1 = new QLabel(QStringLiteral("TOVik " TOVIK_VERSION), centralWidget());
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(formFont(32, true));
    Label1->setGeometry(184, 96, 165, 37);

    Label2 = new QLabel(tr("Create a new document or open a file to begin."), centralWidget());
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(160, 144, 174, 13);
}

void TForm1::createToolbar()
{
    Panel1 = new QFrame(centralWidget());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    Panel1->setBackgroundRole(QPalette::Button);
    Panel1->setGeometry(2, 0, 529, 37);

    struct ButtonDescription
    {
        // A reference to the pointer, so that the loop below sets the form's own member and not a
        // copy in the table.
        TExplorerButton *&button;
        const char *name;
        int left;
        TGlyph glyph;
        const char *hint;
    };
    // Rows follow the places on the bar, not the numbers: ExplorerButton7 stands at 122, between 4
    // at 92 and 5 at 152. The help window describes the buttons from left to right, so a button
    // moved here has to move in its captions too. QT_TR_NOOP only marks the hints for translation;
    // the loop's tr looks them up.
    const ButtonDescription buttons[] = {
        {ExplorerButton1, "ExplorerButton1", 2, TGlyph::New, QT_TR_NOOP("New Document")},
        {ExplorerButton2, "ExplorerButton2", 32, TGlyph::Open, QT_TR_NOOP("Load File")},
        {ExplorerButton3, "ExplorerButton3", 62, TGlyph::SaveAs, QT_TR_NOOP("Save File As")},
        {ExplorerButton4, "ExplorerButton4", 92, TGlyph::Save, QT_TR_NOOP("Save Current Doc")},
        {ExplorerButton7, "ExplorerButton7", 122, TGlyph::SaveAll, QT_TR_NOOP("Save All Docs")},
        {ExplorerButton5, "ExplorerButton5", 152, TGlyph::Close, QT_TR_NOOP("Close Current Doc")},
        {ExplorerButton6, "ExplorerButton6", 182, TGlyph::CloseAll, QT_TR_NOOP("Close All Docs")},
        {ExplorerButton8, "ExplorerButton8", 212, TGlyph::Print, QT_TR_NOOP("Print Current Doc")},
        {ExplorerButton9, "ExplorerButton9", 242, TGlyph::Help, QT_TR_NOOP("Show Help")},
    };
    for (const ButtonDescription &description : buttons) {
        description.button = new TExplorerButton(Panel1);
        description.button->setObjectName(QLatin1String(description.name));
        // Buttons are 31 pixels wide at a pitch of 30, so neighbours overlap by one column: the
        // first covers 2 to 32, the second starts at 32.
        description.button->setGeometry(description.left, 4, 31, 31);
        // The glyph is copied into the lambda, because `description` refers to a local table that
        // is gone by the time the window is shown and the picture is made.
        description.button->SetGlyph([glyph = description.glyph](const QPalette &palette) {
            return ToolbarGlyph(glyph, palette.color(QPalette::Disabled, QPalette::ButtonText));
        });
        SetHint(description.button, tr(description.hint));
    }

    SpinButton1 = new TSpinButton(Panel1);
    SpinButton1->setObjectName(QStringLiteral("SpinButton1"));
    SpinButton1->setGeometry(424, 6, 17, 27);
    SetHint(SpinButton1, tr("Font Size"));
    SpinButton1->UpButton()->setAccessibleName(tr("Increase font size"));
    SpinButton1->DownButton()->setAccessibleName(tr("Decrease font size"));

    CheckBox1 = new TCheckBox(tr("Wordwrap"), Panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(450, 4, 73, 13);
    SetHint(CheckBox1, tr("Toggle wordwrap"));

    CheckBox2 = new TCheckBox(tr("Printdialog"), Panel1);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setGeometry(450, 18, 73, 17);
    SetHint(CheckBox2, tr("Enable/Disable Print Dialog"));

    QWidget::setTabOrder(CheckBox1, SpinButton1);
    QWidget::setTabOrder(SpinButton1, CheckBox2);
}

// What needs fonts and pictures is done when the window is first shown (the
// toolbar buttons make their pictures then too), so that a copy that hands
// its file over and ends never loads them. The labels size themselves to
// their text, and a check box is never narrower than its caption needs (the
// desktop's font can be wider than the designed one).
void TForm1::completeForm()
{
    setWindowIcon(ProgramIcon());
    Label1->adjustSize();
    Label2->adjustSize();
    // 73 is the designed width: a box that needs 90 pixels gets 90, one that needs 60 keeps 73.
    for (TCheckBox *box : {CheckBox1, CheckBox2})
        box->resize(qMax(73, box->sizeHint().width()), box->height());
    // The sizes just set are input to the layout, so it has to run after them; otherwise labels
    // and boxes would stay placed for their old sizes.
    FormResize(this);
}

void TForm1::createPageControl()
{
    PageControl1 = new TPageControl(centralWidget());
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(2, 40, 529, 305);
    // The page control lies over both labels, being made after them in the same parent. Starting
    // hidden, it leaves them in view.
    PageControl1->hide();
    QWidget::setTabOrder(PageControl1, CheckBox1);
    // Slot i is page index i: its tab bears the mark while its flag is set.
    Changed.Show = [this](int slot, bool changed) {
        if (TTabSheet *page = PageControl1->Pages(slot))
            page->SetChangedMark(changed);
    };
}

void TForm1::createMainMenu()
{
    auto item = [this](QMenu *menu, TMenuItem *&entry, const char *name, const QString &caption) {
        addItem(menu, entry, name, caption, this);
    };
    File1 = menuBar()->addMenu(tr("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    // The recent-file entries' tips show their whole paths.
    File1->setToolTipsVisible(true);
    item(File1, New1, "New1", tr("&New"));
    item(File1, Open1, "Open1", tr("&Open"));
    item(File1, SaveAs1, "SaveAs1", tr("Save &As"));
    item(File1, Save1, "Save1", tr("&Save"));
    item(File1, Close1, "Close1", tr("&Close"));
    item(File1, CloseAll1, "CloseAll1", tr("C&lose All"));
    item(File1, Print1, "Print1", tr("&Print"));
    item(File1, Quit1, "Quit1", tr("&Quit"));
    item(File1, N2, "N2", QStringLiteral("-"));
    item(File1, old11, "old11", QStringLiteral("old1"));
    item(File1, old21, "old21", QStringLiteral("old2"));
    item(File1, old31, "old31", QStringLiteral("old3"));
    item(File1, old41, "old41", QStringLiteral("old4"));
    for (TMenuItem *hidden : {N2, old11, old21, old31, old41})
        hidden->setVisible(false);

    Edit1 = menuBar()->addMenu(tr("&Edit"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    item(Edit1, Undo1, "Undo1", tr("Undo"));
    item(Edit1, Cut1, "Cut1", tr("Cu&t"));
    item(Edit1, Copy1, "Copy1", tr("&Copy"));
    item(Edit1, Paste1, "Paste1", tr("&Paste"));
    item(Edit1, Find1, "Find1", tr("&Find"));
    item(Edit1, Replace1, "Replace1", tr("&Replace"));

    Help1 = menuBar()->addMenu(tr("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    item(Help1, Help2, "Help2", tr("&Help"));
}

void TForm1::createEditorPopupMenu()
{
    // Not attached to the window: each editor takes it as its context menu.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](TMenuItem *&entry, const char *name, const QString &caption) {
        addItem(PopupMenu1, entry, name, caption, this);
    };
    // These are objects of their own, apart from the main menu's entries, and routeCommands
    // connects each one separately. An entry added here needs a line there, or it shows but does
    // nothing.
    item(Cut2, "Cut2", tr("Cut"));
    item(Copy2, "Copy2", tr("Copy"));
    item(Paste2, "Paste2", tr("Paste"));
    item(Find2, "Find2", tr("Find"));
    item(Replace2, "Replace2", tr("Replace"));
    item(N1, "N1", QStringLiteral("-"));
    item(New2, "New2", tr("New"));
    item(Open2, "Open2", tr("Open"));
    item(Save2, "Save2", tr("Save"));
    item(SaveAs2, "SaveAs2", tr("Save As"));
    item(SaveAll1, "SaveAll1", tr("Save All"));
    item(Close2, "Close2", tr("Close"));
    item(CloseAll2, "CloseAll2", tr("Close All"));
    item(Print2, "Print2", tr("Print"));
}

void TForm1::createDialogs()
{
    OpenDialog1 = new TOpenDialog(Ui(), this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    SaveDialog1 = new TSaveDialog(Ui(), this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    PrintDialog1 = new TPrintDialog(Ui(), *Printer, this);
    PrintDialog1->setObjectName(QStringLiteral("PrintDialog1"));
    FindDialog1 = new TFindDialog(this);
    FindDialog1->setObjectName(QStringLiteral("FindDialog1"));
    ReplaceDialog1 = new TReplaceDialog(this);
    ReplaceDialog1->setObjectName(QStringLiteral("ReplaceDialog1"));
    Registry = new TWindowRegistry(this, [this] {
        return TWindowState{windowTitle(), isVisible(), isMinimized()};
    });
    Winlist = new TWindowsList(*Registry, this);
    Winlist->setObjectName(QStringLiteral("Winlist"));
    Winlist->AcceptEmptyNames = false;
}
