#include "FolderEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kirabo {

FolderHandle::FolderHandle(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error_(fd_ < 0 ? errno : 0)
{}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0)
        close(fd_);
}

bool entryExists(int folderFd, const std::string& name)
{
    struct stat status;
    return fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> entrySpellings(int folderFd)
{
    std::vector<std::string> names;
    forEachEntry(folderFd, [&](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    return names;
}

}  // namespace kirabo
