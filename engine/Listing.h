#pragma once
// Listing the working folder, with the plan for its files: work a worker
// can do, given what the window showed when the listing began. It never
// reads or writes the window.

#include <optional>
#include <string>
#include <vector>

#include "AppError.h"
#include "DateTaken.h"
#include "ListedFolder.h"
#include "LongWork.h"
#include "NamePlan.h"

namespace kirabo {

struct ListingResult {
    ListedFolder folder;
    std::vector<std::string> files;  // the before-list
    std::vector<DateTaken> dates;    // per row when ordered by the date taken, else none
    PlannedNames plan;               // empty when there are no files
    // Stopped while the dates were read: nothing else is filled in, and
    // the listing is not to be shown.
    bool stopped = false;
    // The folder could not be opened or read (see folderAccessError):
    // nothing else is filled in but the folder's path and order.
    std::optional<AppError> error;
};

// Lists `folder` in `order` and plans its new names. The files named by
// `ownFilePaths` (the journal, the settings) are not listed, nor are the
// temporary names the journal at `journalPath` records for this folder
// (left by a run or an undo cut short); a file of any other name is, even
// one that looks like a temporary name. Reading the dates reports its
// progress with a known total.
[[nodiscard]] ListingResult listAndPlan(const std::string& folder, ListingOrder order, const PlanOptions& options,
                                        const std::vector<std::string>& ownFilePaths, const std::string& journalPath,
                                        const WorkControl& control);

}  // namespace kirabo
