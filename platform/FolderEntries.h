#pragma once
// A folder's entries as the renames see them: the folder opened once, a
// name looked up, the names read out.

#include <fcntl.h>

#include <string>
#include <string_view>
#include <vector>

#include "DirHandle.h"

namespace kirabo {

// An open folder, for renames relative to it.
class FolderHandle {
public:
    explicit FolderHandle(const std::string& folder);  // fd() < 0 when it cannot be opened
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return fd_; }
    int openError() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Whether `folderFd` holds an entry named `name` (links are not followed).
bool entryExists(int folderFd, const std::string& name);

// The exact spellings of the entries of a folder, as reading it yields them;
// empty when it cannot be read. On a folder that ignores case this is the
// one way to see which spelling an entry has.
std::vector<std::string> entrySpellings(int folderFd);

// Keeps the attributes a folder's directory read brings at hand for the
// look-ups of its files that follow, where its rules say a read brings them
// (FolderRules::directoryReadGivesAttributes): the folder is read through
// before the first look-up, and again whenever the last read is older than
// such a file system keeps what it brought. Elsewhere it does nothing. It
// only ever reads the folder.
class AttributesAhead {
public:
    AttributesAhead(int folderFd, bool readGivesAttributes);
    // Reads the folder when it has not been read yet or its last read is
    // getting old; for before a look-up, or between steps of a long run.
    void keepFresh();
    // Counts a read the caller has just made of the folder as the last.
    void justRead();

private:
    int folderFd_;
    bool enabled_;
    long long lastReadMs_ = 0;
};

// Calls `visit` with each name of the folder until it returns false.
template <typename Visit> void forEachEntry(int folderFd, Visit&& visit)
{
    const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const DirHandle dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && !visit(name))
            break;
    }
}

}  // namespace kirabo
