// The rename run and its undo, as plain functions over the folder and the journal.
//
// How a run stays undoable, whatever stops it. No step ever replaces a file
// (renameWithoutReplacing); a cycle steps one file aside to a temporary name
// "kirabo-tmp-<n>-<name>", recorded in the journal before it is taken.
//
//   step                                  journal state after it   if the program dies here
//   ------------------------------------  -----------------------  -----------------------------------
//   1 record every row with its file's    Planned                  nothing moved; the undo, offered at
//     identity (temp + fsync + rename                              start-up, finds every file at home
//     + fsync of the journal's folder)
//   2 rename, row by row (Esc or closing  Planned                  some files moved, one may sit at a
//     stops between two renames)                                   temporary name or under two names
//                                                                  (link + unlink cut short); the undo
//                                                                  finds each by identity
//   3 fsync the working folder, then      Finished                 the run is whole; the undo is
//     write Finished in place                                      offered when the folder still looks
//                                                                  like its result
//   4 undo: save Undoing with its own     Undoing                  as in 2, offered again and taken up
//     temporary names (fsync), then                                where it stopped
//     rename back
//   5 fsync the working folder, then      Undone                   nothing is offered: undo done is
//     write Undone in place                                        undo gone
//
// Each state is saved only once the renames it speaks of are on disk, so
// after a power cut the journal never claims more than the folder holds.
// Planned and Undoing are on disk before the first rename; Finished and
// Undone are sent to the disk without waiting: lost to a power cut, the
// state before them stands, and the undo is offered as for one cut short.
// The undo moves a file only when the file at the name it looks at is the
// recorded file (inode, size and time; where inode numbers do not last, size
// and time, and a print of its content where those do not tell); any other
// row is counted, never guessed at.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "AppError.h"
#include "EngineWork.h"
#include "Journal.h"
#include "NameIndex.h"
#include "NameList.h"
#include "PlainName.h"
#include "RenameNoReplace.h"
#include "RenameOrder.h"

