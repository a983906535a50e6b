// Long lines: the styles that cut them into pieces for measuring change
// nothing that can be seen, found, copied or saved, they follow the edits,
// the font and the palette, and no line is too long to open.
#include "support/FormFixture.h"

#include "editor/RichEdit.h"
#include "editor/longlines/GlyphNeighbours.h"
#include "platform/controls/MenuItem.h"
#include "platform/dialogs/FindDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <algorithm>

namespace {

using B = QsciScintillaBase;

// Texts with what a cut must not disturb: kerned pairs (capitals,
// punctuation), dense data, multibyte characters, tabs, and scripts that the
// font shapes (conjuncts, vowel signs, marks above and below, joiners).
const char *const Samples[][2] = {
    {"prose", "AVATAR To Ty. \"Yes,\" she said; L'Oreal Wa Ye P. T, F. r, y. ff fi 7/4 1-1 "
              "Vavy Tyrol Yvonne LTA WAVE ay. ly, ry. "},
    {"base64", "uc2st1ORMDJKqj/h7voUw5sxrtdAuT2Mb4DcQ7ZUefn+Kh0+zYzrqCsSoyBIO/xFJvsufe+dwCnKbY1"
               "XgIhC6+Nr6hz7BodjCKBihqdnjJejLwtJAKyjKcMIU5NwHDRGJ+Rqy5DH9aVsxO93VcJ9Om"},
    {"JSON", "{\"id\":73127,\"name\":\"Tavy Wolf\",\"tags\":[\"AV\",\"To\"],\"score\":-7.25,"
             "\"ok\":true,\"next\":null,\"path\":\"/Ty/Ya/7\"},{\"id\":73128,\"x\":[1,2]}"},
    {"UTF-8",
     "caf\xc3\xa9 na\xc3\xafve Gr\xc3\xb6\xc3\x9f"
     "e \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac"
     "\xe8\xaa\x9e \xf0\x9f\x98\x80 A\xc3\x85V \xc3\x85ngstr\xc3\xb6m \xc2\xabTo\xc2\xbb "},
    {"words", "gamma omega beta epsilon beta lambda lambda theta delta beta lambda alpha "},
    {"tabs", "col A\tcol B\tTy\t7.5\tV.\tAV\tend\t\tx\ty "},
    {"Chinese",
     "长行的文字，一个字一个字地量。“引号”（括号）、顿号；问号？叹号！全角ＡＢＣ１２３。"},
    {"Japanese", "ひらがなとカタカナ、漢字の混じった文。「かぎかっこ」ー長音、ｶﾀｶﾅ半角。"},
    {"Cyrillic", "Съешь же ещё этих мягких французских булок, да выпей чаю. ГА ТА Ук «Ё» "},
    {"Greek", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. ΑΥΤΟ Τα ΛΑ «ά» ΐ ΰ "},
    {"Bengali", "{\"😀\":{\"default\":[\"হাসিমুখ\",\"মুখ\"],"
                "\"tts\":\"ক্ষমা স্বাগতম\"},\"🇧🇩\":[\"বাংলা ভাষা\", "
                "\"র্‍য\", \"শ্রী\"], (১২৩) "},
    {"Devanagari", "नमस्ते दुनिया, यह Unicode का परीक्षण है। क्षत्रिय श्री (हिन्दी) \"र्क\" ॐ १२३ "},
    {"Thai", "ภาษาไทย เป็นภาษา ที่มี วรรณยุกต์ ผู้หญิง น้ำ, (กรุงเทพฯ) Bangkok \"ก่ำ\" ๑๒๓ "},
    // Words of those scripts alone, between spaces and punctuation, where the
    // cuts fall between the words (Lohit Devanagari has a ligature rule that
    // passes over letters, so its words stay together).
    {"Bengali words", "আমি বাংলায় গান গাই, \"হাসিমুখ\",\"মুখ\"] ক্ষমা। স্বাগতম! (১২৩) শ্রী "
                      "র্‍য "
                      "ক্ষ্ম "},
    {"Thai words", "ภาษาไทย เป็นภาษา, \"ผู้หญิง\" น้ำ (กรุงเทพฯ) ๑๒๓ ก่ำ "},
};

// `sample` on a short line of its own, then, after an empty line (where
// tall characters may reach over), at the start of a long line.
QByteArray shortAndLong(const QByteArray &sample)
{
    QByteArray longLine = sample;
    while (longLine.size() < 4 * TLineSegments::LongLine)
        longLine += sample;
    return sample + "\n\n" + longLine + "\n";
}

QImage rows(const QImage &image, int line, int height, int width)
{
    return image.copy(0, line * height, width, height);
}

int stylesIn(TRichEdit &editor, long start, long end)
{
    QList<long> seen;
    for (long at = start; at < end; ++at) {
        const long style = editor.SendScintilla(B::SCI_GETSTYLEAT, static_cast<unsigned long>(at));
        if (!seen.contains(style))
            seen.append(style);
    }
    return int(seen.size());
}

QByteArray stylesOf(const TRichEdit &editor, long start, long end)
{
    QByteArray styles;
    for (long at = start; at < end; ++at)
        styles += char(editor.SendScintilla(B::SCI_GETSTYLEAT, static_cast<unsigned long>(at)));
    return styles;
}

void showAndPaint(TRichEdit &editor)
{
    editor.resize(700, 160);
    editor.show();
    editor.repaint();
    QCoreApplication::processEvents();
}

// A palette with colours of its own, far from the default.
// Qt's own text layout of `text` in one piece: the glyphs it draws, by
// font, and how far they reach.
struct TShaped
{
    QList<std::pair<QString, quint32>> Glyphs;
    qreal Width = 0;
};

TShaped shaped(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    TShaped result;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes())
            result.Glyphs.append({run.rawFont().familyName(), glyph});
    }
    std::sort(result.Glyphs.begin(), result.Glyphs.end());
    // The advance of the text, overhanging bearings left out: where a caret
    // after it would stand, whichever way the text runs.
    result.Width = qAbs(line.cursorToX(int(text.size())) - line.cursorToX(0));
    return result;
}

