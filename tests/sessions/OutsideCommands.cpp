// Another program at work on the session's files: it rewrites a file (also
// with the same size and the old modification time put back, as cp -p and
// rsync -t do), appends to it, deletes it, renames it away or replaces it
// by a rename, or deletes it and makes a file of that name again; and the
// notices that its changes open, answered by their buttons.
#include "sessions/Commands.h"

#include "sessions/Story.h"

#include "platform/controls/PageControl.h"

#include "system/FileNames.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes `bytes` into the file at `path` in place (truncating it first),
// or appended to it; false when that fails.
bool writeInPlace(const QString &path, const QByteArray &bytes, bool append)
{
    // Without append, O_TRUNC empties the file but keeps its inode, so its other hard links show
    // the new bytes too; a missing file is created. With append, O_CREAT is left out, so appending
    // to a missing file fails instead of making one.
    const int fd = ::open(EncodeFileName(path).constData(),
                          O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC | O_CREAT), 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // The close stands first so that it runs even after a failed or short write; the descriptor is
    // never left open.
    return ::close(fd) == 0 && written;
}

class TOutside : public TStep
{
public:
    using Kind = TOutsideAct;
    using enum TOutsideAct;
    TOutside(Kind kind, const QString &name, const QByteArray &bytes)
        : m_kind(kind), m_name(name), m_bytes(bytes)
    {
    }
    explicit TOutside(const TSessionModel &model)
    {
        std::vector<QString> names;
        for (const auto &entry : model.Files.Names) {
            if (entry.first != TSessionModel::Unwritable)
                names.push_back(entry.first);
        }
        Pre(!names.empty());
        // Mostly the files the documents hold.
        std::vector<QString> held;
        for (const QString &name : names) {
            if (model.Held(name))
                held.push_back(name);
        }
        m_name = held.empty() || *rc::gen::inRange(0, 4) == 0 ? *rc::gen::elementOf(names)
                                                              : *rc::gen::elementOf(held);
        m_kind = *rc::gen::element(Rewrite, Rewrite, RewriteKeepingTime, Append, Delete, RenameAway,
                                   ReplaceByRename, MakeAgain);
        // Often the file that a killed save left for the next start to
        // offer back.
        if (!model.Unfinished.empty() && *rc::gen::inRange(0, 2) == 0) {
            m_name = (*rc::gen::elementOf(model.Unfinished)).Name;
            m_kind = *rc::gen::element(MakeAgain, MakeAgain, Rewrite, ReplaceByRename);
        }
        const QByteArray old = model.Files.Bytes(m_name).value_or(QByteArray());
        if (m_kind == RewriteKeepingTime) {
            // Other bytes of the same length.
            m_bytes = old;
            for (char &c : m_bytes)
                c = c == 'Z' ? 'Y' : 'Z';
        } else if (m_kind != Delete && m_kind != RenameAway) {
            m_bytes = AnyBytes();
            // Also UTF-16 text, or more of it after a UTF-16 file's mark.
            const bool marked = ShownFile(old).Encoding != TModelEncoding::Bytes;
            if (*rc::gen::inRange(0, 4) == 0) {
                const TModelEncoding order =
                    m_kind == Append && marked
                        ? ShownFile(old).Encoding
                        : *rc::gen::element(TModelEncoding::Utf16LE, TModelEncoding::Utf16BE);
                m_bytes = SavedBytes(AnyBytes(true), order);
                if (m_kind == Append)
                    m_bytes.remove(0, 2);
            }
        }
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        const std::optional<QByteArray> old = model.Files.Bytes(m_name);
        Pre(old.has_value() && m_name != TSessionModel::Unwritable);
        const bool linkTarget =
            std::any_of(model.Files.Links.begin(), model.Files.Links.end(),
                        [&](const auto &link) { return link.second == m_name; });
        if (m_kind == Delete || m_kind == RenameAway) {
            Pre(!linkTarget);
            return;
        }
        const QByteArray after = bytesAfter(*old);
        Pre(after != *old);
        if (m_kind == RewriteKeepingTime)
            Pre(after.size() == old->size() && !old->isEmpty());
        // A reload into the text a document shows already changes nothing a
        // person could see.
        for (const TModelDocument &doc : model.Docs)
            Pre(doc.Text != ShownFile(after).Text);
    }
    std::string Story() const override
    {
        const std::string name = Quoted(m_name);
        switch (m_kind) {
        case Rewrite:
            return "Another program rewrites " + name + " with " + Escaped(m_bytes);
        case RewriteKeepingTime:
            return "Another program rewrites " + name + " with " + Escaped(m_bytes) +
                   " (the same size) and puts its old modification time back";
        case Append:
            return "Another program appends " + Escaped(m_bytes) + " to " + name;
        case Delete:
            return "Another program deletes " + name;
        case RenameAway:
            return "Another program renames " + name + " to " + Quoted(m_name + ".moved");
        case MakeAgain:
            return "Another program deletes " + name + " and writes " + Escaped(m_bytes) +
                   " to a new file of that name";
        case ReplaceByRename:
            break;
        }
        return "Another program writes " + Escaped(m_bytes) + " to a new file and renames it to " +
               name;
    }

protected:
    QByteArray bytesAfter(const QByteArray &old) const
    {
        return m_kind == Append ? old + m_bytes : m_bytes;
    }
    void Change(TSessionModel &model) const override
    {
        TModelFiles &files = model.Files;
        switch (m_kind) {
        case Rewrite:
        case RewriteKeepingTime:
        case Append:
            files.Write(m_name, bytesAfter(*files.Bytes(m_name)));
            break;
        case Delete:
            files.Remove(m_name);
            break;
        case RenameAway:
            files.Rename(m_name, m_name + QStringLiteral(".moved"));
            break;
        case ReplaceByRename:
        case MakeAgain:
            files.Replace(m_name, m_bytes);
            break;
        }
        model.Notice();
    }
    void Do(const TSessionModel &before, TSession &session) const override
    {
        const QString path = session.Path(m_name);
        const QByteArray native = EncodeFileName(path);
        bool done = false;
        switch (m_kind) {
        case Rewrite:
            done = writeInPlace(path, m_bytes, false);
            break;
        case RewriteKeepingTime: {
            struct stat info = {};
            done = stat(native.constData(), &info) == 0 && writeInPlace(path, m_bytes, false);
            const timespec old[2] = {info.st_atim, info.st_mtim};
            done = done && utimensat(AT_FDCWD, native.constData(), old, 0) == 0;
            break;
        }
        case Append:
            done = writeInPlace(path, m_bytes, true);
            break;
        case Delete:
            done = ::unlink(native.constData()) == 0;
            break;
        case RenameAway:
            done = ::rename(native.constData(), EncodeFileName(path + ".moved").constData()) == 0;
            break;
        case ReplaceByRename:
            done = writeInPlace(path + ".new", m_bytes, false) &&
                   ::rename(EncodeFileName(path + ".new").constData(), native.constData()) == 0;
            break;
        case MakeAgain:
            // The file system may give the new file the old one's inode.
            done = ::unlink(native.constData()) == 0 && writeInPlace(path, m_bytes, false);
            break;
        }
        if (!done)
            RC_FAIL("the other program could not do it: " + Story());
        // The documents of the file under any name see the change.
        const std::optional<int> file = before.Files.FileOf(m_name);
        const bool watched =
            before.Held(m_name) ||
            std::any_of(before.Docs.begin(), before.Docs.end(), [&](const TModelDocument &doc) {
                return !doc.File.isEmpty() && before.Files.FileOf(doc.File) == file;
            });
        session.SettleAfterOutsideChange(watched);
    }

private:
    Kind m_kind = Rewrite;
    QString m_name;
    // For Append just the added part, for the other writing acts the whole new content; not used
    // by Delete and RenameAway.
    QByteArray m_bytes;
};

