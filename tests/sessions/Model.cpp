#include "sessions/Model.h"

QByteArray FirstLineBreak(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            return "\n";
        if (text[i] == '\r')
            return i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n" : "\r";
    }
    return "\r\n";
}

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
    if (const std::optional<int> file = FileOf(name)) {
        Contents[*file] = bytes;
        return;
    }
    const auto link = Links.find(name);
    Replace(link == Links.end() ? name : link->second, bytes);
}

void TModelFiles::Replace(const QString &name, const QByteArray &bytes)
{
    Names[name] = NextFile;
    Contents[NextFile++] = bytes;
}

void TModelFiles::Remove(const QString &name)
{
    Names.erase(name);
}

void TModelFiles::Rename(const QString &from, const QString &to)
{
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
    m.Files.Replace(QStringLiteral("c.txt"), QByteArray(c, sizeof c - 1));
    m.Files.HardLink(QStringLiteral("c.txt"), QStringLiteral("hard.txt"));
    m.Files.Links[QStringLiteral("link.txt")] = QStringLiteral("b.txt");
    m.Files.Replace(Unwritable, "read only\n");
    return m;
}

QString TSessionModel::CaptionOf(const QString &name)
{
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
    if (Held(name) || int(Docs.size()) >= MaxDocs || !Files.Exists(name))
        return;
    TModelDocument doc;
    doc.Text = *Files.Bytes(name);
    doc.File = name;
    doc.Caption = CaptionOf(name);
    doc.Known = doc.Text;
    doc.Noticed = doc.Text;
    doc.LineBreak = FirstLineBreak(doc.Text);
    Docs.push_back(doc);
    Active = int(Docs.size()) - 1;
    Recent.prepend(name);
    while (Recent.size() > MaxRecent)
        Recent.removeLast();
}

void TSessionModel::New()
{
    if (int(Docs.size()) >= MaxDocs)
        return;
    Docs.push_back(TModelDocument());
    Active = int(Docs.size()) - 1;
}

void TSessionModel::Edit(const QByteArray &text, long typedEnd)
{
    TModelDocument &doc = Docs[size_t(Active)];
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
    doc.Changed = true;
}

void TSessionModel::reload(TModelDocument &doc, const QByteArray &bytes)
{
    // A reload is one step that Undo takes back.
    doc.Undo.push_back({doc.Text, doc.TypedEnd});
    if (Knows(ReloadNotUndoable))
        doc.Undo.clear();
    doc.Text = bytes;
    doc.Changed = false;
    doc.Known = bytes;
    doc.Noticed = bytes;
    doc.TypedEnd = -1;
    doc.LineBreak = FirstLineBreak(bytes);
    doc.SaveFailed = false;
}

void TSessionModel::Notice(const TAnswers &answers)
{
    for (TModelDocument &doc : Docs) {
        if (doc.File.isEmpty())
            continue;
        const std::optional<QByteArray> now = Files.Bytes(doc.File);
        if (now == doc.Noticed)
            continue;
        if (!now) {
            // Deleted or renamed away: the text is all that is left.
            doc.Changed = true;
            doc.Noticed = now;
        } else if (!doc.Changed) {
            reload(doc, *now);
        } else {
            Asked.append(doc.Caption);
            if (answers.ReloadAnswer == TAnswers::ReloadYes)
                reload(doc, *now);
            else
                doc.Noticed = now;
        }
    }
}

bool TSessionModel::write(int d, const QString &name, const TAnswers &answers)
{
    TModelDocument &doc = Docs[size_t(d)];
    if (CanFailSaves && Files.FileOf(name) == Files.FileOf(Unwritable)) {
        // Nothing was written, and nothing is taken for another program's
        // change: the document knows the file as it is.
        doc.Known = Files.Bytes(name);
        doc.Noticed = doc.Known;
        doc.SaveFailed = true;
        return false;
    }
    doc.SaveFailed = false;
    Files.Write(name, doc.Text);
    doc.Changed = false;
    doc.Known = doc.Text;
    doc.Noticed = doc.Text;
    doc.TypedEnd = -1;
    // Our own write is a change of the file for every other document of it;
    // while a loop over the documents runs, they look once it has ended.
    if (!m_inLoop)
        Notice(answers);
    return true;
}

bool TSessionModel::Save(int d, const TAnswers &answers, int &saveAsUsed)
{
    TModelDocument &doc = Docs[size_t(d)];
    if (doc.File.isEmpty()) {
        const QString name = answers.SaveAsNames[size_t(saveAsUsed++) % answers.SaveAsNames.size()];
        return SaveAs(d, name, answers);
    }
    const std::optional<QByteArray> now = Files.Bytes(doc.File);
    if (now && now != doc.Known) {
        // The question tells of the change: it is not asked about again.
        doc.Noticed = now;
        if (!answers.Overwrite)
            return false;
    }
    return write(d, doc.File, answers);
}

bool TSessionModel::SaveAs(int d, const QString &name, const TAnswers &answers)
{
    TModelDocument &doc = Docs[size_t(d)];
    doc.File = name;
    doc.Caption = CaptionOf(name);
    return write(d, name, answers);
}

bool TSessionModel::prompt(int d, const TAnswers &answers, int &promptIndex, int &saveAsIndex)
{
    if (!Docs[size_t(d)].Changed)
        return true;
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
    Active = int(Docs.size()) - 1;
    return true;
}

bool TSessionModel::CloseAll(const TAnswers &answers, bool exiting)
{
    m_inLoop = true;
    const bool closed = closeAll(answers, exiting);
    m_inLoop = false;
    Notice(answers);
    return closed;
}

bool TSessionModel::closeAll(const TAnswers &answers, bool exiting)
{
    int prompts = 0;
    int saveAs = 0;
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
    if (exiting)
        Written = {Recent, Wrap, PrintDialog};
    return true;
}

void TSessionModel::CrashAndStart(const QString &argument, const TAnswers &answers)
{
    std::vector<TModelDocument> left;
    for (const TModelDocument &doc : Docs) {
        if (doc.Changed)
            left.push_back(doc);
    }
    Docs.clear();
    Active = -1;
    // What the killed copy had not written is gone.
    Recent = Written.Recent;
    Wrap = Written.Wrap;
    PrintDialog = Written.PrintDialog;
    if (!argument.isEmpty())
        Open(argument);
    if (!answers.Recover || left.empty())
        return;
    for (TModelDocument doc : left) {
        // The recovered text goes into the open tab of its file when that
        // tab has no changes of its own.
        const auto open = std::find_if(Docs.begin(), Docs.end(), [&](const TModelDocument &d) {
            return !doc.File.isEmpty() && !d.File.isEmpty() &&
                   Files.Resolved(d.File) == Files.Resolved(doc.File);
        });
        if (open != Docs.end() && !open->Changed) {
            // The text was typed over the file as the killed copy knew it.
            open->Known = doc.Known;
            open->Noticed = doc.Noticed;
            open->Text = doc.Text;
            open->Changed = true;
            open->TypedEnd = -1;
            open->UndoKnown = false;
            continue;
        }
        if (int(Docs.size()) >= MaxDocs)
            break;
        doc.Undo.clear();
        doc.TypedEnd = -1;
        doc.FontSize = 10;
        doc.LineBreak = FirstLineBreak(doc.Text);
        Docs.push_back(doc);
        Active = int(Docs.size()) - 1;
    }
    Notice(answers);
}
