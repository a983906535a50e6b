// The find and replace dialogs: opened by their commands, their Find Next,
// Replace and Replace All pressed with the texts typed into their fields,
// and the main window clicked again afterwards.
#include "sessions/Commands.h"

#include "sessions/Story.h"

#include "platform/controls/MenuItem.h"
#include "platform/dialogs/FindDialogs.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// A find text: mostly a piece of a line of the active document (text that
// a field can hold: UTF-8 without NUL and line breaks), or a word.
QByteArray anyFindText(const TSessionModel &model)
{
    // One word ends in a two-byte UTF-8 character, so its length in bytes (5) differs from its
    // length in characters (4).
    static const std::vector<QByteArray> words{"word", "o",    "L", "LL", "line",  "caf\xC3\xA9",
                                               "tab",  "file", "Z", "e",  "absent"};
    const TModelDocument *doc = model.ActiveDoc();
    // The upper bound is exclusive: of 0, 1 and 2, two values lead to a piece of the document.
    // Without a document the test stops before the draw.
    if (doc && *rc::gen::inRange(0, 3) > 0) {
        const auto lines = LinesOf(doc->Text);
        if (!lines.empty()) {
            // Both are byte offsets into the text, the end exclusive, as the length below is their
            // difference.
            const auto [start, end] = *rc::gen::elementOf(lines);
            const QByteArray line = doc->Text.mid(start, end - start);
            // An empty line has to be turned away here, since the draw of a start position below
            // would have an empty range.
            if (!line.isEmpty() && !line.contains('\0') && line.isValidUtf8()) {
                const long from = *rc::gen::inRange<long>(0, long(line.size()));
                // The length is 1 to 8 bytes and stays within the line. With a line of 10 bytes
                // and from at 7, min(8, 3) + 1 is 4, so the draw gives 1, 2 or 3.
                const long length =
                    *rc::gen::inRange<long>(1, std::min<long>(8, line.size() - from) + 1);
                const QByteArray piece = line.mid(from, length);
                // The cut is made by bytes and can split a character: one byte taken at offset 3
                // of "caf\xC3\xA9" is no valid UTF-8. Such a piece, or one with a tab, gives way
                // to a word from the list.
                if (piece.isValidUtf8() && !piece.contains('\t'))
                    return piece;
            }
        }
    }
    return *rc::gen::elementOf(words);
}

class TOpenSearch : public TStep
{
public:
    explicit TOpenSearch(const TSessionModel &) { m_replace = *rc::gen::arbitrary<bool>(); }
    std::string Story() const override
    {
        return m_replace ? "Give the Replace command" : "Give the Find command";
    }

protected:
    // Either command sets the line number back to 0, but only Replace clears the replace count,
    // its document and the pending mark. The find and replace texts are left alone, so a later
    // press can use those of an earlier one.
    void Change(TSessionModel &model) const override
    {
        TModelSearch &search = model.Search;
        search.LineNo = 0;
        (m_replace ? search.ReplaceOpen : search.FindOpen) = true;
        if (m_replace) {
            search.ReplaceCount = 0;
            search.ReplaceDoc = 0;
            search.Pending = false;
        }
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        TForm1 &form = *session.Fixture.form;
        (m_replace ? form.Replace1 : form.Find1)->trigger();
        // The opened dialog may have taken the activation, so the main window gets it back before
        // the step ends.
        session.ActivateWindow();
    }

private:
    bool m_replace = false;
};

