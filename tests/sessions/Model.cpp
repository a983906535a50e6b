/*
 * Plays an editing session in memory, so that what a program shows and writes can be compared with
 * what it should. Commands act on Docs and on Files, a small file system of names, links and
 * numbered contents. Saves pass through write, which puts the bytes in Files and then has Notice
 * compare each document that has a file with that file. Known and Noticed carry that comparison:
 * Known decides whether Save asks before overwriting, Noticed whether Notice has news. An exit or
 * a kill leads into a new start, where half-written files are offered back before the texts of a
 * killed copy are recovered.
 */
#include "sessions/Model.h"

#include <QUtf8StringView>

#include <algorithm>

TShownFile ShownFile(const QByteArray &bytes)
{
    const bool little = bytes.startsWith("\xFF\xFE");
    // The even length also lets the loop below read bytes[i + 1] without running past the end. A
    // file of the mark alone passes and shows as empty UTF-16 text.
    if ((!little && !bytes.startsWith("\xFE\xFF")) || bytes.size() % 2 != 0)
        return {bytes, TModelEncoding::Bytes};
    QString text;
    for (qsizetype i = 2; i < bytes.size(); i += 2) {
        const uchar first = uchar(bytes[i]);
        const uchar second = uchar(bytes[i + 1]);
        // Little-endian bytes 75 00 give 0x0075, "u"; big-endian 00 E9 give 0x00E9. The uchar
        // casts matter: a negative char would set the high bits.
        text += QChar(little ? second << 8 | first : first << 8 | second);
    }
    // A lone surrogate has no UTF-8 form, so toUtf8 would lose it and a save could not give the
    // file's bytes back. Such a file is held as plain bytes instead.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return {bytes, TModelEncoding::Bytes};
    }
    return {text.toUtf8(), little ? TModelEncoding::Utf16LE : TModelEncoding::Utf16BE};
}

TModelEncoding SavedEncoding(const QByteArray &text, TModelEncoding encoding)
{
    return QUtf8StringView(text).isValidUtf8() ? encoding : TModelEncoding::Bytes;
}

QByteArray SavedBytes(const QByteArray &text, TModelEncoding encoding)
{
    // Settled first, so that the decoding below only meets valid UTF-8 and replaces nothing.
    encoding = SavedEncoding(text, encoding);
    if (encoding == TModelEncoding::Bytes)
        return text;
    const bool little = encoding == TModelEncoding::Utf16LE;
    QByteArray bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    // Goes by UTF-16 units, not characters: U+1F600 is the pair D83D DE00, saved little-endian as
    // 3D D8 00 DE.
    for (const QChar c : QString::fromUtf8(text)) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

QByteArray FirstLineBreak(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            return "\n";
        // CR LF has to be told from a lone CR by the next byte; a CR that ends the text counts as
        // a lone one.
        if (text[i] == '\r')
            return i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n" : "\r";
    }
    return "\r\n";
}

// The end of a line is the offset of its break, and the next start is past the whole break:
// "ab\r\nc" gives (0, 2) and (4, 5). An empty line within the text is kept, with start equal to
// end.
std::vector<std::pair<long, long>> LinesOf(const QByteArray &text)
{
    std::vector<std::pair<long, long>> lines;
    long start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.emplace_back(start, long(i));
        // Steps over the LF of a CR LF, which would otherwise count as an empty line of its own.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = long(i) + 1;
    }
    // After a final line break start equals the size, so no further line is added; text without
    // one still gets its last line.
    if (start < text.size())
        lines.emplace_back(start, long(text.size()));
    return lines;
}

// Follows one link only, and a link wins over a regular name spelled the same.
QString TModelFiles::Resolved(const QString &name) const
{
    const auto link = Links.find(name);
    return link == Links.end() ? name : link->second;
}

std::optional<int> TModelFiles::FileOf(const QString &name) const
{
    const auto found = Names.find(Resolved(name));
    return found == Names.end() ? std::nullopt : std::optional<int>(found->second);
}

std::optional<QByteArray> TModelFiles::Bytes(const QString &name) const
{
    const std::optional<int> file = FileOf(name);
    return file ? std::optional<QByteArray>(Contents.at(*file)) : std::nullopt;
}