// The notice in a document's page answered by a click on one of its
// buttons, its tab selected first: "Reload" or "Keep my text" for another
// program's change, "OK" for a file gone. Until then it waits, whatever is
// typed meanwhile.
class TAnswerNotice : public TStep
{
public:
    TAnswerNotice(int tab, bool reload) : m_tab(tab), m_reload(reload) {}
    explicit TAnswerNotice(const TSessionModel &model) : m_reload(*rc::gen::arbitrary<bool>())
    {
        std::vector<int> told;
        for (int d = 0; d < int(model.Docs.size()); ++d) {
            if (model.Docs[size_t(d)].Notice != TModelNotice::None)
                told.push_back(d);
        }
        Pre(!told.empty());
        m_tab = *rc::gen::elementOf(told);
        checkPreconditions(model);
    }
    void checkPreconditions(const TSessionModel &model) const override
    {
        Pre(m_tab < int(model.Docs.size()) &&
            model.Docs[size_t(m_tab)].Notice != TModelNotice::None);
    }
    std::string Story() const override
    {
        return "Select tab " + std::to_string(m_tab + 1) +
               "; in the notice above its text, click \"" + button() +
               "\" (\"OK\" where the file is gone)";
    }

protected:
    void Change(TSessionModel &model) const override { model.AnswerNotice(m_tab, m_reload); }
    void Do(const TSessionModel &before, TSession &session) const override
    {
        FormFixture &f = session.Fixture;
        f.form->PageControl1->SetActivePage(f.Sheet(m_tab));
        const QString answer = before.Docs[size_t(m_tab)].Notice == TModelNotice::Gone
                                   ? QStringLiteral("OK")
                                   : QString::fromStdString(button());
        if (!f.AnswerNotice(m_tab, answer))
            RC_FAIL("the notice has no button \"" + answer.toStdString() + '"');
    }

private:
    std::string button() const { return m_reload ? "Reload" : "Keep my text"; }
    int m_tab = 0;
    bool m_reload;
};

} // namespace

TStepPointer Given::Outside(TOutsideAct act, const QString &name, const QByteArray &bytes)
{
    return std::make_shared<TOutside>(act, name, bytes);
}

TStepPointer Given::AnswerNotice(int tab, bool reload)
{
    return std::make_shared<TAnswerNotice>(tab, reload);
}

rc::Gen<TStepPointer> OutsideStep(const TSessionModel &model)
{
    return rc::state::gen::execOneOfWithArgs<TOutside, TAnswerNotice>()(model);
}
