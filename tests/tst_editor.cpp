// The editor control in the window: the keys of a plain text control and
// no others, no zoom, and the colours of the current palette.
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <QScopeGuard>
#include <QTest>
#include <QWheelEvent>

namespace {

// An editor's text and selection written as text: "{" where the selection
// is anchored and "|" at the caret; a bare "|" is a caret without a
// selection.
QByteArray stateOf(TRichEdit *editor)
{
    // Scintilla counts positions in bytes, so the marks go into the raw bytes and not into a
    // QString, where a character outside ASCII would shift them.
    QByteArray text = editor->Bytes();
    const long anchor = editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR);
    const long caret = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // The later mark first, so that the earlier position stays valid.
    if (anchor > caret)
        text.insert(anchor, '{');
    // For "one" with the anchor at 3 and the caret at 2, "{" has already gone in at 3, and "|" at
    // 2 now gives "on|e{". With equal positions neither test for "{" holds and the caret stands
    // alone.
    text.insert(caret, '|');
    if (anchor < caret)
        text.insert(anchor, '{');
    return text;
}

// The inverse of stateOf: takes the marks out of `state`, loads the rest and selects between them.
// The string needs a "|", and its first "{" is read as the anchor, so a starting text cannot
// contain a brace of its own.
void setState(TRichEdit *editor, QByteArray state)
{
    const qsizetype caretMark = state.indexOf('|');
    qsizetype anchorMark = state.indexOf('{');
    qsizetype caret = caretMark;
    qsizetype anchor = caretMark;
    if (anchorMark >= 0) {
        // Whichever mark comes second is one byte too far right, because the first still stands
        // before it. "{one|" has marks at 0 and 4 and gives anchor 0, caret 3; "|one{" has them at
        // 4 and 0 and gives anchor 3, caret 0.
        anchor = anchorMark < caretMark ? anchorMark : anchorMark - 1;
        caret = anchorMark < caretMark ? caretMark - 1 : caretMark;
        state.remove(anchorMark, 1);
    }
    // With "{" gone, `caret` is also the index of "|" itself, in either order of the marks.
    state.remove(caret, 1);
    editor->SetBytes(state);
    // SCI_SETSEL takes the anchor first and the caret second, which keeps the direction of the
    // selection. The casts pick the overload of SendScintilla that takes two numbers.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(anchor),
                          long(caret));
}

// Packs the key presses of one row into a QKeySequence, used here as a plain list of up to four
// presses. The array has four places and the loop does not check, so a row must not pass more.
QKeySequence keys(std::initializer_list<QKeyCombination> combinations)
{
    // Places left at zero count as no key, so count() later gives the number of presses passed in.
    int combined[4] = {};
    int i = 0;
    for (const QKeyCombination combination : combinations)
        combined[i++] = combination.toCombined();
    return QKeySequence(combined[0], combined[1], combined[2], combined[3]);
}

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Keypad = Qt::KeypadModifier;
constexpr auto Meta = Qt::MetaModifier;
// AltGr (the keyboard's third level), as Qt reports it on X11: the group
// switch, not Alt.
constexpr auto AltGr = Qt::GroupSwitchModifier;

// Base and Text differ from Window and WindowText, so an editor that took its colours from the
// wrong pair would fail the exact comparisons. setColor without a group sets the active, inactive
// and disabled colours alike, so the expected values do not depend on focus.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x24));
    palette.setColor(QPalette::Text, QColor(0xf0, 0xe8, 0xd0));
    palette.setColor(QPalette::Highlight, QColor(0x20, 0x60, 0xc0));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Button, QColor(0x38, 0x38, 0x38));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    return palette;
}

// A colour as Scintilla gives it: blue, green and red from the high byte.
QColor colourOf(long bgr)
{
    // For example 0x241c1c gives red 0x1c, green 0x1c and blue 0x24, the Base of darkPalette. The
    // masks drop whatever lies above the three bytes.
    return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
}

// How many pixels of the editor as it paints itself have exactly `colour`.
int pixelsOf(TRichEdit *editor, const QColor &colour)
{
    // grab() makes the viewport paint into a pixmap, so this counts what the paint code draws and
    // not what the style settings claim.
    const QImage image = editor->viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb();
    }
    return count;
}