void TModelFiles::Write(const QString &name, const QByteArray &bytes)
{
    // Keeping the file's number is what lets its other hard links see the new bytes.
    if (const std::optional<int> file = FileOf(name)) {
        Contents[*file] = bytes;
        return;
    }
    const auto link = Links.find(name);
    // A link whose target is gone stays a link: the new file is made under the target's name.
    Replace(link == Links.end() ? name : link->second, bytes);
}

void TModelFiles::Replace(const QString &name, const QByteArray &bytes)
{
    // A fresh number parts this name from its hard links, which go on reaching the old contents.
    Names[name] = NextFile;
    Contents[NextFile++] = bytes;
}

void TModelFiles::Remove(const QString &name)
{
    // Only the name goes. The contents stay in Contents, where another hard link may still reach
    // them.
    Names.erase(name);
}

void TModelFiles::Rename(const QString &from, const QString &to)
{
    // The name `from` must exist, as at() throws otherwise. A file already named `to` loses that
    // name, as in a rename over it.
    Names[to] = Names.at(from);
    Names.erase(from);
}

void TModelFiles::HardLink(const QString &existing, const QString &name)
{
    Names[name] = Names.at(existing);
}

TSessionModel TSessionModel::Initial(bool canFailSaves, int unfixed)
{
    TSessionModel m;
    m.CanFailSaves = canFailSaves;
    m.Unfixed = unfixed;
    m.Files.Replace(QStringLiteral("a.txt"), "file a\nsecond line\n");
    m.Files.Replace(QStringLiteral("b.txt"), "file b\r\nwith CR LF\r\n");
    static constexpr char c[] = "c\rold\r\0nul \xff\xfe bad\n";
    // The length comes from the array, less its closing NUL, because the text holds a NUL of its
    // own at which a plain C string would end.
    m.Files.Replace(QStringLiteral("c.txt"), QByteArray(c, sizeof c - 1));
    // Shares the number of c.txt, so the two can be open as separate documents of one file;
    // link.txt below counts as b.txt itself.
    m.Files.HardLink(QStringLiteral("c.txt"), QStringLiteral("hard.txt"));
    m.Files.Links[QStringLiteral("link.txt")] = QStringLiteral("b.txt");
    m.Files.Replace(Unwritable, "read only\n");
    // UTF-16 with a mark, CR LF, a NUL and an astral character; and a file
    // that looks like UTF-16 and is not (an unpaired surrogate).
    static constexpr char le[] = "\xFF\xFEu\0t\0f\0\r\0\n\0\0\0\x3D\xD8\x00\xDE\r\0\n\0";
    m.Files.Replace(QStringLiteral("le.txt"), QByteArray(le, sizeof le - 1));
    static constexpr char be[] = "\xFE\xFF\0b\0\xE9\0\n\0z";
    m.Files.Replace(QStringLiteral("be.txt"), QByteArray(be, sizeof be - 1));
    static constexpr char lone[] = "\xFF\xFE\x3D\xD8x\0\n\0";
    m.Files.Replace(QStringLiteral("lone.txt"), QByteArray(lone, sizeof lone - 1));
    return m;
}

QString TSessionModel::CaptionOf(const QString &name)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name; "locked/r.txt" gives
    // "r.txt".
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

bool TSessionModel::Held(const QString &name) const
{
    for (const TModelDocument &doc : Docs) {
        if (!doc.File.isEmpty() && Files.Resolved(doc.File) == Files.Resolved(name))
            return true;
    }
    return false;
}

void TSessionModel::Open(const QString &name)
{
    // The order of the three checks shows to the user: a file already open raises no box even with
    // 20 documents, while a missing one does raise it then.
    if (Held(name))
        return;
    if (int(Docs.size()) >= MaxDocs) {
        Told.append(QStringLiteral("Max 20 Docs"));
        return;
    }
    if (!Files.Exists(name))
        return;
    TModelDocument doc;
    doc.Id = NextId++;
    const TShownFile shown = ShownFile(*Files.Bytes(name));
    doc.Text = shown.Text;
    doc.Encoding = shown.Encoding;
    doc.File = name;
    doc.Caption = CaptionOf(name);
    // The raw bytes, not the shown text: Save and Notice compare them with what the file holds.
    doc.Known = Files.Bytes(name);
    doc.Noticed = doc.Known;
    doc.LineBreak = FirstLineBreak(doc.Text);
    Docs.push_back(doc);
    Active = int(Docs.size()) - 1;
    // The name is listed as it was given, not as its link resolves.
    Recent.prepend(name);
    while (Recent.size() > MaxRecent)
        Recent.removeLast();
}

