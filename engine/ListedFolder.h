#pragma once
// The working folder as one listing saw it, its rows included. A listing
// makes a new value; the run and the undo that follow receive it whole and
// only read it: a later listing, or the case a run learns, makes another.
// The lists in it are shared, so that a value that differs in one part (the
// case learned, the files' facts dropped) costs none of the rest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "FileIdentity.h"
#include "ListedFiles.h"
#include "NamePlan.h"  // ListingOrder
#include "Shared.h"

namespace kirabo {

struct ListedFolder {
    std::string path;                        // as listed, ending with "/"
    std::optional<FolderIdentity> identity;  // the folder listed, as it was then; none when it could not be read
    ListingOrder order = ListingOrder::ByName;
    // The before-list: the names listed, in the listing's order.
    Rows rows;
    // The rows in the order the folder yielded them, for renaming in that
    // order; none when the rows are in that order already or it is not known.
    Shared<std::vector<std::uint32_t>> folderOrder;
    // Names in the folder that are not listed (hidden files, folders,
    // devices, the program's own files): a rename onto one of them can
    // never succeed.
    Shared<std::unordered_set<std::string>> unlistedNames;
    // Whether the folder takes two spellings of a name for one entry (FAT,
    // exFAT, SMB shares, case-folding ext4 folders), as its file system told
    // when it was listed, or as probed right before a run or an undo where
    // only a probe can tell; names are then compared that way.
    bool ignoresCase = false;
    // What the listing saw of each row's file: a run refuses a row whose
    // file is no longer that one (a second window's run moved it). None
    // once a run or an undo has moved the files.
    Shared<ListedFiles> listedFiles;
    // Ordered by the date taken: how many rows were placed by their
    // modification time, and how many by no date at all.
    std::size_t modifiedTimeRows = 0;
    std::size_t undatedRows = 0;
};

}  // namespace kirabo
