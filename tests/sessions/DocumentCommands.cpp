// Opening, editing, Undo and the choice of tab.
#include "sessions/Commands.h"

#include "sessions/Story.h"

#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {

// The places between characters where the caret can stand and a person
// can see it is between two characters: the ends, and after a printable
// ASCII character or a line feed (never inside a character of several
// bytes, nor between CR and LF).
std::vector<long> places(const QByteArray &text)
{
    // Place 0 is there from the start, so even an empty text has one place, which placeAt relies
    // on. The text's end counts whatever byte comes before it. For "a\r\nb" the places are 0, 1, 3
    // and 4; 2 would part CR from LF.
    std::vector<long> at{0};
    for (long p = 1; p <= text.size(); ++p) {
        const auto c = static_cast<unsigned char>(text.at(qsizetype(p - 1)));
        if (p == long(text.size()) || c == '\n' || (c >= 0x20 && c < 0x7f))
            at.push_back(p);
    }
    return at;
}

// Turns a fraction into a byte offset that is a valid place. With places 0, 1, 3, 4, a `where` of
// 0.5 gives index 2, offset 3; a `where` of 1 gives index 4, held to the last one, offset 4. As a
// fraction, the place still exists when RapidCheck shrinks a session and the text before this step
// is another one.
long placeAt(const QByteArray &text, double where)
{
    const std::vector<long> at = places(text);
    return at[std::min(at.size() - 1, size_t(where * double(at.size())))];
}