// The colour of the brightest pixel the editor paints.
QColor brightestPixel(TRichEdit *editor)
{
    const QImage image = editor->viewport()->grab().toImage();
    // Black is the lowest lightness, so the first lighter pixel replaces it. The result stands for
    // the text colour only while the text is lighter than its background, as in both palettes used
    // here.
    QColor brightest = Qt::black;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() > brightest.lightness())
                brightest = image.pixelColor(x, y);
        }
    }
    return brightest;
}

// Allows 24 steps in each channel, since smoothed glyph edges may leave no pixel with the full
// text colour: 240 against 217 passes, 240 against 215 does not.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24 &&
           qAbs(a.blue() - b.blue()) <= 24;
}

} // namespace

// Qt Test runs the private slots in turn, and each test builds its own FormFixture, so no window
// carries over from one to the next. The class is defined in a .cpp file with Q_OBJECT, which is
// why the moc output has to be included at the end.
class TestEditor : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds this by its name, the test's name with "_data" added; the two must be renamed
    // together.
    void keysOfAPlainTextControl_data();
    void keysOfAPlainTextControl();
    void noZoomByWheel();
    void windowKeysStillWork();
    void coloursOfThePalette();
};

// Each row gives a state for setState, the keys to press and the state that stateOf must then
// report. The column names and types must match the QFETCH and QTEST lines of the test.
void TestEditor::keysOfAPlainTextControl_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QByteArray>("after");
    // Empty means that the clipboard is not checked. The test puts "clip" there before the keys,
    // so a row that expects "clip" after a command shows that nothing was copied over it.
    QTest::addColumn<QString>("clipboard");

    // Caret movement and selection.
    QTest::newRow("Left") << QByteArray("one|") << keys({Qt::Key_Left}) << QByteArray("on|e") << "";
    // The caret moved left and the anchor stayed at the end, hence "|" before "{".
    QTest::newRow("Shift+Left") << QByteArray("one|") << keys({Shift | Qt::Key_Left})
                                << QByteArray("on|e{") << "";
    QTest::newRow("Ctrl+Left") << QByteArray("one two|") << keys({Ctrl | Qt::Key_Left})
                               << QByteArray("one |two") << "";
    QTest::newRow("Ctrl+Shift+Right")
        << QByteArray("|one two") << keys({Ctrl | Shift | Qt::Key_Right}) << QByteArray("{one |two")
        << "";
    // Down and Up return to column 1 of the first line, so the selection made by the last key runs
    // from byte 1 to byte 6, column 1 of the second line.
    QTest::newRow("Down, Up") << QByteArray("o|ne\r\ntwo")
                              << keys({Qt::Key_Down, Qt::Key_Up, Shift | Qt::Key_Down})
                              << QByteArray("o{ne\r\nt|wo") << "";
    QTest::newRow("End, Home") << QByteArray("o|ne two")
                               << keys({Qt::Key_End, Shift | Qt::Key_Home})
                               << QByteArray("|one two{") << "";
    QTest::newRow("Ctrl+End, Ctrl+Shift+Home")
        << QByteArray("o|ne\r\ntwo") << keys({Ctrl | Qt::Key_End, Ctrl | Shift | Qt::Key_Home})
        << QByteArray("|one\r\ntwo{") << "";
    // Page Down is expected to reach the very end of this short text, not column 0 of its last
    // line: the anchor left by Shift+PgUp stands at byte 8.
    QTest::newRow("PgDn, Shift+PgUp")
        << QByteArray("|one\r\ntwo") << keys({Qt::Key_PageDown, Shift | Qt::Key_PageUp})
        << QByteArray("|one\r\ntwo{") << "";
    // The expected caret is at the start and the anchor at the end, so the result reads as a
    // backward selection.
    QTest::newRow("Ctrl+A") << QByteArray("on|e\r\ntwo") << keys({Ctrl | Qt::Key_A})
                            << QByteArray("|one\r\ntwo{") << "";

    // Editing.
    QTest::newRow("typing") << QByteArray("{one|") << keys({Qt::Key_X, Qt::Key_Y})
                            << QByteArray("xy|") << "";
    QTest::newRow("Return") << QByteArray("one|") << keys({Qt::Key_Return})
                            << QByteArray("one\r\n|") << "";
    // Scintilla by itself indents the lines of such a selection; here the selection has to give
    // way to a single tab.
    QTest::newRow("Tab replaces a selection over lines")
        << QByteArray("{one\r\ntwo|") << keys({Qt::Key_Tab}) << QByteArray("\t|") << "";
    QTest::newRow("Backspace, Delete")
        << QByteArray("on|e") << keys({Qt::Key_Backspace, Qt::Key_Delete}) << QByteArray("o|")
        << "";
    QTest::newRow("Ctrl+Backspace")
        << QByteArray("one two|") << keys({Ctrl | Qt::Key_Backspace}) << QByteArray("one |") << "";
    QTest::newRow("Ctrl+Del") << QByteArray("|one two") << keys({Ctrl | Qt::Key_Delete})
                              << QByteArray("|two") << "";
    QTest::newRow("Insert overwrites")
        << QByteArray("|one") << keys({Qt::Key_Insert, Qt::Key_X}) << QByteArray("x|ne") << "";
    QTest::newRow("Ctrl+Z") << QByteArray("one|") << keys({Qt::Key_X, Ctrl | Qt::Key_Z})
                            << QByteArray("one|") << "";
    QTest::newRow("Ctrl+Y") << QByteArray("one|")
                            << keys({Qt::Key_X, Ctrl | Qt::Key_Z, Ctrl | Qt::Key_Y})
                            << QByteArray("onex|") << "";
    QTest::newRow("Ctrl+Shift+Z") << QByteArray("one|")
                                  << keys({Qt::Key_X, Ctrl | Qt::Key_Z, Ctrl | Shift | Qt::Key_Z})
                                  << QByteArray("onex|") << "";
    QTest::newRow("Ctrl+X") << QByteArray("{one| two") << keys({Ctrl | Qt::Key_X})
                            << QByteArray("| two") << "one";
    QTest::newRow("Shift+Del") << QByteArray("{one| two") << keys({Shift | Qt::Key_Delete})
                               << QByteArray("| two") << "one";
    QTest::newRow("Ctrl+C") << QByteArray("{one| two") << keys({Ctrl | Qt::Key_C})
                            << QByteArray("{one| two") << "one";
    QTest::newRow("Ctrl+Ins") << QByteArray("{one| two") << keys({Ctrl | Qt::Key_Insert})
                              << QByteArray("{one| two") << "one";
    QTest::newRow("Ctrl+V") << QByteArray("one |") << keys({Ctrl | Qt::Key_V})
                            << QByteArray("one clip|") << "clip";
    QTest::newRow("Shift+Ins") << QByteArray("one |") << keys({Shift | Qt::Key_Insert})
                               << QByteArray("one clip|") << "clip";

    // The control's other commands do nothing.
    const QByteArray lines("one\r\nt|wo\r\nthree");
    // Scintilla binds these keys to line commands: duplicate, cut, delete, transpose and copy. The
    // caret stands in the middle line, so a line above and one below are there to be affected.
    QTest::newRow("Ctrl+D") << lines << keys({Ctrl | Qt::Key_D}) << lines << "clip";
    QTest::newRow("Ctrl+L") << lines << keys({Ctrl | Qt::Key_L}) << lines << "clip";
    QTest::newRow("Ctrl+Shift+L") << lines << keys({Ctrl | Shift | Qt::Key_L}) << lines << "clip";
    QTest::newRow("Ctrl+T") << lines << keys({Ctrl | Qt::Key_T}) << lines << "clip";
    // Copying a line leaves text and caret as they were, so in this row only the clipboard check
    // can tell that the command ran.
    QTest::newRow("Ctrl+Shift+T") << lines << keys({Ctrl | Shift | Qt::Key_T}) << lines << "clip";
    const QByteArray word("{Word|");
    // Mixed case makes both conversions visible: lower case would give "word", upper case "WORD".
    QTest::newRow("Ctrl+U") << word << keys({Ctrl | Qt::Key_U}) << word << "";
    QTest::newRow("Ctrl+Shift+U") << word << keys({Ctrl | Shift | Qt::Key_U}) << word << "";
    QTest::newRow("Ctrl+Shift+Backspace")
        << lines << keys({Ctrl | Shift | Qt::Key_Backspace}) << lines << "";
    QTest::newRow("Ctrl+Shift+Del")
        << lines << keys({Ctrl | Shift | Qt::Key_Delete}) << lines << "";
    // The typed x gives the undo that Scintilla has on this key something to take back; "one|"
    // would mean that it ran.
    QTest::newRow("Alt+Backspace")
        << QByteArray("one|") << keys({Qt::Key_X, Alt | Qt::Key_Backspace}) << QByteArray("onex|")
        << "";
    // Both lines start with a tab, so that removing an indent would show.
    QTest::newRow("Shift+Tab") << QByteArray("\t{one\r\n\ttwo|") << keys({Shift | Qt::Key_Tab})
                               << QByteArray("\t{one\r\n\ttwo|") << "";
    QTest::newRow("Alt+Shift+Down") << lines << keys({Alt | Shift | Qt::Key_Down}) << lines << "";
    QTest::newRow("Alt+End") << lines << keys({Alt | Qt::Key_End}) << lines << "";
    QTest::newRow("Ctrl+]") << lines << keys({Ctrl | Qt::Key_BracketRight}) << lines << "";
    QTest::newRow("Ctrl+/") << lines << keys({Ctrl | Qt::Key_Slash}) << lines << "";
    // Two steps in and one out: if the keys zoomed, the level would end at 1 and fail the test's
    // zoom check. An even number of opposite steps would cancel out unseen.
    QTest::newRow("Ctrl+keypad +, -")
        << lines
        << keys({Ctrl | Keypad | Qt::Key_Plus, Ctrl | Keypad | Qt::Key_Minus,
                 Ctrl | Keypad | Qt::Key_Plus})
        << lines << "";
    QTest::newRow("Ctrl+Q, Ctrl+W, Ctrl+E")
        << lines << keys({Ctrl | Qt::Key_Q, Ctrl | Qt::Key_W, Ctrl | Qt::Key_E}) << lines << "";

    // Alt or Super (Meta) with a key that no menu takes types nothing.
    const QByteArray text("one|");
    QTest::newRow("Alt+Q, Alt+X, Alt+1")
        << text << keys({Alt | Qt::Key_Q, Alt | Qt::Key_X, Alt | Qt::Key_1}) << text << "";
    QTest::newRow("Alt+Shift+Q, Ctrl+Alt+Q")
        << text << keys({Alt | Shift | Qt::Key_Q, Ctrl | Alt | Qt::Key_Q}) << text << "";
    QTest::newRow("Alt+Space, Alt+Return")
        << text << keys({Alt | Qt::Key_Space, Alt | Qt::Key_Return}) << text << "";
    QTest::newRow("Super+A, Super+1")
        << text << keys({Meta | Qt::Key_A, Meta | Qt::Key_1}) << text << "";
    // AltGr types the character it makes.
    QTest::newRow("AltGr+Q for @")
        << text << keys({AltGr | Qt::Key_At}) << QByteArray("one@|") << "";
    // This brace is text. stateOf writes no anchor mark without a selection, so "{|" cannot be
    // mistaken for an empty one.
    QTest::newRow("AltGr+7 for {")
        << text << keys({AltGr | Qt::Key_BraceLeft}) << QByteArray("one{|") << "";
}