namespace kirabo {

namespace {

AppError folderNotOpened(const std::string& folder)
{
    return AppError(ErrorId::FolderNotOpened, folder);
}

AppError folderChanged(const std::string& folder)
{
    return AppError(ErrorId::FolderChanged, folder);
}

// The folder opened now, when it is still the one listed; an AppError otherwise.
FolderIdentity checkListedFolder(const FolderHandle& folder, const std::string& path,
                                 const std::optional<FolderIdentity>& listed)
{
    if (folder.fd() < 0)
        throw folderNotOpened(path);
    const std::optional<FolderIdentity> now = folderIdentity(folder.fd());
    if (!now || !listed || *now != *listed)
        throw folderChanged(path);
    return *now;
}

// Makes the renames done so far durable. A state is written only after this.
bool syncFolder(const FolderHandle& folder)
{
    return fsync(folder.fd()) == 0;
}

// Gives the memory of `values` back, where `values = {}` would only empty it.
template <typename Values>
void release(Values& values)
{
    values = Values();
}

// Does `work(begin, end)` over [0, count) in two halves at once when there
// is enough to share: most of the time of looking at many entries of one
// folder goes to finding each, which two processors do side by side.
template <typename Work>
void inTwoHalves(std::size_t count, const Work& work)
{
    if (count < 4096) {
        work(std::size_t{0}, count);
        return;
    }
    const std::size_t half = count / 2;
    std::thread other;
    try {
        other = std::thread([&] { work(half, count); });
    } catch (const std::system_error&) {
        work(std::size_t{0}, count);  // no second thread to be had: this one does it all
        return;
    }
    work(std::size_t{0}, half);
    other.join();
}

// Where only size and time tell files apart: the rows whose file could be
// taken for another row's (same size, times within two seconds), among the
// rows `identityOf` gives an identity. One flag per row.
template <typename IdentityOf>
std::vector<char> alikeRows(std::size_t rows, const IdentityOf& identityOf)
{
    std::vector<char> alike(rows, 0);
    std::vector<std::uint32_t> known;
    for (std::size_t i = 0; i < rows; ++i)
        if (identityOf(i))
            known.push_back(static_cast<std::uint32_t>(i));
    const auto key = [&](std::uint32_t i) {
        const FileIdentity id = *identityOf(i);
        return std::tuple(id.size, id.seconds, id.nanoseconds);
    };
    std::sort(known.begin(), known.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    for (std::size_t k = 1; k < known.size(); ++k)
        if (looksAlike(*identityOf(known[k - 1]), *identityOf(known[k])))
            alike[known[k - 1]] = alike[known[k]] = 1;
    return alike;
}

// Which of a row's recorded names the undo takes its file from.
enum class Source : std::uint8_t {
    NewName,
    OldName,  // nothing to move: the file is at its old name, or the row never moved it
    Lost,     // the file was not found, or not told apart: the old name, and the row is counted
    Temporary,
    UndoTemporary,
};

// The undo's sources: per row, the recorded name its file is at, read
// through the record's lists rather than copied out of them.
struct UndoSources {
    const JournalRecord* record;
    std::vector<Source> source;

    std::size_t size() const { return source.size(); }
    std::string_view operator[](std::size_t i) const
    {
        switch (source[i]) {
        case Source::NewName:
            return record->newNames[i];
        case Source::Temporary:
            return record->temporaryNames[i];
        case Source::UndoTemporary:
            return record->undoTemporaryNames[i];
        case Source::OldName:
        case Source::Lost:
            break;
        }
        return record->oldNames[i];
    }
    bool lost(std::size_t i) const { return source[i] == Source::Lost; }
};

// Looks for each row's file by its identity at the names it can be at:
// back at its old name, at its new name, at the run's or an earlier undo's
// temporary name. A file found under two of them (a rung of the ladder that
// leaves two names when cut short) keeps the old name, or else the first, and
// the other is a stray, added to `strays`.
UndoSources locateFiles(int folderFd, const JournalRecord& record, std::vector<std::string>& strays)
{
    const std::size_t rows = record.oldNames.size();
    const IdentityBy by = record.header.identityBy;

    // Told apart only by size and time, two rows' files may look alike;
    // the run then recorded a print of each one's content, where it could.
    std::vector<char> alike;
    if (by == IdentityBy::Content)
        alike = alikeRows(rows, [&](std::size_t i) {
            return record.oldNames[i] != record.newNames[i] ? record.identities[i] : std::nullopt;
        });

    // Whether a rename cut short can have left a file under two names, as
    // the ladder tells: then one file found at two names is one row's.
    const bool twoNamesPossible = aCutShortRenameCanLeave(CutShortLeaves::TwoNames);
    UndoSources located{&record, std::vector<Source>(rows, Source::NewName)};
    std::vector<std::string> laterStrays;
    inTwoHalves(rows, [&](std::size_t begin, std::size_t end) {
        std::vector<std::string>& found = begin == 0 ? strays : laterStrays;
        struct Match {
            Source source;
            std::string_view name;
            EntryStatus status;
        };
        std::vector<Match> matches;
        for (std::size_t i = begin; i < end; ++i) {
            const std::string_view oldName = record.oldNames[i];
            const std::string_view newName = record.newNames[i];
            Source& source = located.source[i];
            const std::optional<FileIdentity> identity = record.identities[i];
            if (oldName == newName || !identity) {
                source = Source::OldName;  // a row that never moved anything
                continue;
            }
            if (!isPlainName(oldName)) {
                source = Source::Lost;
                continue;
            }
            const std::optional<ContentPrint> print = record.contentPrint(i);
            const bool alikeRow = !alike.empty() && alike[i];
            // Whether the entry `name`, found as `status`, is this row's file.
            // With a print of its content: of its size, and with its time
            // where no other moving file shares size and time, else with its
            // content (a driver may also set the time anew at each rename).
            const auto isRowsFile = [&](std::string_view name, const EntryStatus& status) {
                if (!print)
                    return isSameFile(*identity, status.identity, by);
                if (status.identity.size != identity->size)
                    return false;
                if (!alikeRow && isSameFile(*identity, status.identity, by))
                    return true;
                return contentPrint(folderFd, std::string(name)) == print;
            };
            if (alikeRow && !print) {
                // Files alike in size and time (copied together, on a file
                // system that keeps times to the second or two), without a
                // print of their content, cannot be told apart by what they
                // are. After a finished run their names still tell: each is at
                // its new name. After a run or an undo cut short they do not,
                // and the row is left alone.
                const std::optional<EntryStatus> status = record.state == RunState::Finished && isPlainName(newName)
                                                              ? entryStatus(folderFd, std::string(newName))
                                                              : std::nullopt;
                if (!status || !isSameFile(*identity, status->identity, by))
                    source = Source::Lost;
                continue;
            }
            // The usual case, after a finished run: at the new name, and only there.
            if (isPlainName(newName)) {
                const std::optional<EntryStatus> status = entryStatus(folderFd, std::string(newName));
                if (status && status->links == 1 && isRowsFile(newName, *status))
                    continue;
            }
            matches.clear();
            const std::pair<Source, std::string_view> candidates[] = {
                {Source::OldName, oldName},
                {Source::NewName, newName},
                {Source::Temporary, i < record.temporaryNames.size() ? record.temporaryNames[i] : std::string_view()},
                {Source::UndoTemporary,
                 i < record.undoTemporaryNames.size() ? record.undoTemporaryNames[i] : std::string_view()},
            };
            for (const auto& candidate : candidates) {
                const std::string_view name = candidate.second;
                if (!isPlainName(name)
                    || std::any_of(matches.begin(), matches.end(), [&](const Match& m) { return m.name == name; }))
                    continue;
                if (const auto status = entryStatus(folderFd, std::string(name)); status && isRowsFile(name, *status))
                    matches.push_back({candidate.first, name, *status});
            }
            const bool oneFile = !matches.empty() && (matches.size() == 1 || twoNamesPossible)
                && std::all_of(matches.begin() + 1, matches.end(), [&](const Match& m) {
                       const Match& kept = matches.front();
                       return m.status.device == kept.status.device
                           && m.status.identity.inode == kept.status.identity.inode && m.status.links >= 2;
                   });
            if (!oneFile) {
                // Not found, or two files alike: which is this row's cannot be told.
                source = Source::Lost;
                continue;
            }
            for (auto m = matches.begin() + 1; m != matches.end(); ++m)
                found.emplace_back(m->name);
            source = matches.front().source;
        }
    });
    strays.insert(strays.end(), laterStrays.begin(), laterStrays.end());
    return located;
}

// The undo's sources (`from`) in the order the folder yields them, given
// the listing `listed` and its rows in that order: sources the listing does
// not hold (temporary names) go last, in row order; every row comes once.
// None when the listing's order is not known.
std::vector<std::uint32_t> orderOfSources(NameView from, const std::vector<std::string>& listed,
                                          const std::vector<std::uint32_t>& folderOrder)
{
    if (folderOrder.size() != listed.size())
        return {};
    for (const std::uint32_t at : folderOrder)
        if (at >= listed.size())
            return {};
    // The listed names by their place in the folder's order.
    const auto nameAt = [&](std::uint32_t place) -> std::string_view { return listed[folderOrder[place]]; };
    NameIndex<decltype(nameAt)> places(listed.size(), nameAt);
    for (std::uint32_t place = 0; place < folderOrder.size(); ++place)
        (void)places.findOrInsert(place);
    constexpr std::uint32_t none = UINT32_MAX;
    std::vector<std::uint32_t> byPlace(listed.size(), none);
    std::vector<std::uint32_t> rest;
    for (std::uint32_t i = 0; i < from.size(); ++i) {
        const auto place = places.find(from[i]);
        if (place && byPlace[*place] == none)
            byPlace[*place] = i;
        else
            rest.push_back(i);
    }
    std::vector<std::uint32_t> order;
    order.reserve(from.size());
    for (const std::uint32_t i : byPlace)
        if (i != none)
            order.push_back(i);
    order.insert(order.end(), rest.begin(), rest.end());
    return order;
}

} // namespace

bool isRecordedFolder(const RunHeader& header, const FolderIdentity& listed, const std::string& path)
{
    return header.folderId.inode == listed.inode
        && (header.folderId.device == listed.device || header.folder == path);
}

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

RunResult performRun(const std::string& folderPath, const std::string& journalPath,
                     const std::optional<FolderIdentity>& listedFolder, const std::vector<std::string>& before,
                     const std::vector<std::string>& after, const std::unordered_set<std::string>& unlistedNames,
                     bool ignoresCase, const WorkControl& control,
                     const std::vector<std::uint32_t>& folderOrder, const ListedFiles& listedFiles)
{
    // Every rename goes through this handle, opened once and checked to be
    // the folder that was listed: a path that leads elsewhere by now must
    // not have its files renamed.
    const FolderHandle folder(folderPath);
    const FolderIdentity folderId = checkListedFolder(folder, folderPath, listedFolder);

    // The listing the user saw is the folder's picture for the plan.
    RenamePlan plan = planRenames(before, after, unlistedNames, ignoresCase, folderOrder);
    // What each moving file is, looked at right before the journal records it.
    enum : char { staying, moving, found };
    std::vector<char> rowState(before.size(), staying);
    for (const RenameStep& step : plan.steps)
        rowState[step.row] = moving;
    std::vector<FileIdentity> identities(before.size());
    // In the folder's own order, where its look-ups are cheaper (by a fifth
    // at 100 000 files not looked at since they were listed).
    const bool inFolderOrder = holdsEachRowOnce(folderOrder, before.size());
    inTwoHalves(before.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            if (const std::size_t row = inFolderOrder ? folderOrder[k] : k; rowState[row] == moving)
                if (const std::optional<EntryStatus> status = entryStatus(folder.fd(), before[row])) {
                    identities[row] = status->identity;
                    rowState[row] = found;
                }
    });
    // A row whose file is no longer the one listed, or gone (another
    // window's run renamed the folder's files since), is refused: it stays
    // where it is, and the plan takes it for an entry that does not move.
    std::vector<std::size_t> changed;
    if (listedFiles.describes(before))
        for (std::size_t row = 0; row < before.size(); ++row)
            if ((rowState[row] == found && !listedFiles.isListed(row, identities[row])) || rowState[row] == moving)
                changed.push_back(row);
    std::vector<std::string> kept;
    if (!changed.empty()) {
        kept = after;
        for (const std::size_t row : changed)
            kept[row] = before[row];
        plan = planRenames(before, kept, unlistedNames, ignoresCase, folderOrder);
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
    const FolderRules rules = folderRules(folder.fd());
    const IdentityBy identityBy = rules.identityBy;
    std::vector<std::optional<ContentPrint>> prints;
    if (identityBy == IdentityBy::Content) {
        const std::vector<char> alike =
            rules.timesSurviveRename ? alikeRows(before.size(), identityOf) : std::vector<char>();
        prints.resize(before.size());
        inTwoHalves(before.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t row = begin; row < end; ++row)
                if (rowState[row] == found && (alike.empty() || alike[row]))
                    prints[row] = contentPrint(folder.fd(), before[row]);
        });
    }

