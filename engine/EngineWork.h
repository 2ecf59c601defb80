#pragma once
// The file-system work of the engine's long commands as plain functions a
// worker can call: each takes what the window showed when the command began
// and returns a result the window applies afterwards. None of them reads or
// writes the window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "AppError.h"
#include "DateTaken.h"
#include "FileIdentity.h"
#include "ListedFiles.h"
#include "LongWork.h"
#include "NamePlan.h"

namespace kirabo {

struct RunHeader;

// The after-list and the rows marked in it.
struct PlannedNames {
    std::vector<std::string> after;
    std::vector<std::size_t> marked;
    std::vector<RefusalReason> reasons;  // one per marked row
};

// `ignoresCase`: the folder takes two spellings of a name for one entry.
PlannedNames planFor(const std::vector<std::string>& before, const PlanOptions& options,
                     const std::unordered_set<std::string>& unlistedNames, bool ignoresCase);

struct ListingResult {
    std::vector<std::string> files;  // the before-list
    std::vector<DateTaken> dates;    // per row when ordered by the date taken, else none
    // The rows in the order the folder yielded them, for renaming in that
    // order; none when the rows are in that order already or it is not known.
    std::vector<std::uint32_t> folderOrder;
    std::unordered_set<std::string> unlistedNames;
    bool ignoresCase = false;        // the folder compares names ignoring case
    std::optional<FolderIdentity> folder;  // the folder listed, as it was then
    ListedFiles listedFiles;         // what the listing saw of each row's file
    PlannedNames plan;               // empty when there are no files
    // Stopped while the dates were read: nothing else is filled in, and
    // the listing is not to be shown.
    bool stopped = false;
    // The folder could not be opened or read (see folderAccessError):
    // nothing else is filled in.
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

struct RunResult {
    std::string runId;          // the run the journal now records; empty when none was written
    std::vector<char> failed;   // per row: refused or failed
    std::size_t renamed = 0;    // files now under their new names
    bool stopped = false;       // stopped on request before every rename was done
    // The run's last journal mark could not be saved; the journal still
    // undoes it exactly, and the error is shown once the folder is re-listed.
    std::optional<AppError> journalError;
};

// The run, in the folder listed as `listedFolder`: journal every pair with
// the file it moves, then rename. A folder that is no longer the one listed,
// or a journal that cannot be written, throws, with nothing renamed. A stop
// is honoured between renames; the journal then says the run did not finish.
// `folderOrder` is the listing's: the renames go in that order where the
// plan leaves them free. Where `listedFiles` describes the rows `before`, a
// row whose file is no longer the one listed (renamed or replaced since,
// by another window or program) is refused and counted in `failed`; where
// that leaves nothing to move, no journal is written.
[[nodiscard]] RunResult performRun(const std::string& folderPath, const std::string& journalPath,
                     const std::optional<FolderIdentity>& listedFolder, const std::vector<std::string>& before,
                     const std::vector<std::string>& after, const std::unordered_set<std::string>& unlistedNames,
                     bool ignoresCase, const WorkControl& control,
                     const std::vector<std::uint32_t>& folderOrder = {}, const ListedFiles& listedFiles = {});

struct UndoResult {
    std::vector<char> failed;
    std::size_t restored = 0;   // files put back under their old names
    std::size_t failures = 0;   // rows not put back: failed, or their file not found
    bool stopped = false;
    bool nothingToUndo = false;  // the journal holds no run left to undo
    // The journal's run is another window's or another folder's: nothing done.
    std::optional<AppError> refusal;
    std::optional<AppError> journalError;  // the undo's last mark could not be saved
};

// The undo of the run `undoRun` the journal records, in the folder listed
// as `listedFolder` holding `listed`. Each file is found by what it is and
// moved back only when it is the recorded file.
[[nodiscard]] UndoResult performUndo(const std::string& folderPath, const std::string& journalPath,
                       const std::optional<FolderIdentity>& listedFolder, const std::string& undoRun,
                       const std::vector<std::string>& listed, const std::unordered_set<std::string>& unlistedNames,
                       bool ignoresCase, const WorkControl& control,
                       const std::vector<std::uint32_t>& folderOrder = {});

// Whether the journal's run was made in the listed folder. A file system
// mounted again can come back under another device number; its path and the
// folder's inode then still tell.
bool isRecordedFolder(const RunHeader& header, const FolderIdentity& listed, const std::string& path);

// Said once, before anything is written, where no file of the folder could
// be renamed at all: an AppError FolderReadOnly, RenamesUnsupported or
// RenamesNotPermitted naming the folder. A missing folder lists nothing and
// is not met here.
void refuseUnchangeableFolder(const std::string& folder);

} // namespace kirabo
