#include "DirectorySearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "DirHandle.h"

namespace kirabo {
namespace {

enum class Kind { file, other };

Kind kindOfMode(mode_t mode) { return S_ISREG(mode) ? Kind::file : Kind::other; }

// A link counts as what it points to; a dangling one is listed, since it is a
// name the user may want renamed like any other.
Kind kindOfLink(int folderFd, const char* name)
{
    struct stat target;
    if (fstatat(folderFd, name, &target, 0) != 0)
        return Kind::file;
    return S_ISDIR(target.st_mode) ? Kind::other : Kind::file;
}

// What the entry is; `look` is what a look-up showed, where one was needed.
Kind kindOf(int folderFd, const dirent& entry, FileLook& look)
{
    switch (entry.d_type) {
    case DT_REG:
        return Kind::file;
    case DT_LNK:
        return kindOfLink(folderFd, entry.d_name);
    case DT_UNKNOWN:
        break;  // some file systems do not say: ask
    default:
        return Kind::other;
    }
    struct stat own;
    if (fstatat(folderFd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::other;  // gone since readdir saw it
    look = {true, static_cast<std::uint64_t>(own.st_size), own.st_mtim.tv_sec};
    if (S_ISLNK(own.st_mode))
        return kindOfLink(folderFd, entry.d_name);
    return kindOfMode(own.st_mode);
}

}  // namespace

FolderEntries searchFolder(const std::string& folder, const std::function<void(std::size_t)>& seen)
{
    FolderEntries entries;
    DirHandle dir(opendir(folder.c_str()));
    if (!dir) {
        entries.error = errno;
        return entries;
    }
    const int folderFd = dirfd(dir.get());
    std::size_t count = 0;
    // readdir says an error only through errno; the end of the folder leaves it alone.
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (seen && ++count % 256 == 0)
            seen(count);
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        FileLook look;
        if (name[0] != '.' && kindOf(folderFd, *entry, look) == Kind::file) {
            entries.files.emplace_back(name);
            entries.fileInodes.push_back(entry->d_ino);
            if (look.looked || !entries.fileLooks.empty()) {
                entries.fileLooks.resize(entries.files.size());
                entries.fileLooks.back() = look;
            }
        } else {
            entries.others.emplace_back(name);
        }
        errno = 0;
    }
    if (errno != 0) {
        // A folder cut off half-way through (its drive gone) lists nothing rather than half.
        const int error = errno;
        entries = {};
        entries.error = error;
    }
    return entries;
}

}  // namespace kirabo