// Types the text key by key; a letter without a key of its own comes as
// an input method gives it, as the text of an unknown key.
void typeText(TRichEdit *editor, const QString &text)
{
    // This goes by UTF-16 units, so a character that needs two of them would arrive as two key
    // events.
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(editor, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Takes a byte offset, as placeAt gives it. Going to a position also drops any selection, so that
// what is typed or pasted next is inserted and replaces nothing.
void moveCaret(TRichEdit *editor, long position)
{
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(position));
}

class TNew : public TStep
{
public:
    TNew() = default;
    // The generator builds each step from the model, so this constructor must exist though New
    // needs nothing from it.
    explicit TNew(const TSessionModel &) {}
    std::string Story() const override { return "New"; }

protected:
    void Change(TSessionModel &model) const override { model.New(); }
    void Do(const TSessionModel &, TSession &session) const override { session.Fixture.New(); }
};

// New given again and again, toward the limit of 20 documents and past it.
class TFill : public TStep
{
public:
    explicit TFill(const TSessionModel &model)
    {
        // The upper end is excluded, so the count can reach two past the limit: with 3 of 20
        // documents open it is 1 to 19, and with 20 open still 1 or 2.
        m_times = *rc::gen::inRange<int>(1, TSessionModel::MaxDocs + 3 - int(model.Docs.size()));
    }
    std::string Story() const override { return "New, " + std::to_string(m_times) + " times"; }

protected:
    void Change(TSessionModel &model) const override
    {
        // The loop does not stop at the limit; refusing the surplus is left to the model here and
        // to the program in Do.
        for (int i = 0; i < m_times; ++i)
            model.New();
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        for (int i = 0; i < m_times; ++i)
            session.Fixture.New();
    }

private:
    int m_times = 1;
};

class TOpen : public TStep
{
public:
    enum How
    {
        ByDialog,
        ByDrop,
        ByRecentEntry
    };
    // For the dialog and the drop only: a recent entry also needs its index, which this leaves at
    // 0.
    TOpen(How how, const QString &name) : m_how(how), m_name(name) {}
    explicit TOpen(const TSessionModel &model)
    {
        m_how = *rc::gen::element(ByDialog, ByDrop, ByRecentEntry);
        if (m_how == ByRecentEntry) {
            // Comes before the draw below, which has no value to give for an empty list.
            Pre(!model.Recent.isEmpty());
            m_entry = *rc::gen::inRange<int>(0, int(model.Recent.size()));
            m_name = model.Recent[m_entry];
        } else {
            // Some of these are also offered to the Save dialog, so that a file saved earlier in
            // the session can be opened again.
            std::vector<QString> names{QStringLiteral("a.txt"),        QStringLiteral("b.txt"),
                                       QStringLiteral("c.txt"),        QStringLiteral("new1.txt"),
                                       QStringLiteral("sub/new3.txt"), QStringLiteral("hard.txt"),
                                       QStringLiteral("link.txt")};
            names.insert(names.end(), QuotedNames.begin(), QuotedNames.end());
            m_name = *rc::gen::elementOf(names);
        }
    }
    // Shrinking can take out earlier steps and so shift the recent list. The entry must still hold
    // the drawn name, or the step would open another file than its story tells.
    void checkPreconditions(const TSessionModel &model) const override
    {
        if (m_how == ByRecentEntry)
            Pre(m_entry < int(model.Recent.size()) && model.Recent[m_entry] == m_name);
    }
    std::string Story() const override
    {
        switch (m_how) {
        case ByDialog:
            return "Open " + Quoted(m_name) + " with the Open dialog";
        case ByDrop:
            return "Drop " + Quoted(m_name) + " on the window";
        case ByRecentEntry:
            break;
        }
        return "Open recent entry " + std::to_string(m_entry + 1) + " (" + Quoted(m_name) + ")";
    }

protected:
    void Change(TSessionModel &model) const override { model.Open(m_name); }
    void Do(const TSessionModel &, TSession &session) const override
    {
        FormFixture &f = session.Fixture;
        const QString path = session.Path(m_name);
        switch (m_how) {
        case ByDialog:
            ChooseInDialog(session, m_name, f.form->Open1);
            break;
        case ByDrop: {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            DropOn(f.form.get(), data);
            break;
        }
        case ByRecentEntry:
            // The index is not checked here: m_entry has to be below 4, so the model's recent list
            // may hold no more names than there are menu items.
            std::array{f.form->old11, f.form->old21, f.form->old31, f.form->old41}[size_t(m_entry)]
                ->trigger();
            break;
        }
    }

private:
    How m_how = ByDialog;
    int m_entry = 0;
    QString m_name;
};

// Typing, pasting and deleting at a place in the active document.
class TEdit : public TStep
{
public:
    enum Kind
    {
        Typing,
        Pasting,
        Deleting
    };
    // Leaves m_to at 0, so it serves typing and pasting, not deleting.
    TEdit(Kind kind, const QByteArray &text, double where)
        : m_kind(kind), m_where(where), m_text(text)
    {
    }
    explicit TEdit(const TSessionModel &model)
    {
        const TModelDocument *doc = model.ActiveDoc();
        Pre(doc != nullptr);
        // Typing stands twice, so it is drawn half of the time, and pasting and deleting a quarter
        // each.
        m_kind = *rc::gen::element(Typing, Typing, Pasting, Deleting);
        // Thousandths from 0 to 0.999. In a short text this still reaches the end: with 4 places,
        // 0.999 gives index 3, the last.
        m_where = *rc::gen::inRange(0, 1000) / 1000.0;
        m_to = *rc::gen::inRange(0, 1000) / 1000.0;
        if (m_kind == Typing)
            m_text = *rc::gen::element(QByteArray("x"), QByteArray("hello "), QByteArray("abc def"),
                                       QByteArray("caf\xC3\xA9 "), QByteArray("\xD0\xB6\xD0\xB6"),
                                       QByteArray("1234567890"));
        else if (m_kind == Pasting)
            m_text = AnyBytes(true);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        const TModelDocument *doc = model.ActiveDoc();
        Pre(doc != nullptr);
        const long at = placeAt(doc->Text, m_where);
        // Scintilla joins typing that goes on where the last typing ended into one undo step, so
        // such a place is left out and each typing stays an undo step of its own.
        if (m_kind == Typing)
            Pre(at != doc->TypedEnd);
        if (m_kind == Pasting)
            Pre(!m_text.isEmpty());
        // Two fractions can fall on the same place or come in reverse order; only a stretch of at
        // least one byte is kept, so the length removed in Change is positive.
        if (m_kind == Deleting)
            Pre(placeAt(doc->Text, m_to) > at);
    }
    std::string Story() const override
    {
        const std::string at = "at " + std::to_string(int(m_where * 100)) + "% of the places";
        switch (m_kind) {
        case Typing:
            return "Type " + Escaped(m_text) + ' ' + at;
        case Pasting:
            return "Paste " + Escaped(m_text) + ' ' + at;
        case Deleting:
            break;
        }
        return "Select from " + std::to_string(int(m_where * 100)) + "% to " +
               std::to_string(int(m_to * 100)) + "% of the places and press Delete";
    }

protected:
    // Works out the new text by itself, from the same places that Do uses on the editor. The edit
    // is made on a copy, since `text` refers to the model's own bytes until Edit takes the result.
    void Change(TSessionModel &model) const override
    {
        const QByteArray &text = model.ActiveDoc()->Text;
        const long at = placeAt(text, m_where);
        if (m_kind == Deleting) {
            const long to = placeAt(text, m_to);
            model.Edit(QByteArray(text).remove(at, to - at));
            return;
        }
        QByteArray inserted = m_text;
        if (m_kind == Pasting) {
            // Pasted line breaks become the document's.
            inserted.replace("\r\n", "\n").replace('\r', '\n');
            // CR LF had to be replaced before the lone CR, or it would have become two breaks.
            // With line feeds alone left, one replacement is enough: in a CR LF document "a\rb"
            // ends as "a\r\nb".
            inserted.replace("\n", model.ActiveDoc()->LineBreak);
        }
        // The end of the typing is counted in bytes: "caf\xC3\xA9 " is 6 bytes long, so typed at 4
        // it ends at 10. A paste passes -1, which equals no place.
        model.Edit(QByteArray(text).insert(at, inserted),
                   m_kind == Typing ? at + m_text.size() : -1);
    }
    void Do(const TSessionModel &before, TSession &session) const override
    {
        TRichEdit *editor = session.ActiveEditor();
        // The offsets come from the text before the step, which is what the editor holds at this
        // moment.
        const QByteArray &text = before.ActiveDoc()->Text;
        const long at = placeAt(text, m_where);
        switch (m_kind) {
        case Typing:
            moveCaret(editor, at);
            typeText(editor, QString::fromUtf8(m_text));
            break;
        case Pasting:
            // The text goes to the clipboard with its line breaks as drawn; turning them into the
            // document's is the program's work, which the model's result then checks.
            QGuiApplication::clipboard()->setText(QString::fromUtf8(m_text));
            moveCaret(editor, at);
            session.Fixture.form->Paste1->trigger();
            break;
        case Deleting:
            editor->SetSel(int(at), int(placeAt(text, m_to)));
            QTest::keyClick(editor, Qt::Key_Delete);
            break;
        }
    }

private:
    Kind m_kind = Typing;
    double m_where = 0;
    double m_to = 0;
    QByteArray m_text;
};

class TUndo : public TStep
{
public:
    TUndo() = default;
    // Runs the precondition at once, so that an Undo the model cannot foretell is not even drawn.
    // The default constructor has no model to ask and leaves the check to RapidCheck.
    explicit TUndo(const TSessionModel &model) { checkPreconditions(model); }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(model.ActiveDoc() != nullptr && model.ActiveDoc()->UndoKnown);
    }
    std::string Story() const override { return "Undo"; }

protected:
    void Change(TSessionModel &model) const override { model.UndoActive(); }
    void Do(const TSessionModel &, TSession &session) const override
    {
        session.Fixture.form->Undo1->trigger();
    }
};