class TSearchPress : public TStep
{
public:
    // The values index both tables in Story, so the three orders must agree. The two Find Next
    // buttons are kept apart because each dialog has its own find text.
    enum Button
    {
        FindNext,        // in the find dialog
        ReplaceFindNext, // in the replace dialog
        Replace,
        ReplaceAll
    };
    explicit TSearchPress(const TSessionModel &model)
    {
        // Seven entries: the first three buttons have two chances each, Replace All has one.
        m_button = *rc::gen::element(FindNext, FindNext, ReplaceFindNext, ReplaceFindNext, Replace,
                                     Replace, ReplaceAll);
        // This has to follow the draw of the button, which decides which dialog must be open, and
        // it precedes the draws of the texts.
        checkPreconditions(model);
        // Mostly the texts in the fields stay; otherwise new ones are typed.
        if (*rc::gen::inRange(0, 3) == 0)
            m_find = anyFindText(model);
        // Only the replace dialog has a replace text. An empty one is a value too: it clears the
        // field, while no value leaves the field as it was.
        if (m_button != FindNext && *rc::gen::inRange(0, 3) == 0)
            m_with = *rc::gen::element(QByteArray(), QByteArray("X"), QByteArray("word"),
                                       QByteArray("\xC3\xA9\xC3\xA9"), QByteArray("LLL"));
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(m_button == FindNext ? model.Search.FindOpen : model.Search.ReplaceOpen);
    }
    std::string Story() const override
    {
        static const char *const names[] = {"In the find dialog", "In the replace dialog",
                                            "In the replace dialog", "In the replace dialog"};
        static const char *const buttons[] = {"Find Next", "Find Next", "Replace", "Replace All"};
        std::string story = names[m_button];
        if (m_find)
            story += ", type " + Escaped(*m_find) + " as the find text";
        if (m_with)
            story += std::string(m_find ? " and " : ", type ") + Escaped(*m_with) +
                     " as the replace text";
        return story + ", press " + buttons[m_button] + ", click the main window";
    }

protected:
    void Change(TSessionModel &model) const override
    {
        TModelSearch &search = model.Search;
        // The texts are set before the switch, because the searches below take no argument and
        // work from what the model holds.
        if (m_find)
            (m_button == FindNext ? search.FindText : search.ReplaceFind) = *m_find;
        if (m_with)
            search.ReplaceWith = *m_with;
        switch (m_button) {
        case FindNext:
            model.FindNext();
            break;
        case ReplaceFindNext:
            model.ReplaceFindNext();
            break;
        case Replace:
        case ReplaceAll:
            model.Replace(m_button == ReplaceAll);
            break;
        }
    }
    void Do(const TSessionModel &, TSession &session) const override
    {
        TForm1 &form = *session.Fixture.form;
        // The cast gives both branches one pointer type, so the find field and the Find Next
        // button are reached alike in either dialog.
        TFindDialog *dialog = m_button == FindNext
                                  ? form.FindDialog1
                                  : static_cast<TFindDialog *>(form.ReplaceDialog1);
        if (m_find)
            dialog->FindEdit()->setText(QString::fromUtf8(*m_find));
        // The constructor sets m_with only for the buttons of the replace dialog, so its field can
        // be addressed directly.
        if (m_with)
            form.ReplaceDialog1->ReplaceEdit()->setText(QString::fromUtf8(*m_with));
        switch (m_button) {
        case FindNext:
        case ReplaceFindNext:
            dialog->FindNextButton()->click();
            break;
        case Replace:
            form.ReplaceDialog1->ReplaceButton()->click();
            break;
        case ReplaceAll:
            form.ReplaceDialog1->ReplaceAllButton()->click();
            break;
        }
        session.ActivateWindow();
    }

private:
    Button m_button = FindNext;
    // No value means that nothing is typed and the field keeps its text.
    std::optional<QByteArray> m_find;
    std::optional<QByteArray> m_with;
};

} // namespace

rc::Gen<TStepPointer> SearchStep(const TSessionModel &model)
{
    // One draw in five opens a dialog and four press a button. A press needs its dialog open, so
    // at least one opening has to come before it.
    return rc::gen::weightedOneOf<TStepPointer>(
        {{1, rc::state::gen::execOneOfWithArgs<TOpenSearch>()(model)},
         {4, rc::state::gen::execOneOfWithArgs<TSearchPress>()(model)}});
}
