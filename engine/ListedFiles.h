#pragma once
// What a listing saw of each file it listed, so that a run started from that
// listing can tell that the file at a row's name is still the one listed: a
// second window, or any program, may have renamed the folder's files since.
// Where inode numbers last, the inode number the directory read gave, which
// costs no look-up; where they do not (FUSE, FAT, exFAT), size and
// modification time, looked up as the folder is listed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FileIdentity.h"

namespace kirabo {

struct ListedFiles {
    // Per row: the inode numbers, where they last; or the sizes and times.
    // No entries when nothing is known.
    std::vector<std::uint64_t> inodes;
    std::vector<std::uint64_t> sizes;
    std::vector<std::int64_t> seconds;  // beside sizes
    // The listed names in their order, in brief: rows given to a run are
    // compared only when they are the rows listed.
    std::uint64_t namesPrint = 0;

    // Whether these are the rows `names` and something is known of each.
    bool describes(const std::vector<std::string>& names) const;
    // Whether `now`, found at row `row`'s name, is the file listed there.
    bool isListed(std::size_t row, const FileIdentity& now) const;
};

// A hash of the names in their order.
std::uint64_t namesPrint(const std::vector<std::string>& names);

}  // namespace kirabo
