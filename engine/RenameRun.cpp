// The rename run, as a plain function over the folder and the journal.
//
// How a run stays undoable, whatever stops it, step by step and state by
// state: RunStates.h.

#include "RenameRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Journal.h"
#include "NamePlan.h"
#include "RenameCommon.h"

namespace kirabo {

namespace {

// With one number per shot: adds to `held` (rows kept at their old names)
// every other row of a shot one of whose rows is held, and of a shot one of
// whose rows the plan then refuses, until no shot is parted.
void holdWholeShots(const ListedFolder& listed, const std::vector<std::string>& after, std::vector<std::size_t>& held)
{
    const std::vector<std::string>& before = listed.rows;
    const std::vector<std::uint32_t> starts = shotStarts(before, listed.ignoresCase);
    std::vector<char> shotHeld(before.size(), 0);  // per shot's first row
    std::vector<std::string> kept = after;
    std::vector<std::size_t> newlyHeld = held;
    for (const std::size_t row : held)
        kept[row] = before[row];
    held.clear();
    for (bool first = true; first || !newlyHeld.empty(); first = false) {
        for (const std::size_t row : newlyHeld) {
            const std::uint32_t first = starts[row];
            if (std::exchange(shotHeld[first], 1))
                continue;
            for (std::size_t r = first; r < before.size() && starts[r] == first; ++r) {
                kept[r] = before[r];
                if (after[r] != before[r])
                    held.push_back(r);
            }
        }
        const RenamePlan plan = planRenames(before, kept, listed.unlistedNames, listed.ignoresCase);
        newlyHeld.clear();
        for (const std::size_t row : plan.refusedRows)
            if (!shotHeld[starts[row]])
                newlyHeld.push_back(row);
    }
    std::sort(held.begin(), held.end());
}

// With one number per shot, once the run's renames are done: puts back the
// files that moved of every shot one of whose rows failed, and of the shots
// whose files hold the old names these need, and marks those rows failed.
// Only straight renames back are made, so that every file is always at a
// name the journal records; a row that could only go back through a
// temporary name stays, as does one whose old name another program took.
void putBackPartedShots(int folderFd, const ListedFolder& listed, const std::vector<std::string>& to,
                        const RenamePlan& plan, std::vector<char>& failed)
{
    const std::vector<std::string>& before = listed.rows;
    std::vector<char> moved(before.size(), 0);
    for (const RenameStep& step : plan.steps)
        moved[step.row] = !failed[step.row] && to[step.row] != before[step.row];
    const std::vector<std::uint32_t> starts = shotStarts(before, listed.ignoresCase);
    std::vector<std::uint32_t> parted;
    for (std::size_t row = 0; row < before.size(); ++row)
        if (failed[row] && to[row] != before[row])
            parted.push_back(starts[row]);
    if (parted.empty())
        return;

    // Where each file is now; whom each name is held by.
    std::vector<std::string> now(before.size());
    std::unordered_map<std::string_view, std::size_t> holder;
    for (std::size_t row = 0; row < before.size(); ++row) {
        now[row] = moved[row] ? to[row] : before[row];
        if (moved[row])
            holder.emplace(now[row], row);
    }
    std::vector<char> goesBack(before.size(), 0);  // per shot's first row
    std::vector<std::string> back = now;
    for (std::size_t k = 0; k < parted.size(); ++k) {
        const std::uint32_t first = parted[k];
        if (std::exchange(goesBack[first], 1))
            continue;
        for (std::size_t r = first; r < before.size() && starts[r] == first; ++r)
            if (moved[r]) {
                back[r] = before[r];
                // A file of another shot that took this name goes back too.
                if (const auto held = holder.find(before[r]); held != holder.end())
                    parted.push_back(starts[held->second]);
            }
    }
    RenamePlan backPlan = planRenames(now, back, listed.unlistedNames, listed.ignoresCase);
    if (backPlan.hasTemporaries()) {
        for (const RenameStep& step : backPlan.steps)
            if (step.kind != RenameStep::Direct)
                back[step.row] = now[step.row];
        backPlan = planRenames(now, back, listed.unlistedNames, listed.ignoresCase);
    }
    std::vector<char> backFailed = refusedFlags(backPlan, before.size());
    (void)performRenames(folderFd, now, back, backPlan, 0, backPlan.steps.size(), backFailed);
    for (std::size_t row = 0; row < before.size(); ++row)
        if (moved[row] && goesBack[starts[row]])
            failed[row] = 1;
}

}  // namespace

void refuseUnchangeableFolder(const std::string& folder)
{
    const FolderHandle handle(folder);
    if (handle.fd() < 0)
        return;
    switch (folderRefusesRenames(handle.fd())) {
    case 0:
        return;
    case EROFS:
        throw AppError(ErrorId::FolderReadOnly, folder);
    case ENOSYS:
        throw AppError(ErrorId::RenamesUnsupported, folder);
    default:
        throw AppError(ErrorId::RenamesNotPermitted, folder);
    }
}

RunResult performRun(const ListedFolder& listed, const Rows& names, const std::string& journalPath,
                     const WorkControl& control, const RunOptions& options)
{
    const std::vector<std::string>& before = listed.rows;
    const std::vector<std::string>& after = names;
    const std::vector<std::uint32_t>& folderOrder = listed.folderOrder;
    // Every rename goes through this handle, opened once and checked to be
    // the folder that was listed: a path that leads elsewhere by now must
    // not have its files renamed.
    const FolderHandle folder(listed.path);
    const FolderIdentity folderId = checkListedFolder(folder, listed);
    // Two windows confirmed at once: the second is refused, before it
    // looks at a file or writes the journal of the first's run over.
    takeFolderForRenames(folder, listed.path);

    // The listing the user saw is the folder's picture for the plan.
    RenamePlan plan = planRenames(before, after, listed.unlistedNames, listed.ignoresCase, folderOrder);
    // What each moving file is, looked at right before the journal records it.
    enum : char { staying, moving, found };
    std::vector<char> rowState(before.size(), staying);
    for (const RenameStep& step : plan.steps)
        rowState[step.row] = moving;
    std::vector<FileIdentity> identities(before.size());
    // Where a directory read brings the files' attributes (an sshfs share),
    // the folder is read once first: however long ago it was listed, the
    // look-ups below are then answered without a round trip each, and so
    // are the renames' own look-ups of the names they move.
    const FolderRules rules = folderRules(folder.fd());
    AttributesAhead attributes(folder.fd(), rules.directoryReadGivesAttributes);
    attributes.keepFresh();
    // In the folder's own order, where its look-ups are cheaper (by a fifth
    // at 100 000 files not looked at since they were listed).
    const bool inFolderOrder = holdsEachRowOnce(folderOrder, before.size());
    inTwoHalves(folder.fd(), before.size(), [&](int fd, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            if (const std::size_t row = inFolderOrder ? folderOrder[k] : k; rowState[row] == moving)
                if (const std::optional<EntryStatus> status = entryStatus(fd, before[row])) {
                    identities[row] = status->identity;
                    rowState[row] = found;
                }
    });
    // A row whose file is gone, or no longer the one listed (another
    // window's run renamed the folder's files since), is refused: it stays
    // where it is, and the plan takes it for an entry that does not move.
    // A run left with nothing to move then leaves the journal as it is.
    std::vector<std::size_t> changed;
    const bool filesKnown = listed.listedFiles->describes(before);
    for (std::size_t row = 0; row < before.size(); ++row)
        if (rowState[row] == moving
            || (filesKnown && rowState[row] == found && !listed.listedFiles->isListed(row, identities[row])))
            changed.push_back(row);
    if (options.shotsWhole)
        holdWholeShots(listed, after, changed);
    std::vector<std::string> kept;
    if (!changed.empty()) {
        kept = after;
        for (const std::size_t row : changed)
            kept[row] = before[row];
        plan = planRenames(before, kept, listed.unlistedNames, listed.ignoresCase, folderOrder);
        // Only the rows the plan still moves are recorded with their file.
        std::vector<char> planned(before.size(), 0);
        for (const RenameStep& step : plan.steps)
            planned[step.row] = 1;
        for (std::size_t row = 0; row < before.size(); ++row)
            if (!planned[row])
                rowState[row] = staying;
    }
    const std::vector<std::string>& to = changed.empty() ? after : kept;
    if (plan.steps.empty() && !changed.empty()) {
        // Nothing left to move: the journal, and the run it records for
        // undo (the other window's, as a rule), stay as they are.
        RunResult result;
        result.failed = refusedFlags(plan, before.size());
        for (const std::size_t row : changed)
            result.failed[row] = 1;
        return result;
    }
    const auto identityOf = [&](std::size_t row) -> std::optional<FileIdentity> {
        return rowState[row] == found ? std::optional(identities[row]) : std::nullopt;
    };
    // Where inode numbers do not last, size and time cannot tell apart the
    // files that share them (a burst of photos of one size, files copied
    // together), and some drivers set a file's time anew when they rename
    // it: each moving file is then also recorded by a print of its content.
    // Where a rename is known to keep the time, only the files alike in size
    // and time are printed, by the rule the undo tells them apart with (each
    // print costs a share a few round trips). Only there is any file read.
    const IdentityBy identityBy = rules.identityBy;
    std::vector<std::optional<ContentPrint>> prints;
    if (identityBy == IdentityBy::Content) {
        const std::vector<char> alike =
            rules.timesSurviveRename ? alikeRows(before.size(), identityOf) : std::vector<char>();
        prints.resize(before.size());
        inTwoHalves(folder.fd(), before.size(), [&](int fd, std::size_t begin, std::size_t end) {
            for (std::size_t row = begin; row < end; ++row)
                if (rowState[row] == found && (alike.empty() || alike[row]))
                    prints[row] = contentPrint(fd, before[row]);
        });
    }

    // Files whose prints agree as well (identical copies, scans with white
    // margins, recordings of silence) are told apart by all of their
    // content: only they are read whole, so an ordinary folder reads
    // nothing more.
    std::vector<std::optional<ContentPrint>> hashes;
    if (!prints.empty()) {
        const std::vector<char> twins = twinRows(before.size(), [&](std::size_t row) {
            return prints[row] ? std::optional(std::pair(identities[row].size, *prints[row])) : std::nullopt;
        });
        if (std::find(twins.begin(), twins.end(), 1) != twins.end()) {
            hashes.resize(before.size());
            for (std::size_t row = 0; row < before.size(); ++row)
                if (twins[row])
                    hashes[row] = printReadsWholeFile(identities[row].size)
                                      ? prints[row]
                                      : wholeContentHash(folder.fd(), before[row]);
        }
    }

    // Every pair is on disk before the first file moves, each moving file
    // with what it is; a journal that cannot be written stops the run here,
    // with nothing renamed.
    const RunHeader header{newRunId(), listed.path, folderId, identityBy};
    RunJournal journal(journalPath);
    journal.record(
        header, before, to, plan.temporaryNames, identityOf,
        [&](std::size_t row) { return row < prints.size() ? prints[row] : std::nullopt; },
        [&](std::size_t row) { return row < hashes.size() ? hashes[row] : std::nullopt; });
    release(identities);
    release(prints);
    release(hashes);

    RunResult result;
    result.runId = header.id;
    result.failed = refusedFlags(plan, before.size());
    for (const std::size_t row : changed)
        result.failed[row] = 1;
    const StepControl steps{&control, WorkKind::Renaming, SIZE_MAX, &attributes};
    const std::size_t reached =
        performRenames(folder.fd(), before, to, plan, 0, plan.steps.size(), result.failed, steps);
    if (options.shotsWhole && reached == plan.steps.size())
        putBackPartedShots(folder.fd(), listed, to, plan, result.failed);
    // A run stopped part way stays Planned, as does one whose folder could
    // not be synced or whose mark could not be saved: its undo still finds
    // every file by what it is, and is offered at start-up whatever the
    // names look like.
    RenamesEnd end = endRenames(folder, plan, reached, result.failed, [&] { journal.markFinished(); });
    result.renamed = end.atTarget;
    result.stopped = end.stopped;
    result.journalError = std::move(end.journalError);
    return result;
}

}  // namespace kirabo