class TSelectTab : public TStep
{
public:
    explicit TSelectTab(const TSessionModel &model)
    {
        Pre(model.Docs.size() > 1);
        // The tab already in front may be drawn too; selecting it must change nothing.
        m_tab = *rc::gen::inRange<int>(0, int(model.Docs.size()));
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(m_tab < int(model.Docs.size()));
    }
    std::string Story() const override { return "Select tab " + std::to_string(m_tab + 1); }

protected:
    void Change(TSessionModel &model) const override { model.Active = m_tab; }
    void Do(const TSessionModel &, TSession &session) const override
    {
        // m_tab counts both the model's documents and the window's sheets, so the two must stay in
        // the same order.
        session.Fixture.form->PageControl1->SetActivePage(session.Fixture.Sheet(m_tab));
    }

private:
    int m_tab = 0;
};

} // namespace

TStepPointer Given::New()
{
    return std::make_shared<TNew>();
}

TStepPointer Given::Open(const QString &name, bool byDrop)
{
    return std::make_shared<TOpen>(byDrop ? TOpen::ByDrop : TOpen::ByDialog, name);
}

TStepPointer Given::Type(const QByteArray &text, double where)
{
    return std::make_shared<TEdit>(TEdit::Typing, text, where);
}

TStepPointer Given::Paste(const QByteArray &text, double where)
{
    return std::make_shared<TEdit>(TEdit::Pasting, text, where);
}

TStepPointer Given::Undo()
{
    return std::make_shared<TUndo>();
}

// The weights add up to 18, so an edit comes about 8 times in 18 and a fill once. Each generator
// passes the model to the step's constructor, where a failed Pre discards the draw.
rc::Gen<TStepPointer> DocumentStep(const TSessionModel &model)
{
    return rc::gen::weightedOneOf<TStepPointer>(
        {{2, rc::state::gen::execOneOfWithArgs<TNew>()(model)},
         {3, rc::state::gen::execOneOfWithArgs<TOpen>()(model)},
         {1, rc::state::gen::execOneOfWithArgs<TFill>()(model)},
         {8, rc::state::gen::execOneOfWithArgs<TEdit>()(model)},
         {2, rc::state::gen::execOneOfWithArgs<TUndo>()(model)},
         {2, rc::state::gen::execOneOfWithArgs<TSelectTab>()(model)}});
}