    // Every pair is on disk before the first file moves, each moving file
    // with what it is; a journal that cannot be written stops the run here,
    // with nothing renamed.
    const RunHeader header{newRunId(), folderPath, folderId, identityBy};
    RunJournal journal(journalPath);
    journal.record(header, before, to, plan.temporaryNames, identityOf, [&](std::size_t row) {
        return row < prints.size() ? prints[row] : std::nullopt;
    });
    release(identities);
    release(prints);

    RunResult result;
    result.runId = header.id;
    result.failed = refusedFlags(plan, before.size());
    for (const std::size_t row : changed)
        result.failed[row] = 1;
    const StepControl steps{&control, WorkKind::Renaming};
    const std::size_t reached =
        performRenames(folder.fd(), before, to, plan, 0, plan.steps.size(), result.failed, steps);
    result.renamed = rowsAtTarget(plan, reached, result.failed);
    result.stopped = reached < plan.steps.size();
    // A run stopped part way stays Planned, as does one whose folder could
    // not be synced or whose mark could not be saved: its undo still finds
    // every file by what it is, and is offered at start-up whatever the
    // names look like.
    if (syncFolder(folder) && !result.stopped) {
        try {
            journal.markFinished();
        } catch (const AppError& error) {
            result.journalError = error;
        }
    }
    return result;
}