// Keys pressed in the window with the editor focused, as the keyboard
// gives them.
void TestEditor::keysOfAPlainTextControl()
{
    QFETCH(QByteArray, before);
    QFETCH(QKeySequence, keys);
    FormFixture f;
    f.New();
    TRichEdit *editor = f.Editor(0);
    // The window passes keys on to the focused widget; without this check, rows that expect no
    // change could pass with the keys going elsewhere.
    QCOMPARE(QApplication::focusWidget(), editor);
    // The clipboard outlives the fixture, so it is set again for each row; otherwise the "one" of
    // a copy row could be pasted by a later one.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    setState(editor, before);
    // The keys go to the window and not straight to the editor, so that menu shortcuts get their
    // turn first. Each entry of the sequence is a separate press and release.
    for (int i = 0; i < keys.count(); ++i)
        QTest::keyClick(f.form->windowHandle(), keys[i].key(), keys[i].keyboardModifiers());
    QTEST(stateOf(editor), "after");
    QFETCH(QString, clipboard);
    if (!clipboard.isEmpty())
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
    // The text is shown at the document's font size.
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETZOOM), 0L);
    // No key may have brought up a message box either.
    QCOMPARE(f.ui.Shown.size(), 0);
}

void TestEditor::noZoomByWheel()
{
    FormFixture f;
    // The text must be longer than the view, or the scroll check at the end could not hold.
    f.Open(f.File(QStringLiteral("a.txt"), NumberedLines(300, "\r\n")));
    TRichEdit *editor = f.Editor(0);
    const QPoint inside = editor->viewport()->rect().center();
    // One notch is 120. The steps are uneven on purpose: zooming would end at -1 and not back at
    // 0, and scrolling ends below the top even if the first notch up has no room.
    for (const int delta : {120, -120, -120}) {
        QWheelEvent wheel(inside, editor->viewport()->mapToGlobal(inside), {}, {0, delta},
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor->viewport(), &wheel);
    }
    QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_GETZOOM), 0L);
    // Catches a zoom done by changing the font, which the zoom level would not show.
    QCOMPARE(editor->Font().Size(), 10);
    // It scrolls instead.
    QVERIFY(editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) > 0);
}

