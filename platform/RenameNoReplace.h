#pragma once
// Renaming inside one folder that never replaces an existing file:
// renameat2 with RENAME_NOREPLACE, falling back to link + unlink where the file
// system refuses the flag. A change of letter case only, on a file system that
// ignores case (the target is the source itself), is allowed.

#include <string>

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

// 0 on success, otherwise the errno that says why (EEXIST when the target is taken).
int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to);

// The fallback where the file system refuses RENAME_NOREPLACE: link the new
// name (which fails when it is taken), then unlink the old one. Exposed so it
// can be exercised on file systems that do support the flag.
int renameByLinking(int folderFd, const std::string& from, const std::string& to);

// Whether `folderFd` holds an entry named `name` (links are not followed).
bool entryExists(int folderFd, const std::string& name);

} // namespace kirabo