// Whether Qt's own layout draws `left` and `right` side by side alike shaped
// apart and together: the same glyphs (no ligature, joining form or mark
// split) and the same width (no kerning lost).
bool drawnAlikeApart(const QString &left, const QString &right, const QFont &font)
{
    if (left.isEmpty() || right.isEmpty())
        return true;
    const TShaped whole = shaped(left + right, font);
    const TShaped first = shaped(left, font);
    const TShaped second = shaped(right, font);
    QList<std::pair<QString, quint32>> apart = first.Glyphs + second.Glyphs;
    std::sort(apart.begin(), apart.end());
    return whole.Glyphs == apart && qAbs(whole.Width - (first.Width + second.Width)) < 0.02;
}

// The characters of `text` within about `reach` bytes before and after `at`,
// which starts a character, up to a tab or a byte that is not UTF-8 on
// either side: the control sets those out itself, so text is shaped only
// between them.
std::pair<QString, QString> around(const QByteArray &text, qsizetype at, qsizetype reach)
{
    const auto continues = [&text](qsizetype i) { return (uchar(text[i]) & 0xC0) == 0x80; };
    qsizetype from = qMax<qsizetype>(0, at - reach);
    while (from < at && continues(from))
        ++from;
    if (const qsizetype tab = text.lastIndexOf('\t', at - 1); tab >= from)
        from = tab + 1;
    qsizetype to = qMin(text.size(), at + reach);
    while (to < text.size() && continues(to))
        ++to;
    if (const qsizetype tab = text.indexOf('\t', at); tab >= 0 && tab < to)
        to = tab;
    QString left = QString::fromUtf8(text.mid(from, at - from));
    QString right = QString::fromUtf8(text.mid(at, to - at));
    left.remove(0, left.lastIndexOf(QChar::ReplacementCharacter) + 1);
    if (const qsizetype mark = right.indexOf(QChar::ReplacementCharacter); mark >= 0)
        right.truncate(mark);
    return {left, right};
}

// The first change of style in `line` where Qt's own layout draws the two
// sides unlike shaped apart and together, as "before|after", or nothing.
QString cutDrawnUnlike(const TRichEdit &editor, int line, const QFont &font)
{
    const long start = editor.LineIndex(line);
    const QByteArray text = editor.Range(start, editor.LineEnd(line)).toByteArray();
    const QByteArray styles = stylesOf(editor, start, start + long(text.size()));
    for (qsizetype i = 1; i < styles.size(); ++i) {
        if (styles.at(i) == styles.at(i - 1))
            continue;
        const auto [left, right] = around(text, i, 24);
        if (!drawnAlikeApart(left, right, font))
            return left.right(8) + QLatin1Char('|') + right.left(8);
    }
    return {};
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x24));
    palette.setColor(QPalette::Text, QColor(0xf0, 0xe8, 0xd0));
    return palette;
}

} // namespace

