#pragma once
// The run as a plain function a worker can call: it takes the listed folder
// and the names the window showed when the run began, and returns a result
// the window applies afterwards. It never reads or writes the window.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "AppError.h"
#include "ListedFolder.h"
#include "LongWork.h"

namespace kirabo {

struct RunResult {
    std::string runId;         // the run the journal now records; empty when none was written
    std::vector<char> failed;  // per row: refused or failed
    std::size_t renamed = 0;   // files now under their new names
    bool stopped = false;      // stopped on request before every rename was done
    // The run's last journal mark could not be saved; the journal still
    // undoes it exactly, and the error is shown once the folder is re-listed.
    std::optional<AppError> journalError;
};

// How the run treats its rows beyond their names.
struct RunOptions {
    // One number per shot: the files of a shot (NamePlan.h) move together
    // or not at all. A shot one of whose rows is refused before the run
    // keeps all its names; one whose row fails during the run has its
    // files that moved put back before the run ends. Either way its rows
    // count as not renamed, and no shot is left parted.
    bool shotsWhole = false;
};

// The run, in the folder `listed`, of its rows to the names `after`, row for
// row, as the window showed both when the run began: journal every pair with
// the file it moves, then rename. A folder that is no longer the one listed,
// or a journal at `journalPath` that cannot be written, throws, with nothing
// renamed. A stop is honoured between renames; the journal then says the
// run did not finish. The renames go in the listing's folder order where
// the plan leaves them free. Where the listing's files describe the rows, a
// row whose file is no longer the one listed (renamed or replaced since, by
// another window or program) is refused and counted in `failed`; where that
// leaves nothing to move, no journal is written.
[[nodiscard]] RunResult performRun(const ListedFolder& listed, const Rows& after, const std::string& journalPath,
                                   const WorkControl& control, const RunOptions& options = {});

// Said once, before anything is written, where no file of the folder could
// be renamed at all: an AppError FolderReadOnly, RenamesUnsupported or
// RenamesNotPermitted naming the folder. A missing folder lists nothing and
// is not met here.
void refuseUnchangeableFolder(const std::string& folder);

}  // namespace kirabo
