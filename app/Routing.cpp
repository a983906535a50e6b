// Which menu entry, toolbar button and key runs which command.
#include "app/TForm1.h"

#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/SpinButton.h"
#include "platform/dialogs/FindDialogs.h"
#include "platform/window/FileDrops.h"
#include "widgets/ExplorerButton.h"

#include <QCloseEvent>
#include <QScopedValueRollback>

void TForm1::routeCommands()
{
    using Handler = void (TForm1::*)(QObject *);
    auto onClick = [this](auto *source, auto signal, Handler handler) {
        connect(source, signal, this, [this, source, handler] {
            Run([this, source, handler] { (this->*handler)(source); });
        });
    };
    auto menu = [&](TMenuItem *entry, Handler handler) {
        onClick(entry, &QAction::triggered, handler);
    };
    auto button = [&](TExplorerButton *entry, Handler handler) {
        onClick(entry, &TExplorerButton::OnClick, handler);
    };

    menu(New1, &TForm1::New1Click);
    menu(Open1, &TForm1::Open1Click);
    menu(SaveAs1, &TForm1::SaveAs1Click);
    menu(Save1, &TForm1::Save1Click);
    menu(Close1, &TForm1::Close1Click);
    menu(CloseAll1, &TForm1::CloseAll1Click);
    menu(Print1, &TForm1::Print1Click);
    menu(Quit1, &TForm1::Quit1Click);
    for (TMenuItem *recent : {old11, old21, old31, old41})
        menu(recent, &TForm1::old11Click);
    menu(Undo1, &TForm1::Undo1Click);
    menu(Cut1, &TForm1::Cut1Click);
    menu(Copy1, &TForm1::Copy1Click);
    menu(Paste1, &TForm1::Paste1Click);
    menu(Find1, &TForm1::Find1Click);
    menu(Replace1, &TForm1::Replace1Click);
    menu(Find2, &TForm1::Find2Click);
    menu(Replace2, &TForm1::Replace2Click);
    onClick(FindDialog1, &TFindDialog::OnFind, &TForm1::FindDialog1Find);
    onClick(ReplaceDialog1, &TReplaceDialog::OnFind, &TForm1::ReplaceDialog1Find);
    onClick(ReplaceDialog1, &TReplaceDialog::OnReplace, &TForm1::ReplaceDialog1Replace);

    menu(Cut2, &TForm1::Cut2Click);
    menu(Copy2, &TForm1::Copy2Click);
    menu(Paste2, &TForm1::Paste2Click);
    menu(New2, &TForm1::New2Click);
    menu(Open2, &TForm1::Open2Click);
    menu(Save2, &TForm1::Save2Click);
    menu(SaveAs2, &TForm1::SaveAs2Click);
    menu(SaveAll1, &TForm1::SaveAll1Click);
    menu(Close2, &TForm1::Close2Click);
    menu(CloseAll2, &TForm1::CloseAll2Click);
    menu(Print2, &TForm1::Print2Click);

    button(ExplorerButton1, &TForm1::ExplorerButton1Click);
    button(ExplorerButton2, &TForm1::ExplorerButton2Click);
    button(ExplorerButton3, &TForm1::ExplorerButton3Click);
    button(ExplorerButton4, &TForm1::ExplorerButton4Click);
    button(ExplorerButton5, &TForm1::ExplorerButton5Click);
    button(ExplorerButton6, &TForm1::ExplorerButton6Click);
    button(ExplorerButton7, &TForm1::ExplorerButton7Click);
    button(ExplorerButton8, &TForm1::ExplorerButton8Click);
    button(ExplorerButton9, &TForm1::ExplorerButton9Click);
    menu(Help2, &TForm1::Help2Click);

    onClick(CheckBox1, &TCheckBox::OnClick, &TForm1::CheckBox1Click);
    onClick(CheckBox2, &TCheckBox::OnClick, &TForm1::CheckBox2Click);
    onClick(SpinButton1, &TSpinButton::OnUpClick, &TForm1::SpinButton1UpClick);
    onClick(SpinButton1, &TSpinButton::OnDownClick, &TForm1::SpinButton1DownClick);

    // Files dropped on the window from other programs.
    new TFileDrops(this,
                   [this](const QStringList &files) { Run([&] { WMDropFiles(files); }, true); });

    // KeyPreview: every key pressed in the window reaches FormKeyDown first.
    new TKeyPreview(
        this, [this](int &key, TShiftState shift) { Run([&] { FormKeyDown(this, key, shift); }); });
}

