#pragma once
// The file-system work of the engine's long commands as plain functions a
// worker can call: each takes what the window showed when the command began
// and returns a result the window applies afterwards. None of them reads or
// writes the window.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "AppError.h"
#include "DateTaken.h"
#include "LongWork.h"
#include "NamePlan.h"

namespace kirabo {

// The after-list and the rows marked in it.
struct PlannedNames {
    std::vector<std::string> after;
    std::vector<std::size_t> marked;
    std::vector<RefusalReason> reasons;  // one per marked row
};

// `ignoresCase`: the folder takes two spellings of a name for one entry.
PlannedNames planFor(const std::vector<std::string>& before, const PlanOptions& options,
                     const std::unordered_set<std::string>& unlistedNames, bool ignoresCase);

// The order of the before-list, which is the order of numbering.
enum class ListingOrder { FileSystem, ByName, ByDateTaken };

struct ListingResult {
    std::vector<std::string> files;  // the before-list
    std::vector<DateTaken> dates;    // per row when ordered by the date taken, else none
    std::unordered_set<std::string> unlistedNames;
    bool ignoresCase = false;        // the folder compares names ignoring case
    PlannedNames plan;               // empty when there are no files
};

// Lists `folder` in `order` and plans its new names. Reading the dates
// reports its progress with a known total.
[[nodiscard]] ListingResult listAndPlan(const std::string& folder, ListingOrder order, const PlanOptions& options,
                          const WorkControl& control);

struct RunResult {
    std::vector<char> failed;   // per row: refused or failed
    std::size_t renamed = 0;    // files now under their new names
    bool stopped = false;       // stopped on request before every rename was done
    // A journal write after the first rename failed; the run went as far as
    // it safely could and the error is shown once the folder is re-listed.
    std::optional<AppError> journalError;
};

// The run: journal every pair, then rename. A journal that cannot be written
// before the first rename throws, with nothing renamed. A stop is honoured
// between renames; the journal then says the run did not finish.
[[nodiscard]] RunResult performRun(const std::string& folderPath, const std::string& journalPath,
                     const std::vector<std::string>& before, const std::vector<std::string>& after,
                     const std::unordered_set<std::string>& unlistedNames, bool ignoresCase,
                     const WorkControl& control);

struct UndoResult {
    std::vector<char> failed;
    std::size_t restored = 0;   // files put back under their old names
    bool stopped = false;
};

// The undo of the run the journal records, in the folder listed as `listed`.
// A stop is honoured only before the undo opens a cycle: its temporary names
// are not journaled, so once one is taken the undo goes to the end.
[[nodiscard]] UndoResult performUndo(const std::string& folderPath, const std::string& journalPath,
                       const std::vector<std::string>& listed,
                       const std::unordered_set<std::string>& unlistedNames, bool ignoresCase,
                     const WorkControl& control);

} // namespace kirabo