UndoResult performUndo(const std::string& folderPath, const std::string& journalPath,
                       const std::optional<FolderIdentity>& listedFolder, const std::string& undoRun,
                       const std::vector<std::string>& listed, const std::unordered_set<std::string>& unlistedNames,
                       bool ignoresCase, const WorkControl& control,
                       const std::vector<std::uint32_t>& folderOrder)
{
    UndoResult result;
    UndoJournal journal(journalPath);
    JournalRecord& record = journal.record();

    // Undo done is undo gone. Without identities an undo cut short cannot
    // be told from a finished one, so it is not repeated either.
    if (record.oldNames.empty() || record.state == RunState::Undone
        || (!record.recordsIdentities && record.state == RunState::Undoing)) {
        result.nothingToUndo = true;
        return result;
    }
    if (record.header.id != undoRun && !undoRun.empty()) {
        result.refusal = AppError(ErrorId::UndoOtherWindow, "");  // a later run took its place
        return result;
    }
    const FolderHandle folder(folderPath);
    const FolderIdentity folderId = checkListedFolder(folder, folderPath, listedFolder);
    if (record.hasFolderId && !isRecordedFolder(record.header, folderId, folderPath)) {
        result.refusal = AppError(ErrorId::UndoOtherFolder, record.header.folder);
        return result;
    }
    if (record.header.id != undoRun) {
        // This window made no run and was offered none, though the run is
        // recorded for this folder: another window made it since.
        result.refusal = AppError(ErrorId::UndoOtherWindow, "");
        return result;
    }

    const NameList& to = record.oldNames;
    UndoSources from{&record, {}};
    RenamePlan plan;
    if (record.recordsIdentities) {
        std::vector<std::string> strays;
        from = locateFiles(folder.fd(), record, strays);
        release(record.identities);  // what each file is has been looked at
        for (const std::string& stray : strays)
            unlinkat(folder.fd(), stray.c_str(), 0);
        // Every source was just found where it is, so the sources are the
        // folder's picture. An old name held by a file outside the set only
        // makes its row fail: nothing is replaced.
        plan = planRenames(from, to, unlistedNames, ignoresCase, orderOfSources(from, listed, folderOrder));
    } else {
        // Written by an earlier version: names are all there is. Back from
        // the new name to the old; a row that went through a temporary name
        // and still sits there (the run was stopped mid-cycle) comes back
        // from it. A cycle the run never opened is left alone: its
        // temporary name is absent, so that row is refused.
        from.source.assign(to.size(), Source::NewName);
        for (std::size_t i = 0; i < record.temporaryNames.size() && i < to.size(); ++i) {
            const std::string temporary(record.temporaryNames[i]);
            if (temporary.empty())
                continue;
            if (!record.closing || (isPlainName(temporary) && entryExists(folder.fd(), temporary)))
                from.source[i] = Source::Temporary;
        }
        plan = planRenames(from, to, listed, unlistedNames, ignoresCase, folderOrder);
    }
    if (!journal.markUndoing(plan.temporaryNames)) {
        // Removed since: nothing is left to undo. Replaced: another
        // window's run is the last one now.
        if (access(journalPath.c_str(), F_OK) != 0 && errno == ENOENT)
            result.nothingToUndo = true;
        else
            result.refusal = AppError(ErrorId::UndoOtherWindow, "");
        return result;
    }
    result.failed = refusedFlags(plan, from.size());
    // An undo that records identities can stop anywhere: taken up again, it
    // finds each file where the stop left it, its own temporary names
    // included. One of an earlier version's journal cannot, so it goes on
    // to the end.
    const StepControl steps{&control, WorkKind::Restoring, record.recordsIdentities ? SIZE_MAX : 0};
    const std::size_t reached =
        performRenames(folder.fd(), from, to, plan, 0, plan.steps.size(), result.failed, steps);
    result.restored = rowsAtTarget(plan, reached, result.failed);
    result.stopped = reached < plan.steps.size();
    if (syncFolder(folder) && !result.stopped) {
        try {
            journal.markUndone();
        } catch (const AppError& error) {
            result.journalError = error;
        }
    }
    for (std::size_t i = 0; i < from.size(); ++i)
        result.failures += result.failed[i] || from.lost(i);
    return result;
}

} // namespace kirabo
