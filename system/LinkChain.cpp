/*
 * Follows a path's symbolic links one by one, listing each place passed, with the final name last.
 * Each link's owner is checked before its target is read. Links among the parent directories are
 * left to the kernel, unchecked.
 */
#include "system/LinkChain.h"

#include "system/FileNames.h"
#include "system/PrivateDirectory.h"
#include "system/SystemError.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path.
constexpr int MaxLinks = 40;

// The target of the link at `path`, a relative one taken from the link's
// directory; none, with the reason, when it cannot be read whole.
std::optional<QByteArray> linkTarget(const QByteArray &path, QString *error)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = readlink(path.constData(), target.data(), size_t(target.size()));
    // readlink cuts a long target without an error, so a completely filled buffer counts as too
    // long.
    if (length < 0 || length == target.size()) {
        Failed(error, SystemError(length < 0 ? errno : ENAMETOOLONG));
        return std::nullopt;
    }
    target.resize(length);
    // A link /a/b holding ../c gives /a/../c, which the kernel resolves at the next lstat.
    return target.startsWith('/') ? target : SplitPath(path).first + '/' + target;
}

} // namespace

bool PlantedByAnotherUser(const QByteArray &path, const struct stat &info)
{
    if (OwnedByThisUser(info))
        return false;
    struct stat directory = {};
    // Both bits must be set, as in mode 1777; a link made by the directory's own owner passes.
    return stat(SplitPath(path).first.constData(), &directory) == 0 &&
           (directory.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
           info.st_uid != directory.st_uid;
}

bool FollowLinks(const QByteArray &path, QByteArrayList *places, QString *error)
{
    *places = {path};
    for (int links = 0;; ++links) {
        struct stat info = {};
        // A missing name also ends the chain, so a dangling link succeeds with its absent target
        // last.
        if (lstat(places->last().constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        // By now 40 links were followed and 41 places listed; a loop of links ends here too.
        if (links == MaxLinks)
            return Failed(error, SystemError(ELOOP));
        if (PlantedByAnotherUser(places->last(), info))
            return Failed(error, QCoreApplication::translate(
                                     "Files", "%1 is a symbolic link that another user made in a "
                                              "directory that everyone can write to; it is not "
                                              "followed.")
                                     .arg(DisplayFileName(DecodeFileName(places->last()))));
        const std::optional<QByteArray> target = linkTarget(places->last(), error);
        if (!target)
            return false;
        places->append(*target);
    }
}