void TSessionModel::New()
{
    if (int(Docs.size()) >= MaxDocs) {
        Told.append(QStringLiteral("Max 20 Docs"));
        return;
    }
    // A new document has no file and is not changed, so Notice passes it by and it closes without
    // a prompt.
    Docs.push_back(TModelDocument());
    Docs.back().Id = NextId++;
    Active = int(Docs.size()) - 1;
}

void TSessionModel::Edit(const QByteArray &text, long typedEnd)
{
    // Needs an active document: EditDoc uses Active as an index without a check.
    EditDoc(Active, text, typedEnd);
}

void TSessionModel::EditDoc(int d, const QByteArray &text, long typedEnd)
{
    TModelDocument &doc = Docs[size_t(d)];
    // The step keeps where typing had ended along with the text, so that Undo brings both back.
    doc.Undo.push_back({doc.Text, doc.TypedEnd});
    doc.Text = text;
    doc.Changed = true;
    doc.TypedEnd = typedEnd;
}

void TSessionModel::UndoActive()
{
    TModelDocument &doc = Docs[size_t(Active)];
    if (doc.Undo.empty())
        return;
    doc.Text = doc.Undo.back().Text;
    doc.TypedEnd = doc.Undo.back().TypedEnd;
    doc.Undo.pop_back();
    // Undo marks the document changed even when it arrives at the text the file holds. Encoding
    // stays as it is: after a reload is undone, the old text saves in the encoding of the reloaded
    // file.
    doc.Changed = true;
}

void TSessionModel::reload(TModelDocument &doc, const QByteArray &bytes)
{
    // A reload is one step that Undo takes back.
    doc.Undo.push_back({doc.Text, doc.TypedEnd});
    const TShownFile shown = ShownFile(bytes);
    doc.Text = shown.Text;
    doc.Encoding = shown.Encoding;
    doc.Changed = false;
    // With both set to the file's bytes, the next Notice finds no news and Save asks nothing.
    doc.Known = bytes;
    doc.Noticed = bytes;
    doc.TypedEnd = -1;
    doc.LineBreak = FirstLineBreak(shown.Text);
    doc.SaveFailed = false;
    doc.Notice = TModelNotice::None;
}

QString TSessionModel::TabName(const TModelDocument &doc) const
{
    const auto same = [&doc](const TModelDocument &other) { return other.Caption == doc.Caption; };
    // The count includes doc itself, so two is the first number that means a shared caption.
    if (std::count_if(Docs.begin(), Docs.end(), same) < 2)
        return doc.Caption;
    // Works out the position from the address, so doc must be an element of Docs and not a copy.
    // The third document gives 3.
    const auto tab = &doc - Docs.data() + 1;
    return QStringLiteral("%1 (tab %2)").arg(doc.Caption).arg(tab);
}

void TSessionModel::Notice()
{
    for (TModelDocument &doc : Docs) {
        if (doc.File.isEmpty())
            continue;
        const std::optional<QByteArray> now = Files.Bytes(doc.File);
        // Compared with Noticed, not Known, so a change the user kept their text over is not told
        // of again until the file changes once more.
        if (now == doc.Noticed)
            continue;
        if (!now) {
            // Deleted or renamed away: the text is all that is left.
            doc.Changed = true;
            doc.Noticed = now;
            doc.Notice = TModelNotice::Gone;
            doc.NoticeName = TabName(doc);
        } else if (!doc.Changed) {
            reload(doc, *now);
        } else {
            // One notice, telling of the latest state; it waits.
            doc.Noticed = now;
            doc.Notice = TModelNotice::Changed;
            doc.NoticeName = TabName(doc);
        }
    }
}

void TSessionModel::AnswerNotice(int d, bool reload)
{
    Active = d;
    TModelDocument &doc = Docs[size_t(d)];
    // The parameter hides the method of the same name, hence this->reload. It takes the file as it
    // is now, not as it was when the notice came up.
    if (reload && doc.Notice == TModelNotice::Changed)
        this->reload(doc, *Files.Bytes(doc.File));
    doc.Notice = TModelNotice::None;
}