// The menus' keys and the window's own rule still reach past the editor.
void TestEditor::windowKeysStillWork()
{
    FormFixture f;
    f.New();
    f.form->activateWindow();
    // Focus and the menu popup depend on an active window, and activation is completed by the
    // window system some time after the request.
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QCOMPARE(QApplication::focusWidget(), f.Editor(0));
    QTest::keyClick(f.form->windowHandle(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), f.form->File1);
    // An open popup takes the keyboard and mouse, so it is closed before the test goes on.
    f.form->File1->close();
    // Alt+F must open the menu without also typing an f.
    QVERIFY(f.Editor(0)->Bytes().isEmpty());
}

// Under a dark palette the text is light on dark, as every other text
// control; a palette changed while the editors are open reaches them all.
void TestEditor::coloursOfThePalette()
{
    const QPalette original = QApplication::palette();
    // The palette belongs to the whole application. The guard also runs when a failed check
    // returns early, and, being declared before the fixture, it runs after the window is gone.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    const QPalette dark = darkPalette();
    // Set before the editors exist, so the first pass of the loop below checks the colours they
    // start with and the second a change while they are open.
    QApplication::setPalette(dark);
    FormFixture f;
    f.New();
    f.New();
    f.Type(1, QStringLiteral("WWWW MMMM"));
    f.Type(0, QStringLiteral("WWWW MMMM"));

    // Base, Text and Highlight, the three colours checked below, all change, so a value left over
    // from the first pass fails.
    QPalette other = dark;
    other.setColor(QPalette::Base, QColor(0x00, 0x20, 0x10));
    other.setColor(QPalette::Text, QColor(0xc0, 0xff, 0xc0));
    other.setColor(QPalette::Highlight, QColor(0x80, 0x20, 0x20));
    for (const QPalette &palette : {dark, other}) {
        // The palette reaches the widgets through posted events.
        QApplication::setPalette(palette);
        const QColor text = palette.color(QPalette::Text);
        const QColor background = palette.color(QPalette::Base);
        for (int slot = 0; slot < 2; ++slot) {
            TRichEdit *editor = f.Editor(slot);
            // Style 0 is what plain text is drawn in, and STYLE_DEFAULT is the one that other
            // styles are reset from; both have to follow the palette.
            for (const int style : {0, int(QsciScintillaBase::STYLE_DEFAULT)}) {
                // Only this check waits. The background and the caret are compared at once
                // afterwards, so the editor has to change them in the same step as the foreground.
                QTRY_COMPARE(
                    colourOf(editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, style)),
                    text);
                QCOMPARE(
                    colourOf(editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, style)),
                    background);
            }
            QCOMPARE(colourOf(editor->SendScintilla(QsciScintillaBase::SCI_GETCARETFORE)), text);
        }
        // As the editor on screen paints itself.
        TRichEdit *shown = f.Editor(0);
        // Drops the selection that selectAll() left in the previous pass, which would otherwise
        // put highlight pixels into the counts.
        shown->SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, 0L);
        QVERIFY(pixelsOf(shown, background) > 1000);
        QVERIFY2(near(brightestPixel(shown), text), qPrintable(brightestPixel(shown).name()));
        // None before selecting, so the pixels counted after selectAll() can only come from the
        // selection.
        QCOMPARE(pixelsOf(shown, palette.color(QPalette::Highlight)), 0);
        shown->selectAll();
        QVERIFY(pixelsOf(shown, palette.color(QPalette::Highlight)) > 20);
    }
}

TOVIK_TEST_MAIN(TestEditor)
#include "tst_editor.moc"
