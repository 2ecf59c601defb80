#include "RenameNoReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kirabo {
namespace {

// Whether `to` is only another spelling of `from`'s own directory entry, as
// on a file system that ignores case. A file with a second hard link is not
// taken for that: renaming one link over the other would do nothing and still
// report success.
bool isSameEntry(int folderFd, const std::string& from, const std::string& to)
{
    struct stat source, target;
    if (fstatat(folderFd, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0
        || fstatat(folderFd, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return source.st_dev == target.st_dev && source.st_ino == target.st_ino
        && source.st_nlink == 1;
}

} // namespace

FolderHandle::FolderHandle(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    , error_(fd_ < 0 ? errno : 0)
{
}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0)
        close(fd_);
}

int renameByLinking(int folderFd, const std::string& from, const std::string& to)
{
    if (linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0)
        return errno;
    if (unlinkat(folderFd, from.c_str(), 0) != 0) {
        const int error = errno;
        unlinkat(folderFd, to.c_str(), 0);  // leave the file under its old name only
        return error;
    }
    return 0;
}

int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to)
{
    if (from == to)
        return entryExists(folderFd, from) ? 0 : ENOENT;

    int error = renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        error = renameByLinking(folderFd, from, to);
    // The one place a plain rename is safe: the "existing" target is the
    // source itself, so nothing can be replaced.
    if (error == EEXIST && isSameEntry(folderFd, from, to))
        error = renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0 ? 0 : errno;
    return error;
}

bool entryExists(int folderFd, const std::string& name)
{
    struct stat status;
    return fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace kirabo