bool TSessionModel::write(int d, const QString &name)
{
    TModelDocument &doc = Docs[size_t(d)];
    // Compares file numbers, so a save through any other name of the unwritable file fails too.
    // Text and Changed stay, and a later close asks again.
    if (CanFailSaves && Files.FileOf(name) == Files.FileOf(Unwritable)) {
        // Nothing was written, and nothing is taken for another program's
        // change: the document knows the file as it is.
        doc.Known = Files.Bytes(name);
        doc.Noticed = doc.Known;
        doc.SaveFailed = true;
        return false;
    }
    doc.SaveFailed = false;
    const QByteArray bytes = SavedBytes(doc.Text, doc.Encoding);
    // Once text that is not UTF-8 has been saved, the document stays one of bytes, even if later
    // edits make its text valid again.
    doc.Encoding = SavedEncoding(doc.Text, doc.Encoding);
    Files.Write(name, bytes);
    // The file is whole again: what it held before a killed save is not
    // offered back over this save.
    const int file = *Files.FileOf(name);
    const QString resolved = Files.Resolved(name);
    // The number finds an entry recorded under another hard link of this file; the name finds one
    // whose name has since come to stand for a new file.
    std::erase_if(Unfinished, [&](const TUnfinished &write) {
        return write.File == file || write.Name == resolved;
    });
    doc.Changed = false;
    doc.Known = bytes;
    doc.Noticed = bytes;
    doc.TypedEnd = -1;
    doc.Notice = TModelNotice::None;
    // Our own write is a change of the file for every other document of it;
    // while a loop over the documents runs, they look once it has ended.
    if (!m_inLoop && !m_ending)
        Notice();
    return true;
}

bool TSessionModel::Save(int d, const TAnswers &answers, int &saveAsUsed)
{
    TModelDocument &doc = Docs[size_t(d)];
    if (doc.File.isEmpty()) {
        // The counter belongs to the caller, so several untitled documents in one Close All take
        // successive names. SaveAsNames must not be empty, as its size is the divisor.
        const QString name = answers.SaveAsNames[size_t(saveAsUsed++) % answers.SaveAsNames.size()];
        return SaveAs(d, name);
    }
    const std::optional<QByteArray> now = Files.Bytes(doc.File);
    // A file that is gone raises no question: write makes it anew.
    if (now && now != doc.Known) {
        // The question tells of the change: it is not asked about again.
        doc.Noticed = now;
        if (!answers.Overwrite)
            return false;
    }
    return write(d, doc.File);
}

bool TSessionModel::SaveAs(int d, const QString &name)
{
    TModelDocument &doc = Docs[size_t(d)];
    // Name and caption change before the write, so the document bears the new name even when the
    // write fails; SaveFailed then tells of it.
    doc.File = name;
    doc.Caption = CaptionOf(name);
    // The notice was of the file it had: written or not, it goes.
    doc.Notice = TModelNotice::None;
    return write(d, name);
}

bool TSessionModel::prompt(int d, const TAnswers &answers, int &promptIndex, int &saveAsIndex)
{
    if (!Docs[size_t(d)].Changed)
        return true;
    // An answer is used up only by a changed document. No counts as success: the text is given up
    // and the close goes on.
    const bool yes = answers.SavePrompts[size_t(promptIndex++) % answers.SavePrompts.size()];
    return !yes || Save(d, answers, saveAsIndex);
}

bool TSessionModel::CloseActive(const TAnswers &answers)
{
    int prompts = 0;
    int saveAs = 0;
    if (!ActiveDoc() || !prompt(Active, answers, prompts, saveAs))
        return false;
    Docs.erase(Docs.begin() + Active);
    // The last tab becomes active, or -1 when none is left.
    Active = int(Docs.size()) - 1;
    return true;
}

bool TSessionModel::CloseAll(const TAnswers &answers, bool exiting)
{
    // Holds back the Notice that write would call, which could reload documents, or mark them
    // changed, that the loop has yet to ask about.
    m_inLoop = true;
    const bool closed = closeAll(answers, exiting);
    m_inLoop = false;
    if (!m_ending)
        Notice();
    // The program is started again at once.
    if (exiting && closed)
        offerUnfinished(answers);
    return closed;
}

