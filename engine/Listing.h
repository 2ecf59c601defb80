#pragma once
// Listing the working folder, with the plan for its files: work a worker
// can do, given what the window showed when the listing began. It never
// reads or writes the window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AppError.h"
#include "DateTaken.h"
#include "ListedFolder.h"
#include "LongWork.h"
#include "NamePlan.h"

namespace kirabo {

// What a listing is asked for, as the window showed it when it began.
struct ListingRequest {
    std::string folder;   // ending with "/"
    PlanOptions options;  // their order is the listing's
    // The program's own files (the journal, the settings), never listed.
    std::vector<std::string> ownFilePaths;
    std::string journalPath;
    // The names the folder should now hold, in the listing's order: those a
    // run just gave. Where the folder holds just these, they are the rows
    // as they are, shared rather than made again.
    Rows expected;
    // The file system the folder was on when it was last listed, if it was:
    // a folder missing since says whether its drive went with it.
    std::optional<std::uint64_t> listedDevice;
};

struct ListingResult {
    ListedFolder folder;           // its rows are the before-list
    std::vector<DateTaken> dates;  // per row when ordered by the date taken, else none
    PlannedNames plan;             // empty when there are no files
    // Stopped while the dates were read: nothing else is filled in, and
    // the listing is not to be shown.
    bool stopped = false;
    // The dates were no longer wanted while they were read: the rows are in
    // name order, without dates.
    bool datesStopped = false;
    // The folder could not be opened or read (see folderAccessError):
    // nothing else is filled in but the folder's path and order.
    std::optional<AppError> error;
};

// Lists the request's folder in the order of its options and plans its new
// names. The program's own files are not listed, nor are the temporary names
// the journal at `journalPath` records for this folder (left by a run or an
// undo cut short); a file of any other name is, even one that looks like a
// temporary name. Reading the dates reports its progress with a known total.
[[nodiscard]] ListingResult listAndPlan(const ListingRequest& request, const WorkControl& control);

}  // namespace kirabo