class TestLongLines : public QObject
{
    Q_OBJECT
private slots:
    void longLinesLookTheSame_data();
    void longLinesLookTheSame();
    void stylesFollowTheEdits_data();
    void stylesFollowTheEdits();
    void fontTablesNameTheGlyphsThatInteract();
    void wrapBreaksOnlyAfterSpaces();
    void aLargeTextIsCutWhileItWraps();
    void textIsUnchangedByTheStyles();
    void aLineOfFiftyMegabytesOpens();
    void editsStillReportedAfterReload();
    void rightToLeftTextIsDrawn_data();
    void rightToLeftTextIsDrawn();
};

void TestLongLines::longLinesLookTheSame_data()
{
    QTest::addColumn<QByteArray>("sample");
    for (const auto &[name, text] : Samples)
        QTest::newRow(name) << QByteArray(text);
}

// The control measures a short line in one piece, so the long line that
// starts with the same text must be drawn pixel for pixel like it: in the
// default font, in a larger one and in other colours.
void TestLongLines::longLinesLookTheSame()
{
    QFETCH(QByteArray, sample);
    TRichEdit editor;
    editor.SetBytes(shortAndLong(sample));
    // The caret away from both lines.
    editor.SendScintilla(B::SCI_DOCUMENTEND);
    showAndPaint(editor);
    const long second = editor.LineIndex(2);
    QCOMPARE(stylesIn(editor, 0, sample.size()), 1);
    QVERIFY2(stylesIn(editor, second, second + sample.size()) > 1, "the long line is not cut");
    for (const QString &change :
         {QStringLiteral("default"), QStringLiteral("14 points"), QStringLiteral("palette"),
          QStringLiteral("font"), QStringLiteral("edits")}) {
        if (change == QLatin1String("edits")) {
            // The same keys in both lines, the short line's last first.
            for (const long line : {long(editor.LineIndex(2)), 0L}) {
                editor.SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(line + 5));
                QTest::keyClicks(&editor, QStringLiteral("Ty,x"));
                editor.SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(line + 20));
                QTest::keyClick(&editor, Qt::Key_Backspace);
                QTest::keyClick(&editor, Qt::Key_Delete);
                editor.SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(line + 33));
                QTest::keyClicks(&editor, QStringLiteral(" AV"));
            }
            editor.SendScintilla(B::SCI_DOCUMENTEND);
            QCOMPARE(editor.Lines[2].left(editor.Lines[0].size()), editor.Lines[0]);
        } else if (change == QLatin1String("14 points"))
            editor.Font().SetSize(14);
        else if (change == QLatin1String("palette"))
            editor.setPalette(darkPalette());
        else if (change == QLatin1String("font"))
            editor.Font().SetName(QStringLiteral("DejaVu Serif"));
        editor.repaint();
        QCoreApplication::processEvents();
        // Every style the long lines use has the editor's font and colours.
        for (int style = 1; style < TLineSegments::StyleCount; ++style) {
            for (const int get : {B::SCI_STYLEGETFORE, B::SCI_STYLEGETBACK, B::SCI_STYLEGETSIZE,
                                  B::SCI_STYLEGETBOLD, B::SCI_STYLEGETITALIC}) {
                QCOMPARE(editor.SendScintilla(get, static_cast<unsigned long>(style)),
                         editor.SendScintilla(get, 0UL));
            }
            char name[2][128] = {};
            editor.SendScintilla(B::SCI_STYLEGETFONT, 0UL, name[0]);
            editor.SendScintilla(B::SCI_STYLEGETFONT, static_cast<unsigned long>(style), name[1]);
            QCOMPARE(QByteArray(name[1]), QByteArray(name[0]));
        }
        const int height = int(editor.SendScintilla(B::SCI_TEXTHEIGHT, 0UL));
        const QImage image = editor.viewport()->grab().toImage();
        // Up to the last character of the short line, where the long line
        // goes on.
        const int width =
            int(editor.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, editor.LineEnd(0) - 1));
        QVERIFY(width > 200);
        QVERIFY2(rows(image, 0, height, width) == rows(image, 2, height, width),
                 qPrintable(change));
        QVERIFY(stylesIn(editor, second, second + sample.size()) > 1);
    }
}