void TSessionModel::EndAfter(const std::function<void()> &command, const TAnswers &answers)
{
    m_ending = true;
    command();
    // Cleared before CloseAll, so that its own Notice runs and a stopped exit still shows what the
    // command's writes changed.
    m_ending = false;
    CloseAll(answers, true);
}

bool TSessionModel::closeAll(const TAnswers &answers, bool exiting)
{
    int prompts = 0;
    int saveAs = 0;
    // Runs from the last to the first, so an erase does not shift the documents still to be
    // visited.
    for (int i = int(Docs.size()) - 1; i >= 0; --i) {
        if (!prompt(i, answers, prompts, saveAs)) {
            // The documents up to this one stay; one of them is active.
            if (Active < 0)
                Active = int(Docs.size()) - 1;
            return false;
        }
        Docs.erase(Docs.begin() + i);
        if (Active == i)
            Active = -1;
        // At exit the page before the active one is selected after each
        // close (the last page when the active one went).
        if (exiting && !Docs.empty())
            Active = Active <= 0 ? int(Docs.size()) - 1 : Active - 1;
    }
    Active = -1;
    if (exiting) {
        // Reached only when every document has closed; a stopped exit leaves the old settings,
        // which are what a start after a kill reads back.
        Written = {Recent, Wrap, PrintDialog};
        // The window goes, and its dialogs with it.
        Search = TModelSearch();
    }
    return true;
}

std::optional<std::pair<long, int>> TSessionModel::search(int d, const QByteArray &what)
{
    const QByteArray &text = Docs[size_t(d)].Text;
    const auto lines = LinesOf(text);
    while (Search.LineNo < int(lines.size())) {
        const auto [start, end] = lines[size_t(Search.LineNo++)];
        // An empty text would be found at the start of every line; here it matches nothing, and
        // the cursor runs to the end.
        const qsizetype at = what.isEmpty() ? -1 : text.mid(start, end - start).indexOf(what);
        if (at >= 0)
            return std::make_pair(long(Search.LineNo - 1), int(at) + 1);
    }
    return std::nullopt;
}

void TSessionModel::FindNext()
{
    if (Docs.empty()) {
        Search.FindOpen = false;
        return;
    }
    if (const auto found = search(Active, Search.FindText)) {
        const long start = LinesOf(Docs[size_t(Active)].Text)[size_t(found->first)].first;
        // Turns line and 1-based position into offsets in the text: a line starting at 7 with a
        // match of 4 bytes at position 3 selects 9 to 13.
        Selected = std::make_pair(start + found->second - 1,
                                  start + found->second - 1 + long(Search.FindText.size()));
        return;
    }
    Told.append(QStringLiteral("No More Matches."));
    Search.FindOpen = false;
}

void TSessionModel::ReplaceFindNext()
{
    if (Docs.empty()) {
        Search.ReplaceOpen = false;
        return;
    }
    // The Id and not the index, which would point to another document once a tab before it closed.
    Search.ReplaceDoc = Docs[size_t(Active)].Id;
    if (const auto found = search(Active, Search.ReplaceFind)) {
        Search.Pending = true;
        Search.PendingLine = int(found->first);
        Search.PendingPos = found->second;
        // Kept apart from ReplaceFind, so that Replace checks for the text that was found even if
        // the field has changed since.
        Search.PendingText = Search.ReplaceFind;
        return;
    }
    Told.append(QStringLiteral("No More Matches."));
    Search.ReplaceOpen = false;
}

