#include "system/FileWatcher.h"

#include "system/FileNames.h"
#include "system/LinkChain.h"
#include "system/Log.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What is reported of a watched file, and of a directory that holds a
// watched name. Masks are added to, so that one inode watched both ways
// (a path that names a directory meanwhile) keeps both.
constexpr quint32 FileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_MASK_ADD;
constexpr quint32 DirectoryEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// The watch itself has gone: its file or directory was deleted or moved.
constexpr quint32 WatchGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
} // namespace

TFileWatcher::TFileWatcher(QObject *parent) : QObject(parent)
{
    m_fd.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // Without inotify nothing is reported, and the files are checked when
    // the window is activated only.
    if (!m_fd)
        return;
    m_notifier = new QSocketNotifier(m_fd.Get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TFileWatcher::ReadEvents);
}

TFileWatcher::~TFileWatcher()
{
    delete m_notifier;
}

void TFileWatcher::AddPath(const QString &path)
{
    Arm(path);
}

void TFileWatcher::RemovePath(const QString &path)
{
    const auto found = m_paths.constFind(path);
    if (found == m_paths.constEnd())
        return;
    const TWatched watched = *found;
    m_paths.erase(found);
    Disarm(watched, path);
}

// Watches the file that the path names now, and the directories where a
// file of that name can appear: the path's own, and those of the files its
// links point to, and each directory above them for the name of the next. The watches the path had
// before are let go afterwards, so a watch that it keeps is never dropped in between.
void TFileWatcher::Arm(const QString &path)
{
    const QByteArray bytes = EncodeFileName(path);
    TWatched now;
    now.File = Take(bytes, FileEvents, m_fileUsers, path);
    // The places the file can appear at, its links followed as a save
    // follows them; a link that a save would not follow ends them.
    QByteArrayList places;
    QString notFollowed;
    if (!FollowLinks(bytes, &places, &notFollowed))
        qCWarning(TovikLog, "%s watched as far as a link: %s", bytes.constData(),
                  qUtf8Printable(notFollowed));
    for (const QByteArray &place : std::as_const(places)) {
        // Each folder on the way holds the name of the next: a folder above
        // renamed, removed or made again changes the file the path names.
        for (QByteArray rest = place;;) {
            const auto [directory, name] = SplitPath(rest);
            const int watch = Take(directory, DirectoryEvents, m_directoryUsers, path);
            if (watch >= 0 && !now.Directories.contains(TDirectoryName{watch, name}))
                now.Directories.append({watch, name});
            if (directory == rest || directory == "/" || directory == ".")
                break;
            rest = directory;
        }
    }
    const TWatched before = m_paths.value(path);
    m_paths.insert(path, now);
    if (before.File != now.File)
        Release(before.File, m_fileUsers, path);
    for (const TDirectoryName &old : before.Directories) {
        const bool kept =
            std::any_of(now.Directories.cbegin(), now.Directories.cend(),
                        [&](const TDirectoryName &d) { return d.Watch == old.Watch; });
        if (!kept)
            Release(old.Watch, m_directoryUsers, path);
    }
}

void TFileWatcher::Disarm(const TWatched &watched, const QString &path)
{
    Release(watched.File, m_fileUsers, path);
    for (const TDirectoryName &directory : watched.Directories)
        Release(directory.Watch, m_directoryUsers, path);
}

int TFileWatcher::Take(const QByteArray &name, quint32 mask, QHash<int, QSet<QString>> &users,
                       const QString &path)
{
    if (!m_fd)
        return -1;
    const int watch = inotify_add_watch(m_fd.Get(), name.constData(), mask);
    if (watch >= 0)
        users[watch].insert(path);
    return watch;
}

// A watch that no path uses any longer is removed (the kernel may have
// removed it already, with its file).
void TFileWatcher::Release(int watch, QHash<int, QSet<QString>> &users, const QString &path)
{
    const auto found = users.find(watch);
    if (found == users.end() || !found->remove(path) || !found->isEmpty())
        return;
    users.erase(found);
    if (!m_fileUsers.contains(watch) && !m_directoryUsers.contains(watch))
        inotify_rm_watch(m_fd.Get(), watch);
}

void TFileWatcher::ReadEvents()
{
    QSet<QString> changed;
    QSet<QString> rearm;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd.Get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Reports were lost: every path may have changed.
                for (auto path = m_paths.keyBegin(); path != m_paths.keyEnd(); ++path) {
                    changed.insert(*path);
                    rearm.insert(*path);
                }
                continue;
            }
            if (const auto users = m_fileUsers.constFind(event->wd);
                users != m_fileUsers.constEnd()) {
                changed += *users;
                if (event->mask & WatchGone)
                    rearm += *users;
            }
            const auto users = m_directoryUsers.constFind(event->wd);
            if (users == m_directoryUsers.constEnd())
                continue;
            if (event->mask & WatchGone) {
                changed += *users;
                rearm += *users;
                continue;
            }
            const TDirectoryName entry{event->wd,
                                       QByteArray(event->name, qstrnlen(event->name, event->len))};
            for (const QString &path : *users) {
                if (m_paths.value(path).Directories.contains(entry)) {
                    changed.insert(path);
                    rearm.insert(path);
                }
            }
        }
    }
    for (const QString &path : std::as_const(rearm)) {
        if (m_paths.contains(path))
            Arm(path);
    }
    // A receiver may remove paths, or the watcher itself.
    const QPointer<TFileWatcher> alive(this);
    for (const QString &path : std::as_const(changed)) {
        if (!alive)
            return;
        if (m_paths.contains(path))
            emit FileChanged(path);
    }
}