void TestLongLines::stylesFollowTheEdits_data()
{
    QTest::addColumn<QString>("edit");
    for (const char *edit : {"letter in a word", "space in a word", "comma", "backspace",
                             "delete a range", "paste with line ends", "undo", "multibyte",
                             "at the line start", "many edits before a paint"})
        QTest::newRow(edit) << QString::fromLatin1(edit);
}

// After an edit the long lines are still cut into pieces, and a style still
// changes only where Qt's own text layout draws the text on each side alike
// shaped apart and together. The
// control is told so before it paints and has nothing to ask for: a request
// for styles makes it compare every long line it has laid out with the text.
void TestLongLines::stylesFollowTheEdits()
{
    QFETCH(QString, edit);
    QByteArray mixed;
    for (const auto &[name, text] : Samples)
        mixed += text;
    TRichEdit editor;
    editor.SetBytes("short\n" + shortAndLong(mixed));
    showAndPaint(editor);
    // In the prose, where most cuts fall, about 3000 bytes into the line.
    const long middle = editor.LineIndex(3) + 3000 / mixed.size() * mixed.size() + 30;
    editor.SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(middle));
    QClipboard *clipboard = QGuiApplication::clipboard();
    QSignalSpy styleRequests(&editor, &QsciScintillaBase::SCN_STYLENEEDED);
    if (edit == QLatin1String("letter in a word")) {
        QTest::keyClicks(&editor, QStringLiteral("q"));
    } else if (edit == QLatin1String("space in a word")) {
        QTest::keyClicks(&editor, QStringLiteral(" "));
    } else if (edit == QLatin1String("comma")) {
        QTest::keyClicks(&editor, QStringLiteral(",Ty."));
    } else if (edit == QLatin1String("backspace")) {
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(&editor, Qt::Key_Backspace);
    } else if (edit == QLatin1String("delete a range")) {
        editor.ReplaceRange(middle - 40, middle + 70, "");
    } else if (edit == QLatin1String("paste with line ends")) {
        clipboard->setText(QStringLiteral("AV\"To\"\r\nWa, x\nlong+/Ty"));
        editor.PasteFromClipboard();
    } else if (edit == QLatin1String("undo")) {
        QTest::keyClicks(&editor, QStringLiteral("Yo, To.ab"));
        editor.repaint();
        editor.Undo();
    } else if (edit == QLatin1String("multibyte")) {
        editor.SendScintilla(B::SCI_REPLACESEL, "\xc3\xa9\xe6\x97\xa5"
                                                "A");
    } else if (edit == QLatin1String("at the line start")) {
        editor.SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(editor.LineIndex(3)));
        QTest::keyClicks(&editor, QStringLiteral("Ty"));
    } else if (edit == QLatin1String("many edits before a paint")) {
        for (int i = 0; i < 100; ++i)
            editor.ReplaceRange(middle + i * 97, middle + i * 97 + 1, i % 2 ? "Y." : "");
    }
    editor.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(styleRequests.count(), 0);

    QFont font(editor.Font().Name());
    font.setPointSize(editor.Font().Size());
    const QByteArray text = editor.Bytes();
    int longLines = 0;
    for (int line = 0; line < editor.Lines.Count(); ++line) {
        const long start = editor.LineIndex(line);
        const long end = editor.LineEnd(line);
        if (end - start < TLineSegments::LongLine)
            continue;
        ++longLines;
        const QString cut = cutDrawnUnlike(editor, line, font);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        QVERIFY(stylesIn(editor, qMax(start, middle - 200), qMin(end, middle + 200)) > 2);
    }
    QVERIFY(longLines > 0);
}

