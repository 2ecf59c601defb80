#pragma once
// Carrying out a set of renames inside one folder (row i: from[i] -> to[i])
// so that the folder ends as planned wherever it allows it: a file whose
// target is still held by another file of the set waits until that file has
// moved, a cycle (a swap) goes through a temporary name, and nothing is ever
// replaced. Used by the run and by the undo alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "LongWork.h"
#include "NameList.h"

namespace kirabo {

class AttributesAhead;

struct RenameStep {
    enum Kind : std::uint8_t {
        Direct,          // from -> to
        IntoTemporary,   // from -> the row's temporary name (breaks a cycle)
        OutOfTemporary,  // temporary name -> to (closes the cycle)
    };
    // Four bytes a step: a plan of a million rows holds a million steps.
    std::uint32_t row : 30;
    Kind kind : 2;
};
inline constexpr std::size_t mostPlannedRows = std::size_t{1} << 30;

// Why a row is refused.
enum class RefusalReason : std::uint8_t {
    NotPlain,            // the old or the new name is not a bare name the folder can hold
    NotInFolder,         // the old name is not in the folder
    SourceTwice,         // the same file is to go two ways
    TargetTaken,         // an earlier row has the same new name
    TargetSameToFolder,  // an earlier row's new name differs only in a way the folder ignores (letter case)
    TargetHeld,          // the new name is held by an entry that stays where it is
    WaitsOnRefused,      // the new name is held by a row that is refused itself
};

struct RenamePlan {
    // In the order they are to be done. Every OutOfTemporary step comes after
    // all other steps, from `firstClosingStep` on.
    std::vector<RenameStep> steps;
    std::size_t firstClosingStep = 0;
    // Per row: the temporary name it passes through, empty for most rows.
    // No entries at all while no row needs one, the usual case.
    std::vector<std::string> temporaryNames;
    // Rows that cannot succeed and are never attempted: a name that is not
    // plain, a source that is not in the folder, a target another row has
    // already claimed, or a target held by an entry that is not moving.
    std::vector<std::size_t> refusedRows;
    std::vector<RefusalReason> refusalReasons;  // beside refusedRows, one each

    bool hasTemporaries() const { return firstClosingStep < steps.size(); }
};

// Plans the renames of `from` -> `to` (same length, fewer than
// mostPlannedRows rows, std::length_error otherwise) in a folder holding the
// `listed` files and the `unlisted` other entries. Rows with from == to need
// nothing; a row that repeats an earlier row's pair exactly is done once.
// A row waiting for the name of a row that can never move is refused too.
// With `ignoresCase`, names are compared as such a folder compares them
// (case-folded): a target held under another spelling is taken, and a change
// of case only passes through a temporary name.
// A folder that changed since it was listed only costs precision: the
// renames never replace, so a target taken meanwhile makes that row fail.
//
// `folderOrder`, when given, holds the indices of `listed` in the order the
// folder yielded them. Rows that are free to go in any order (everything but
// the later links of a chain and the cycles) are then renamed in the order
// their sources appear there, rows whose source is not listed after them:
// most file systems find an entry faster in their own order than in name
// order. Which file ends under which name is the same in any order.
[[nodiscard]] RenamePlan planRenames(NameView from, NameView to, NameView listed,
                                     const std::unordered_set<std::string>& unlisted, bool ignoresCase = false,
                                     const std::vector<std::uint32_t>& folderOrder = {});
// The same where the files to rename are the listing itself (the run);
// `folderOrder` then holds rows.
[[nodiscard]] RenamePlan planRenames(NameView from, NameView to, const std::unordered_set<std::string>& unlisted,
                                     bool ignoresCase = false, const std::vector<std::uint32_t>& folderOrder = {});

// Whether `order` holds each of the rows 0 .. rows-1 once.
[[nodiscard]] bool holdsEachRowOnce(const std::vector<std::uint32_t>& order, std::size_t rows);

// How a caller watches and stops performRenames: progress is reported as
// rows moved out of the rows that move (the closing steps count at the end),
// and a stop is honoured before any step below `stoppableEnd`, never inside
// a step.
struct StepControl {
    const WorkControl* work = nullptr;
    WorkKind what = WorkKind::Renaming;
    std::size_t stoppableEnd = SIZE_MAX;
    // Where a directory read answers the look-ups of the files for a while,
    // kept fresh between steps: each step's look-up of the name it moves is
    // then answered without a round trip of its own. None: nothing read.
    AttributesAhead* attributes = nullptr;
};

// Does steps [begin, end) of `plan` in the folder open as `folderFd` and marks
// the rows whose rename failed in `failed` (one flag per row). A row whose
// step into its temporary name failed does not attempt its closing step.
// On a folder that ignores case, a row whose new spelling does not read
// back from the folder afterwards is counted as failed.
// Returns the step it got to: `end`, or an earlier one when it was stopped.
[[nodiscard]] std::size_t performRenames(int folderFd, NameView from, NameView to, const RenamePlan& plan,
                                         std::size_t begin, std::size_t end, std::vector<char>& failed,
                                         const StepControl& control = {});

// The rows steps [0, reached) have put at their targets.
std::size_t rowsAtTarget(const RenamePlan& plan, std::size_t reached, const std::vector<char>& failed);

// The first step that takes a temporary name: from there on a cycle is open
// until the closing steps; the plan's size when there is none.
std::size_t firstOpeningStep(const RenamePlan& plan);

// One flag per row, set for the rows the plan refused; performRenames adds
// the rows that fail while renaming.
std::vector<char> refusedFlags(const RenamePlan& plan, std::size_t rowCount);

}  // namespace kirabo
