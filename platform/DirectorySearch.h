#pragma once
// Directory search with the listing's filter: names beginning with ".",
// directories and links to directories, devices, FIFOs and sockets are skipped;
// plain files (read-only ones too), links to files and dangling links are listed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kirabo {

// What a look-up of a listed file showed, where the read of the folder
// needed one to tell what the entry is.
struct FileLook {
    bool looked = false;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;  // modification time
};

struct FolderEntries {
    std::vector<std::string> files;         // listed names, in the order readdir yields them
    std::vector<std::uint64_t> fileInodes;  // beside files: the inode number readdir gave each
    // Beside files, once one of them had to be looked up (a file system that
    // does not say what each entry is, as FUSE bridges to shares do); empty
    // where none was.
    std::vector<FileLook> fileLooks;
    std::vector<std::string> others;  // every other name in the folder except "." and ".."
    // Why the folder could not be opened or read to the end (an errno), or 0.
    int error = 0;
};

// A folder that is missing or cannot be read gives two empty lists and its error.
// `seen`, when given, is told every so often how many entries were read.
FolderEntries searchFolder(const std::string& folder, const std::function<void(std::size_t)>& seen = {});

}  // namespace kirabo