void TSessionModel::Replace(bool all)
{
    // Replacements act on the document the match was found in, while it is
    // open; otherwise on the active one, with no match.
    int d = -1;
    for (int i = 0; i < int(Docs.size()); ++i) {
        if (Docs[size_t(i)].Id == Search.ReplaceDoc)
            d = i;
    }
    if (d < 0) {
        Search.Pending = false;
        d = Active;
        // Ids start at 1, so 0 matches no document.
        Search.ReplaceDoc = d >= 0 ? Docs[size_t(d)].Id : 0;
    }
    if (d < 0) {
        Search.ReplaceOpen = false;
        return;
    }
    if (Search.Pending && Search.LineNo >= 1) {
        // A reference into the document: the offsets in lines hold only until EditDoc puts other
        // text there.
        const QByteArray &text = Docs[size_t(d)].Text;
        const auto lines = LinesOf(text);
        // The match is replaced while its text is still where it was found.
        const auto [start, end] = Search.PendingLine < int(lines.size())
                                      ? lines[size_t(Search.PendingLine)]
                                      : std::make_pair(0L, 0L);
        QByteArray line = text.mid(start, end - start);
        const qsizetype at = Search.PendingPos - 1;
        // The line may have gone, which the 0, 0 pair stands in for, or have become shorter, in
        // which case mid returns less and the comparison fails.
        if (Search.PendingLine < int(lines.size()) &&
            line.mid(at, Search.PendingText.size()) == Search.PendingText) {
            line.replace(at, Search.PendingText.size(), Search.ReplaceWith);
            EditDoc(d, text.left(start) + line + text.mid(end));
            ++Search.ReplaceCount;
        }
        Search.Pending = false;
    }
    if (!all) {
        // Looks in the active document, which becomes the replace dialog's document even if the
        // replacement above was made in another.
        ReplaceFindNext();
        return;
    }
    // A copy taken after the pending replacement, so the pass builds on it.
    const QByteArray text = Docs[size_t(d)].Text;
    const auto lines = LinesOf(text);
    QByteArray rebuilt;
    long copied = 0;
    // Starts at the cursor, so lines already passed stay as they are.
    for (; Search.LineNo < int(lines.size()); ++Search.LineNo) {
        const auto [start, end] = lines[size_t(Search.LineNo)];
        const qsizetype at = Search.ReplaceFind.isEmpty()
                                 ? -1
                                 : text.mid(start, end - start).indexOf(Search.ReplaceFind);
        if (at < 0)
            continue;
        // Copies what lies between the last match and this one, then the new text. In "aXbX\ncX\n"
        // with X to become YY, the first line gives "aYY" and copied 2, the second adds "bX\ncYY"
        // and copied 7, and the rest follows below: "aYYbX\ncYY\n", two items.
        rebuilt += text.mid(copied, start + at - copied) + Search.ReplaceWith;
        copied = start + long(at) + long(Search.ReplaceFind.size());
        ++Search.ReplaceCount;
    }
    // A replacement takes the find text out, so any is an edit.
    if (copied > 0)
        EditDoc(d, rebuilt + text.mid(copied));
    Told.append(QStringLiteral("No More Matches.\r\nReplaced items: %1").arg(Search.ReplaceCount));
    Search.ReplaceOpen = false;
}

QByteArray TKillPoint::Left(const QByteArray &old, const QByteArray &written) const
{
    switch (At) {
    case AfterBytes:
        // Old "abcdef" and new "XY12" killed after 2 bytes leave "XYcdef". Bytes must not exceed
        // the length of the new text.
        return written.left(Bytes) + old.mid(Bytes);
    case AtCut:
        // All of the new text with the old tail not yet cut off: "XY12ef" in the same example. A
        // new text at least as long as the old leaves no tail.
        return written + old.mid(written.size());
    case AtSync:
        break;
    }
    return written;
}

void TSessionModel::KilledSaveAndStart(const TKillPoint &kill, const QString &argument,
                                       const TAnswers &answers)
{
    const TModelDocument &doc = Docs[size_t(Active)];
    const int file = *Files.FileOf(doc.File);
    const QByteArray old = Files.Contents.at(file);
    const QByteArray written = SavedBytes(doc.Text, doc.Encoding);
    // Set directly and not through write, so the document stays as it was before the save and is
    // recovered with its old Known.
    Files.Contents[file] = kill.Left(old, written);
    // Recorded at every kill point, even one that left the file whole; offerUnfinished drops
    // those.
    Unfinished.push_back({file, Files.Resolved(doc.File), old, written});
    crashAndStart(argument, answers);
}

void TSessionModel::CrashAndStart(const QString &argument, const TAnswers &answers)
{
    crashAndStart(argument, answers);
}