// The rules read from a font's tables: its kerned pairs interact, two
// ideographs that no rule names do not, a glyph that no rule names ends
// every rule, and a font whose tables cannot be read has every pair
// interact.
void TestLongLines::fontTablesNameTheGlyphsThatInteract()
{
    QFont chinese(QStringLiteral("WenQuanYi Micro Hei"));
    chinese.setPixelSize(13);
    const QRawFont font = QRawFont::fromFont(chinese, QFontDatabase::SimplifiedChinese);
    QCOMPARE(font.familyName(), QStringLiteral("WenQuanYi Micro Hei"));
    const auto glyph = [&font](const QString &c) { return font.glyphIndexesForString(c).value(0); };
    const TGlyphNeighbours rules(font);
    QVERIFY(!rules.Independent(glyph("A"), false, glyph("V"), false));
    QVERIFY(!rules.Independent(glyph("T"), false, glyph("o"), false));
    QVERIFY(rules.Independent(glyph("字"), false, glyph("体"), false));
    QVERIFY(rules.Independent(glyph("体"), false, glyph("字"), false));
    const TGlyphNeighbours unreadable{QRawFont()};
    QVERIFY(!unreadable.Independent(glyph("字"), false, glyph("体"), false));
    QVERIFY(!unreadable.EndsEveryRule(glyph(" ")));

    // Bengali: contextual rules join the letters, none names the space; in
    // the Latin font the space is kerned.
    QFont bengaliFont(QStringLiteral("Lohit Bengali"));
    bengaliFont.setPixelSize(13);
    const QRawFont bengali = QRawFont::fromFont(bengaliFont, QFontDatabase::Bengali);
    QCOMPARE(bengali.familyName(), QStringLiteral("Lohit Bengali"));
    const TGlyphNeighbours bengaliRules(bengali);
    const auto bengaliGlyph = [&bengali](const QString &c) {
        return bengali.glyphIndexesForString(c).value(0);
    };
    QVERIFY(bengaliRules.EndsEveryRule(bengaliGlyph(" ")));
    QVERIFY(!bengaliRules.EndsEveryRule(bengaliGlyph("ক")));
    QVERIFY(!bengaliRules.Independent(bengaliGlyph("ক"), false, bengaliGlyph("ষ"), false));
    QFont latinFont(QStringLiteral("DejaVu Sans"));
    latinFont.setPixelSize(13);
    const QRawFont latin = QRawFont::fromFont(latinFont, QFontDatabase::Latin);
    QVERIFY(!TGlyphNeighbours(latin).EndsEveryRule(latin.glyphIndexesForString(" ").value(0)));
}

// Word wrap breaks a line after a space (no word here is wider than the
// view), as it does text in one style, never where the styles cut it.
void TestLongLines::wrapBreaksOnlyAfterSpaces()
{
    QByteArray line;
    while (line.size() < 2 * TLineSegments::LongLine)
        line += "{\"name\":\"Tavy Wolf\",\"tags\":[\"AV\",\"To\"]} alpha beta, gamma; ";
    TRichEdit editor;
    editor.SetBytes(line + "\n");
    editor.SetWordWrap(true);
    showAndPaint(editor);
    QVERIFY(stylesIn(editor, 0, 200) > 1);
    int breaks = 0;
    long y = editor.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, 0L);
    for (long at = 1; at < 2000; ++at) {
        const long next = editor.SendScintilla(B::SCI_POINTYFROMPOSITION, 0UL, at);
        if (next == y)
            continue;
        ++breaks;
        y = next;
        QVERIFY2(line.at(qsizetype(at) - 1) == ' ',
                 qPrintable(QString::fromLatin1(line.mid(qsizetype(at) - 10, 20))));
    }
    QVERIFY(breaks > 10);
}

