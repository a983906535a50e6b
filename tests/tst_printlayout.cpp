// The printer text stream's page layout, checked on a recording surface
// whose characters are 10 pixels wide ("W" 30) and 12 high.
#include "platform/printing/PrintLayout.h"

#include <QTest>

namespace {

// One DrawText call together with the page it landed on. The defaulted comparison lets a test
// check a whole list of calls, order included.
struct Drawn
{
    int page;
    int x;
    int y;
    QString text;
    bool operator==(const Drawn &) const = default;
};

// Fixed metrics stand in for a real font, so each expected position can be worked out by hand.
// NewPage only counts, and DrawText stamps the current count on its record, so a draw made before
// its page break shows up as a wrong page.
class RecordingSurface : public TPrintSurface
{
public:
    RecordingSurface(int width, int height) : m_width(width), m_height(height) {}
    int PageWidth() const override { return m_width; }
    int PageHeight() const override { return m_height; }
    int TextWidth(const QString &text) const override
    {
        int width = 0;
        for (const QChar c : text)
            width += c == QLatin1Char('W') ? 30 : 10;
        return width;
    }
    int TextHeight(const QString &) const override { return 12; }
    int CharHeight() const override { return 12; }
    int AverageCharWidth() const override { return 10; }
    void DrawText(int x, int y, const QString &text) override { drawn.append({page, x, y, text}); }
    void NewPage() override { ++page; }

    QList<Drawn> drawn;
    // Counts from 1, so a layout that never calls NewPage reports one page even when nothing was
    // drawn.
    int page = 1;

private:
    int m_width;
    int m_height;
};

} // namespace

// QVariant carries the list from the data table to QFETCH and QTEST, which needs the type
// declared, and the macro has to stand at global scope.
Q_DECLARE_METATYPE(QList<Drawn>)

namespace QTest {
// Prints the lists when a comparison fails. Qt Test frees the result with delete[], hence qstrdup.
template <> char *toString(const QList<Drawn> &list)
{
    QStringList parts;
    for (const Drawn &d : list)
        parts.append(
            QStringLiteral("p%1 (%2,%3) \"%4\"").arg(d.page).arg(d.x).arg(d.y).arg(d.text));
    return qstrdup(qPrintable(parts.join(QStringLiteral("; "))));
}
} // namespace QTest

class TestPrintLayout : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void pageBreakWhereYPassesTheLimit();
    void displayCharacters();
};

void TestPrintLayout::layout_data()
{
    QTest::addColumn<QList<QByteArray>>("lines"); // each written with CR LF
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<QList<Drawn>>("drawn");
    QTest::addColumn<int>("pages");

    QTest::newRow("nothing written") << QList<QByteArray>{} << 100 << QList<Drawn>{} << 1;
    QTest::newRow("lines step by height + 2")
        << QList<QByteArray>{"ab", "cd"} << 100 << QList<Drawn>{{1, 0, 0, "ab"}, {1, 0, 14, "cd"}}
        << 1;
    // The step here is 12, without the 2 added below a line that has text, and no empty string is
    // drawn.
    QTest::newRow("an empty line steps by the character height")
        << QList<QByteArray>{"", "x"} << 100 << QList<Drawn>{{1, 0, 12, "x"}} << 1;
    // Ten characters are exactly 100 wide and still fit; only the eleventh, at 110, breaks the
    // line.
    QTest::newRow("a wide line breaks after the last character that fits")
        << QList<QByteArray>{"abcdefghijkl"} << 100
        << QList<Drawn>{{1, 0, 0, "abcdefghij"}, {1, 0, 14, "kl"}} << 1;
    // Four characters take 40 of the 45, a fifth would need 50. The blank that ends "bbb " is
    // kept.
    QTest::newRow("no word boundary is looked for")
        << QList<QByteArray>{"aa bbbb cc"} << 45
        << QList<Drawn>{{1, 0, 0, "aa b"}, {1, 0, 14, "bbb "}, {1, 0, 28, "cc"}} << 1;
    // Stops lie at 80 and 160. "abcdefgh" ends at 80, already on a stop, so its tab moves on to
    // 160.
    QTest::newRow("tab stops every eight average widths")
        << QList<QByteArray>{"a\tb", "\tc", "abcdefgh\td"} << 200
        << QList<Drawn>{{1, 0, 0, "a"},
                        {1, 80, 0, "b"},
                        {1, 80, 14, "c"},
                        {1, 0, 28, "abcdefgh"},
                        {1, 160, 28, "d"}}
        << 1;
    // The text ends at 90 and the next stop is 160, past 100. The tab is used up by the break: "z"
    // starts at 0, not at a stop.
    QTest::newRow("a tab past the right edge breaks the line")
        << QList<QByteArray>{"abcdefghi\tz"} << 100
        << QList<Drawn>{{1, 0, 0, "abcdefghi"}, {1, 0, 14, "z"}} << 1;
    QTest::newRow("form feed starts a new page")
        << QList<QByteArray>{"a\fb", "c"} << 100
        << QList<Drawn>{{1, 0, 0, "a"}, {2, 0, 0, "b"}, {2, 0, 14, "c"}} << 2;
    // "cd" is drawn on its own at x = 2 * 10 on the same line, so the carriage return does not go
    // back to the left edge.
    QTest::newRow("carriage return only ends the piece")
        << QList<QByteArray>{"ab\rcd"} << 100 << QList<Drawn>{{1, 0, 0, "ab"}, {1, 20, 0, "cd"}}
        << 1;
    QTest::newRow("line feed inside a line breaks it")
        << QList<QByteArray>{"ab\ncd"} << 100 << QList<Drawn>{{1, 0, 0, "ab"}, {1, 0, 14, "cd"}}
        << 1;
    // Nine characters take 90 of the 95, so the two-byte character goes down with both its bytes.
    QTest::newRow("a multi-byte character is cut whole")
        << QList<QByteArray>{"abcdefghi\xc3\xa9"} << 95
        << QList<Drawn>{{1, 0, 0, "abcdefghi"}, {1, 0, 14, QString::fromUtf8("\xc3\xa9")}} << 1;
    // Each line takes at least one character, even one 30 wide on a page of 20; otherwise the
    // layout could never get past it.
    QTest::newRow("a character wider than the page still moves on")
        << QList<QByteArray>{"WW"} << 20 << QList<Drawn>{{1, 0, 0, "W"}, {1, 0, 14, "W"}} << 1;
    QTest::newRow("invalid bytes print as the editor shows them")
        << QList<QByteArray>{"a\xff"} << 100 << QList<Drawn>{{1, 0, 0, "axFF"}} << 1;
}