void TSessionModel::offerUnfinished(const TAnswers &answers)
{
    // What needs nothing back goes without a word: a file that holds its
    // old text or all of the new, or is gone. Another file of that name
    // now, made again or put there, is offered too (as changed since).
    std::erase_if(Unfinished, [&](const TUnfinished &write) {
        const auto name = Files.Names.find(write.Name);
        if (name == Files.Names.end())
            return true;
        const QByteArray &now = Files.Contents.at(name->second);
        return now == write.Old || now == write.Written;
    });
    if (Unfinished.empty())
        return;
    OfferedPutBack = true;
    // The entries stay for the next start to offer again.
    if (answers.PutBack == TAnswers::PutBackLater)
        return;
    // Of two killed saves of one file, what it held before the first.
    if (answers.PutBack == TAnswers::PutBackYes) {
        // Goes backwards so that the oldest entry is written last. If a file held A and the first
        // kill left B, the second entry's Old is B; B goes in first, then A over it.
        for (auto write = Unfinished.rbegin(); write != Unfinished.rend(); ++write)
            Files.Contents[Files.Names.at(write->Name)] = write->Old;
    }
    Unfinished.clear();
    // A file opened by the start's argument may just have been put back, so its document must
    // follow.
    Notice();
}

void TSessionModel::KilledCopyAndStart(const QString &name, const QByteArray &typed,
                                       const QString &argument, const TAnswers &answers)
{
    // Kept out of Docs, since it belongs to the other copy. Known is the file before the typing,
    // so recovery can tell if the file has changed since.
    TModelDocument other;
    other.Known = Files.Bytes(name);
    other.Noticed = other.Known;
    const TShownFile shown = ShownFile(*other.Known);
    other.Text = typed + shown.Text;
    other.Encoding = shown.Encoding;
    other.File = name;
    other.Caption = CaptionOf(name);
    other.Changed = true;
    crashAndStart(argument, answers, {other});
}

void TSessionModel::crashAndStart(const QString &argument, const TAnswers &answers,
                                  const std::vector<TModelDocument> &others)
{
    std::vector<TModelDocument> left;
    for (const TModelDocument &doc : Docs) {
        // Only changed documents outlive a kill; the others are simply closed.
        if (doc.Changed)
            left.push_back(doc);
    }
    left.insert(left.end(), others.begin(), others.end());
    Docs.clear();
    Active = -1;
    Search = TModelSearch();
    // What the killed copy had not written is gone.
    Recent = Written.Recent;
    Wrap = Written.Wrap;
    PrintDialog = Written.PrintDialog;
    // Opened before recovery, so that a recovered text of the same file can go into this tab.
    if (!argument.isEmpty())
        Open(argument);
    offerUnfinished(answers);
    if (!answers.Recover || left.empty())
        return;
    for (TModelDocument doc : left) {
        // A file that holds the recovered text is no other program's change.
        const QByteArray saved = SavedBytes(doc.Text, doc.Encoding);
        // Save then asks nothing about a file that already holds this text. The second test leaves
        // out text that would be saved in another encoding than the document bears.
        if (!doc.File.isEmpty() && Files.Bytes(doc.File) == saved &&
            SavedEncoding(doc.Text, doc.Encoding) == doc.Encoding) {
            doc.Known = saved;
            doc.Noticed = saved;
        }
        // The recovered text goes into the open tab of its file when that
        // tab has no changes of its own.
        const auto open = std::find_if(Docs.begin(), Docs.end(), [&](const TModelDocument &d) {
            return !doc.File.isEmpty() && !d.File.isEmpty() &&
                   Files.Resolved(d.File) == Files.Resolved(doc.File);
        });
        // A tab filled here or added below is marked changed, so a second recovered text of the
        // same file gets a tab of its own.
        if (open != Docs.end() && !open->Changed) {
            // The text was typed over the file as the killed copy knew it.
            open->Known = doc.Known;
            open->Noticed = doc.Noticed;
            open->Text = doc.Text;
            open->Encoding = doc.Encoding;
            open->Changed = true;
            open->TypedEnd = -1;
            open->UndoKnown = false;
            continue;
        }
        // The texts still to come are dropped without a box.
        if (int(Docs.size()) >= MaxDocs)
            break;
        // NextId runs on across starts, so a recovered document does not take the Id of an earlier
        // one.
        doc.Id = NextId++;
        doc.Notice = TModelNotice::None;
        doc.Undo.clear();
        doc.TypedEnd = -1;
        doc.FontSize = 10;
        doc.LineBreak = FirstLineBreak(doc.Text);
        Docs.push_back(doc);
        Active = int(Docs.size()) - 1;
    }
    // Runs once all tabs stand, with the Noticed each recovered document brought along, so a
    // change made to its file since then raises its notice.
    Notice();
}
