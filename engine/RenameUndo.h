#pragma once
// The undo of the journal's run as a plain function a worker can call: it
// takes the listed folder with the rows the window showed when the undo
// began, and returns a result the window applies afterwards. It never reads
// or writes the window.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "AppError.h"
#include "ListedFolder.h"
#include "LongWork.h"
#include "Shared.h"

namespace kirabo {

struct UndoResult {
    std::vector<char> failed;
    std::size_t restored = 0;  // files put back under their old names
    std::size_t failures = 0;  // rows not put back: failed, or their file not found
    bool stopped = false;
    bool nothingToUndo = false;  // the journal holds no run left to undo
    // The journal's run is another window's or another folder's: nothing done.
    std::optional<AppError> refusal;
    std::optional<AppError> journalError;  // the undo's last mark could not be saved
    // Where every row went back: the names they went back to, in the
    // journal's order of rows.
    Rows restoredNames;
};

// The undo of the run `undoRun` the journal at `journalPath` records, in the
// folder `listed`, whose rows are as the window showed them. Each file is found by what it
// is and moved back only when it is the recorded file.
[[nodiscard]] UndoResult performUndo(const ListedFolder& listed, const std::string& undoRun,
                                     const std::string& journalPath, const WorkControl& control);

}  // namespace kirabo