// New in the File menu, in the pop-up menu and on the toolbar share one command,
// ExplorerButton1Click. A change made here would reach the File menu's entry only; the forwarding
// handlers below work the same way.
void TForm1::New1Click(QObject *Sender)
{
    ExplorerButton1Click(Sender);
}
void TForm1::New2Click(QObject *Sender)
{
    ExplorerButton1Click(Sender);
}
void TForm1::Open1Click(QObject *Sender)
{
    ExplorerButton2Click(Sender);
}
void TForm1::Open2Click(QObject *Sender)
{
    ExplorerButton2Click(Sender);
}
void TForm1::SaveAs1Click(QObject *Sender)
{
    ExplorerButton3Click(Sender);
}
// Crossed on purpose: the pop-up menu's Save runs Save As.
void TForm1::Save2Click(QObject *Sender)
{
    ExplorerButton3Click(Sender);
}
void TForm1::Save1Click(QObject *Sender)
{
    ExplorerButton4Click(Sender);
}
// Crossed on purpose: the pop-up menu's Save As runs Save.
void TForm1::SaveAs2Click(QObject *Sender)
{
    ExplorerButton4Click(Sender);
}
void TForm1::Close1Click(QObject *Sender)
{
    ExplorerButton5Click(Sender);
}
void TForm1::Close2Click(QObject *Sender)
{
    ExplorerButton5Click(Sender);
}
void TForm1::CloseAll1Click(QObject *Sender)
{
    ExplorerButton6Click(Sender);
}
void TForm1::CloseAll2Click(QObject *Sender)
{
    ExplorerButton6Click(Sender);
}
// On purpose: Save All runs Close All, which offers each changed document
// for saving and closes every document.
void TForm1::ExplorerButton7Click(QObject *Sender)
{
    ExplorerButton6Click(Sender);
}
// Goes through the toolbar button's handler instead of straight to ExplorerButton6Click, so that a
// change to Save All there covers the pop-up menu as well.
void TForm1::SaveAll1Click(QObject *Sender)
{
    ExplorerButton7Click(Sender);
}
// The clipboard handlers need no sender: the shared command looks up the active editor itself and
// does nothing when no document is open.
void TForm1::Cut1Click(QObject *)
{
    CutToClip();
}
void TForm1::Cut2Click(QObject *)
{
    CutToClip();
}
void TForm1::Copy1Click(QObject *)
{
    CopyToClip();
}
void TForm1::Copy2Click(QObject *)
{
    CopyToClip();
}
void TForm1::Paste1Click(QObject *)
{
    PasteClip();
}
void TForm1::Paste2Click(QObject *)
{
    PasteClip();
}

// close() sends the window a close event, so Quit takes the same path as the window's own close
// button, through closeEvent, and can be refused there.
void TForm1::Quit1Click(QObject *)
{
    close();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Closing is true for as long as this function runs and gets its former value back on every
    // way out, so an abandoned close leaves no trace in it.
    const QScopedValueRollback closing(Closing, true);
    bool closed = false;
    Run([&] {
        FormClose(this);
        // Reached only when FormClose returns normally. If an exception ends it early, `closed`
        // stays false, and a false value handed to setAccepted keeps the window open.
        closed = true;
    });
    event->setAccepted(closed);
}

// Ctrl with P or F1 prints; Shift and Alt may be held as well. The key is
// left as it is, so it then reaches the focused control.
void TForm1::FormKeyDown(QObject *Sender, int &Key, TShiftState Shift)
{
    // Only the Ctrl flag is tested, so Ctrl+Shift+P, with Key 80 and both flags set, prints as
    // well, while P alone does not.
    if (Shift.testFlag(ssCtrl) && (Key == 80 || Key == 112))
        ExplorerButton8Click(Sender);
}