// While a large text wraps, its short lines are cut into pieces too (the
// control measures every line to wrap it), drawn as the same line in one
// piece; an edit after the wrap is turned off keeps the cuts where they may
// fall.
void TestLongLines::aLargeTextIsCutWhileItWraps()
{
    const QByteArray first = Samples[0][1];
    QByteArray text;
    for (int i = 0; text.size() < (3 << 20) / 2; ++i)
        text += first.left(60 + i % 37) + "\n";
    text += shortAndLong(first).mid(first.size() + 2);
    TRichEdit large;
    large.SetBytes(text);
    showAndPaint(large);
    QCOMPARE(stylesIn(large, 0, large.LineEnd(0)), 1);
    large.SetWordWrap(true);
    showAndPaint(large);
    QVERIFY(stylesIn(large, 0, large.LineEnd(0)) > 1);
    QVERIFY(stylesIn(large, large.LineIndex(5), large.LineEnd(5)) > 1);

    TRichEdit small;
    small.SetBytes(text.left(text.indexOf('\n') + 1));
    small.SetWordWrap(true);
    showAndPaint(small);
    QCOMPARE(stylesIn(small, 0, small.LineEnd(0)), 1);
    const int height = int(large.SendScintilla(B::SCI_TEXTHEIGHT, 0UL));
    const int width =
        int(large.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, large.LineEnd(0) - 1));
    QVERIFY(width > 200);
    QVERIFY(rows(large.viewport()->grab().toImage(), 0, height, width) ==
            rows(small.viewport()->grab().toImage(), 0, height, width));

    // The long line at the end keeps the styles it had, and follows an edit.
    const int last = int(large.SendScintilla(B::SCI_GETLINECOUNT)) - 2;
    QVERIFY(large.LineEnd(last) - large.LineIndex(last) >= TLineSegments::LongLine);
    large.SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(large.LineIndex(last) + 30));
    QTest::keyClicks(&large, QStringLiteral("Ty, AV"));
    large.repaint();
    QFont font(large.Font().Name());
    font.setPointSize(large.Font().Size());
    QVERIFY(stylesIn(large, large.LineIndex(last), large.LineIndex(last) + 100) > 1);
    QString cut = cutDrawnUnlike(large, last, font);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));

    large.SetWordWrap(false);
    large.SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(large.LineIndex(3) + 5));
    QTest::keyClicks(&large, QStringLiteral("AV"));
    large.repaint();
    cut = cutDrawnUnlike(large, 3, font);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

// Find, copy and save see the bytes alone.
void TestLongLines::textIsUnchangedByTheStyles()
{
    FormFixture f;
    QByteArray bytes;
    for (const auto &[name, text] : Samples)
        bytes += text;
    bytes = shortAndLong(bytes).replace("\n", "\r\n");
    const QString path = f.File(QStringLiteral("long.txt"), bytes);
    f.Open(path);
    TRichEdit *editor = f.Editor(0);
    QVERIFY(stylesIn(*editor, editor->LineIndex(2), editor->LineEnd(2)) > 1);

    editor->SendScintilla(B::SCI_SELECTALL);
    editor->CopyToClipboard();
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), bytes);

    f.form->Find1->trigger();
    f.form->FindDialog1->FindEdit()->setText(QStringLiteral("\"Tavy Wolf\",\"tags\":[\"AV\""));
    f.form->FindDialog1->FindNextButton()->click();
    const QByteArray found = editor
                                 ->Range(editor->SendScintilla(B::SCI_GETSELECTIONSTART),
                                         editor->SendScintilla(B::SCI_GETSELECTIONEND))
                                 .toByteArray();
    QCOMPARE(found, QByteArray("\"Tavy Wolf\",\"tags\":[\"AV\""));

    editor->SendScintilla(B::SCI_GOTOPOS, static_cast<unsigned long>(editor->LineIndex(2) + 20));
    QTest::keyClicks(editor, QStringLiteral("Ty,"));
    f.form->Save1->trigger();
    QByteArray expected = bytes;
    expected.insert(editor->LineIndex(2) + 20, "Ty,");
    QCOMPARE(ReadFile(path), expected);
}

// A line far longer than a screen opens, is laid out under the busy cursor,
// and keeps its bytes.
void TestLongLines::aLineOfFiftyMegabytesOpens()
{
    FormFixture f;
    const QByteArray line = QByteArray("uc2st1ORMDJKqj/h7voUw5sxrtd+AuT2").repeated(50 << 15);
    const QString path = f.File(QStringLiteral("long.txt"), line + "\r\nshort\r\n");
    QList<Qt::CursorShape> cursors;
    f.OpenByPath(path);
    QCOMPARE(f.ui.Shown.size(), 0);
    QCOMPARE(f.DocCount(), 1);
    TRichEdit *editor = f.Editor(0);
    QCOMPARE(editor->Lines.Count(), 2);
    QCOMPARE(editor->Lines[0].size(), line.size());
    QVERIFY(editor->Lines[0] == line);
    QCOMPARE(editor->Lines[1], QByteArray("short"));
    QVERIFY(!QGuiApplication::overrideCursor());

    // The first paint after a long line is loaded lays it out.
    TRichEdit second;
    QObject::connect(&second, &QsciScintillaBase::SCN_PAINTED, &second, [&cursors] {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        cursors.append(cursor ? cursor->shape() : Qt::ArrowCursor);
    });
    second.Lines.LoadFromFile(path);
    showAndPaint(second);
    QCOMPARE(cursors.value(0), Qt::WaitCursor);
    // Later paints, such as after a keystroke, are not busy.
    QTest::keyClicks(&second, QStringLiteral("x"));
    second.repaint();
    QCOMPARE(cursors.size(), 2);
    QCOMPARE(cursors.last(), Qt::ArrowCursor);
    QCOMPARE(second.Lines[0], "x" + line);
    QVERIFY(!QGuiApplication::overrideCursor());
}