void TestPrintLayout::layout()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, pageWidth);
    // No row comes near a height of 1000, so a second page can only come from a form feed.
    RecordingSurface surface(pageWidth, 1000);
    TPrintLayout layout(surface);
    for (const QByteArray &line : lines)
        layout.Write(line + "\r\n");
    layout.Flush();
    QTEST(surface.drawn, "drawn");
    QTEST(surface.page, "pages");
}

// Lines 14 high on a page 100 high: a new page begins when Y passes
// 100 - 2 * 14 = 72, so a page holds lines at Y = 0, 14, ... 70.
void TestPrintLayout::pageBreakWhereYPassesTheLimit()
{
    RecordingSurface surface(100, 100);
    TPrintLayout layout(surface);
    for (const char *line : {"1", "2", "3", "4", "5", "6", "7"})
        layout.Write(QByteArray(line) + "\r\n");
    // The sixth line starts at 5 * 14 = 70, still within 72; the next would start at 84, so "7"
    // opens page 2.
    QCOMPARE(surface.drawn[5], (Drawn{1, 0, 70, "6"}));
    QCOMPARE(surface.drawn[6], (Drawn{2, 0, 0, "7"}));
    // Empty lines move by 12 and the limit is the page height itself.
    RecordingSurface empty(100, 100);
    TPrintLayout blank(empty);
    // Eight empty lines reach 96, the ninth 108, which is past 100.
    for (int i = 0; i < 9; ++i)
        blank.Write("\r\n");
    blank.Write("x\r\n");
    QCOMPARE(empty.drawn, (QList<Drawn>{{2, 0, 0, "x"}}));
}

void TestPrintLayout::displayCharacters()
{
    QCOMPARE(DisplayCharacters("a\xc3\xa9\xe2\x82\xac"), QStringList({"a", "\u00e9", "\u20ac"}));
    QCOMPARE(DisplayCharacters("\xc3"), QStringList({"xC3"}));
    QCOMPARE(DisplayCharacters("\xc0\xaf"), QStringList({"xC0", "xAF"}));            // overlong
    QCOMPARE(DisplayCharacters("\xed\xa0\x80"), QStringList({"xED", "xA0", "x80"})); // surrogate
    // The length is given because a plain "\0" would convert to an empty array. NUL stays a
    // character and is not spelled out as a bad byte is.
    QCOMPARE(DisplayCharacters(QByteArray("\0", 1)), QStringList({QString(QChar(0))}));
}

// No application object is made; the recording surface measures text without fonts.
QTEST_APPLESS_MAIN(TestPrintLayout)
#include "tst_printlayout.moc"
