// TRichEdit as a plain text control: the keys it has, no zoom, and the
// colours of the current palette.
#include "editor/RichEdit.h"

#include <Qsci/qscicommandset.h>

#include <QKeyEvent>
#include <QPalette>
#include <QWheelEvent>

namespace {

constexpr int keyOf(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyCombination(modifiers, key).toCombined();
}

} // namespace

// The keys of a plain text control: caret movement and selection, select
// all, the clipboard, undo and redo, word deletion, overwrite, and typing.
// The control's other commands (duplicating, cutting, swapping lines, case
// changes, rectangular selection, zoom and more) have no key.
void TRichEdit::setupKeys()
{
    using C = QsciCommand;
    constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Binding
    {
        C::Command command;
        int key;
        int alternate = 0;
    };
    static const Binding bindings[] = {
        {C::CharLeft, keyOf(Qt::Key_Left)},
        {C::CharLeftExtend, keyOf(Qt::Key_Left, shift)},
        {C::CharRight, keyOf(Qt::Key_Right)},
        {C::CharRightExtend, keyOf(Qt::Key_Right, shift)},
        {C::WordLeft, keyOf(Qt::Key_Left, ctrl)},
        {C::WordLeftExtend, keyOf(Qt::Key_Left, ctrl | shift)},
        {C::WordRight, keyOf(Qt::Key_Right, ctrl)},
        {C::WordRightExtend, keyOf(Qt::Key_Right, ctrl | shift)},
        {C::LineUp, keyOf(Qt::Key_Up)},
        {C::LineUpExtend, keyOf(Qt::Key_Up, shift)},
        {C::LineScrollUp, keyOf(Qt::Key_Up, ctrl)},
        {C::LineDown, keyOf(Qt::Key_Down)},
        {C::LineDownExtend, keyOf(Qt::Key_Down, shift)},
        {C::LineScrollDown, keyOf(Qt::Key_Down, ctrl)},
        {C::VCHome, keyOf(Qt::Key_Home)},
        {C::VCHomeExtend, keyOf(Qt::Key_Home, shift)},
        {C::DocumentStart, keyOf(Qt::Key_Home, ctrl)},
        {C::DocumentStartExtend, keyOf(Qt::Key_Home, ctrl | shift)},
        {C::LineEnd, keyOf(Qt::Key_End)},
        {C::LineEndExtend, keyOf(Qt::Key_End, shift)},
        {C::DocumentEnd, keyOf(Qt::Key_End, ctrl)},
        {C::DocumentEndExtend, keyOf(Qt::Key_End, ctrl | shift)},
        {C::PageUp, keyOf(Qt::Key_PageUp)},
        {C::PageUpExtend, keyOf(Qt::Key_PageUp, shift)},
        {C::PageDown, keyOf(Qt::Key_PageDown)},
        {C::PageDownExtend, keyOf(Qt::Key_PageDown, shift)},
        {C::SelectAll, keyOf(Qt::Key_A, ctrl)},
        {C::SelectionCut, keyOf(Qt::Key_X, ctrl), keyOf(Qt::Key_Delete, shift)},
        {C::SelectionCopy, keyOf(Qt::Key_C, ctrl), keyOf(Qt::Key_Insert, ctrl)},
        {C::Paste, keyOf(Qt::Key_V, ctrl), keyOf(Qt::Key_Insert, shift)},
        {C::Undo, keyOf(Qt::Key_Z, ctrl)},
        {C::Redo, keyOf(Qt::Key_Y, ctrl), keyOf(Qt::Key_Z, ctrl | shift)},
        {C::Delete, keyOf(Qt::Key_Delete)},
        {C::DeleteBack, keyOf(Qt::Key_Backspace), keyOf(Qt::Key_Backspace, shift)},
        {C::DeleteWordLeft, keyOf(Qt::Key_Backspace, ctrl)},
        {C::DeleteWordRight, keyOf(Qt::Key_Delete, ctrl)},
        {C::EditToggleOvertype, keyOf(Qt::Key_Insert)},
        {C::Newline, keyOf(Qt::Key_Return), keyOf(Qt::Key_Return, shift)},
    };
    QsciCommandSet *commands = standardCommands();
    commands->clearKeys();
    commands->clearAlternateKeys();
    for (const Binding &binding : bindings) {
        QsciCommand *command = commands->find(binding.command);
        command->setKey(binding.key);
        command->setAlternateKey(binding.alternate);
    }
}

void TRichEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // A tab is typed: it replaces the selection, even one over several
    // lines, which the control would indent instead.
    if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        SendScintilla(SCI_REPLACESEL, "\t");
        event->accept();
        return;
    }
    // Shift+Tab is the keyboard's way out of the text: left to the page,
    // it moves the focus back to the control before, the document's tab.
    if (event->key() == Qt::Key_Backtab ||
        (event->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    // As in Qt's own text controls, Ctrl (with or without Shift) and a key
    // that runs no command types nothing; the key goes on to the window.
    const bool control =
        modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if (control && !standardCommands()->boundTo(event->key() | int(modifiers))) {
        event->ignore();
        return;
    }
    // Alt or Super (Meta) with a key that runs no command types nothing
    // either: such keys belong to the menus and the desktop. AltGr is not
    // Alt (Qt reports it as the group switch), so what it makes is typed.
    if ((modifiers & (Qt::AltModifier | Qt::MetaModifier)) &&
        !standardCommands()->boundTo(event->key() | int(modifiers))) {
        event->ignore();
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

// Ctrl and the wheel scroll as in any scroll area: the text is not zoomed,
// it keeps the document's font size.
void TRichEdit::wheelEvent(QWheelEvent *event)
{
    QAbstractScrollArea::wheelEvent(event);
}

// The colours of a text control in the current palette: its text colour
// and its background, which Qt calls Text and Base (the window-text and
// window colours of the desktop), and the palette's selection colours.
void TRichEdit::applyColours()
{
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const QColor background = colours.color(QPalette::Base);
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, text);
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, background);
    SendScintilla(SCI_STYLECLEARALL);
    // What the control puts back after it has been disabled.
    setColor(text);
    setPaper(background);
    setSelectionForegroundColor(colours.color(QPalette::HighlightedText));
    setSelectionBackgroundColor(colours.color(QPalette::Highlight));
    setCaretForegroundColor(text);
}

void TRichEdit::changeEvent(QEvent *event)
{
    QsciScintilla::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}