// Text loaded again without long lines still reports each edit before it is
// made (the recovery journal times its writes by it).
void TestLongLines::editsStillReportedAfterReload()
{
    TRichEdit editor;
    editor.SetBytes(QByteArray(8 << 10, 'a') + "\n");
    editor.SetBytes("short\n");
    QSignalSpy edits(&editor, &TRichEdit::BeforeEdit);
    editor.Lines.Put(0, "changed");
    QVERIFY(!edits.isEmpty());
}

void TestLongLines::rightToLeftTextIsDrawn_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<bool>("longLine");
    QTest::addColumn<bool>("drawnToday");
    const QByteArray hebrew = "שָׁלוֹם עוֹלָם, מַה שְּׁלוֹמְךָ? ";
    const QByteArray arabic = "مَرْحَبًا بِالْعَالَمِ، كَيْفَ حَالُكَ؟ ";
    const QByteArray mixed = "Tovik: שלום עולם and مرحبا بالعالم (7), then AV. ";
    QTest::newRow("Hebrew with points") << hebrew << false << false;
    QTest::newRow("Arabic with vowel marks") << arabic << false << false;
    QTest::newRow("Hebrew and Arabic") << hebrew + arabic << false << false;
    QTest::newRow("Latin, then Hebrew and Arabic") << mixed << false << true;
    QTest::newRow("Latin, then Hebrew and Arabic, a long line") << mixed << true << true;
}

// Right-to-left text takes the room Qt's own layout gives it: where the
// control puts the end of the sample is as far from the line's start as
// the width of the sample laid out by Qt, and ink reaches that far. The
// control measures each piece of a line with a QTextLayout and takes the
// place of each character from QTextLine::cursorToX, which in a
// right-to-left paragraph goes down to 0 at the piece's end: a piece that
// begins with a right-to-left letter comes out 0 pixels wide, and the
// control, bare or ours, draws nothing of it. A piece that begins
// left-to-right measures the right-to-left words in it as Qt lays them out.
void TestLongLines::rightToLeftTextIsDrawn()
{
    QFETCH(QByteArray, sample);
    QFETCH(bool, longLine);
    QFETCH(bool, drawnToday);
    QByteArray line = sample;
    while (longLine && line.size() < 4 * TLineSegments::LongLine)
        line += sample;
    TRichEdit editor;
    editor.SetBytes(line + "\n");
    showAndPaint(editor);
    QFont font(editor.Font().Name());
    font.setPointSize(editor.Font().Size());
    QTextLayout layout(QString::fromUtf8(sample), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const qreal width = layout.lineAt(0).naturalTextWidth();
    const auto x = [&editor](long position) {
        return long(editor.SendScintilla(B::SCI_POINTXFROMPOSITION, 0UL, position));
    };
    // In a long line, a repeat of the sample further on, where the styles
    // cut it.
    const long from = longLine ? 3 * sample.size() : 0;
    const long reached = x(from + sample.size()) - x(from);
    if (!drawnToday)
        QEXPECT_FAIL("", "the control measures a right-to-left piece as 0 pixels wide", Abort);
    QVERIFY2(qAbs(reached - width) <= 2,
             qPrintable(QStringLiteral("%1 pixels for %2").arg(reached).arg(width)));
    const QImage image = editor.viewport()->grab().toImage();
    const int height = int(editor.SendScintilla(B::SCI_TEXTHEIGHT, 0UL));
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    int inkEnd = -1;
    for (int y = 0; y < height; ++y) {
        for (int column = int(x(0)); column < image.width(); ++column) {
            if (image.pixel(column, y) != background)
                inkEnd = qMax(inkEnd, column);
        }
    }
    QVERIFY2(inkEnd - x(0) >= width * 0.9, qPrintable(QString::number(inkEnd)));
}

TOVIK_TEST_MAIN(TestLongLines)
#include "tst_longlines.moc"
