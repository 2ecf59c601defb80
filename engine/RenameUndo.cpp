// The undo of the journal's run: each row's file found by what it is, then
// moved back along a plan, as the run's states allow (see RenameRun.cpp).

#include "RenameUndo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Journal.h"
#include "NameIndex.h"
#include "NameList.h"
#include "PlainName.h"
#include "RenameCommon.h"

namespace kirabo {

namespace {

// Which of a row's recorded names the undo takes its file from.
enum class Source : std::uint8_t {
    NewName,
    OldName,  // nothing to move: the file is at its old name, or the row never moved it
    Lost,     // the file was not found, or not told apart: the old name, and the row is counted
    Temporary,
    UndoTemporary,
};

// The undo's sources: per row, the recorded name its file is at, read
// through the record's lists rather than copied out of them. A file
// identical to another row's in every byte may be at one of that row's
// names: `fromRow` then says whose.
struct UndoSources {
    const JournalRecord* record;
    std::vector<Source> source;
    std::vector<std::uint32_t> fromRow;  // no entries while every row's file is at a name of its own

    std::size_t size() const { return source.size(); }
    std::string_view operator[](std::size_t i) const
    {
        const std::size_t from = fromRow.empty() ? i : fromRow[i];
        switch (source[i]) {
        case Source::NewName:
            return record->newNames[from];
        case Source::Temporary:
            return record->temporaryNames[from];
        case Source::UndoTemporary:
            return record->undoTemporaryNames[from];
        case Source::OldName:
            return record->oldNames[from];
        case Source::Lost:
            break;
        }
        return record->oldNames[i];
    }
    void takeFrom(std::size_t row, Source kind, std::size_t from)
    {
        if (fromRow.empty() && from != row) {
            fromRow.resize(source.size());
            for (std::size_t i = 0; i < fromRow.size(); ++i)
                fromRow[i] = static_cast<std::uint32_t>(i);
        }
        source[row] = kind;
        if (!fromRow.empty())
            fromRow[row] = static_cast<std::uint32_t>(from);
    }
    bool lost(std::size_t i) const { return source[i] == Source::Lost; }
};

// The rows whose files share size and print with another moving row's.
std::vector<char> twinRowsOf(const JournalRecord& record)
{
    if (record.header.identityBy != IdentityBy::Content || record.contentPrints.empty())
        return {};
    return twinRows(
        record.oldNames.size(), [&](std::size_t i) -> std::optional<std::pair<std::uint64_t, ContentPrint>> {
            const std::optional<FileIdentity> identity = record.identities[i];
            const std::optional<ContentPrint> print = record.contentPrint(i);
            if (!identity || !print || record.oldNames[i] == record.newNames[i] || !isPlainName(record.oldNames[i]))
                return std::nullopt;
            return std::pair(identity->size, *print);
        });
}

// Finds the files of rows whose prints agree (`twins`), one group of equal
// size and print at a time, by a hash of all of their content: the one the
// run recorded for each, or, where it recorded none, only when every file
// found is identical to the others. Files identical in every byte are
// interchangeable: each takes any one of their rows, first the row whose
// old name it is at, then the row whose temporary or new name it is at, so
// that every old name is filled and no temporary name is left held while a
// row waits. A file is never given two rows; a row left without a file is
// lost, and counted.
void locateTwins(int folderFd, const JournalRecord& record, const std::vector<char>& twins, UndoSources& located,
                 std::vector<std::string>& strays, bool twoNamesPossible)
{
    std::vector<std::uint32_t> rows;
    for (std::size_t i = 0; i < twins.size(); ++i)
        if (twins[i])
            rows.push_back(static_cast<std::uint32_t>(i));
    const auto key = [&](std::uint32_t i) { return std::pair(record.identities[i]->size, *record.contentPrint(i)); };
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });

    struct Found {
        std::string_view name;
        Source source;
        std::uint32_t row;  // whose name it is
        std::optional<ContentPrint> hash;
        bool taken = false;
    };
    const auto nameOf = [&](Source source, std::size_t i) -> std::string_view {
        const NameList* list = source == Source::OldName     ? &record.oldNames
                               : source == Source::NewName   ? &record.newNames
                               : source == Source::Temporary ? &record.temporaryNames
                                                             : &record.undoTemporaryNames;
        return i < list->size() ? (*list)[i] : std::string_view();
    };
    for (std::size_t begin = 0, end = 0; begin < rows.size(); begin = end) {
        end = begin + 1;
        while (end < rows.size() && key(rows[end]) == key(rows[begin]))
            ++end;
        const std::span<const std::uint32_t> group(rows.data() + begin, end - begin);
        const auto [size, print] = key(group.front());

        // Every name a file of the group can be at, each looked at once:
        // old names first, so that a file found under two names keeps that one.
        std::vector<Found> found;
        constexpr std::size_t notAFile = SIZE_MAX;
        std::unordered_map<std::string_view, std::size_t> atName;  // the file found there
        std::set<std::pair<std::uint64_t, std::uint64_t>> inodes;  // of files with more than one name
        for (const Source source : {Source::OldName, Source::Temporary, Source::UndoTemporary, Source::NewName})
            for (const std::uint32_t row : group) {
                const std::string_view name = nameOf(source, row);
                if (!isPlainName(name) || !atName.emplace(name, notAFile).second)
                    continue;
                const std::string path(name);
                const std::optional<EntryStatus> status = entryStatus(folderFd, path);
                if (!status || status->identity.size != size || contentPrint(folderFd, path) != print)
                    continue;
                if (twoNamesPossible && status->links >= 2
                    && !inodes.emplace(status->device, status->identity.inode).second) {
                    strays.push_back(path);
                    continue;
                }
                atName[name] = found.size();
                found.push_back({name, source, row,
                                 printReadsWholeFile(size) ? std::optional(print) : wholeContentHash(folderFd, path)});
            }

        // Each row's hash as recorded; where the run recorded none for some
        // row, the group is one set of interchangeable files only when every
        // file found is the same.
        std::vector<std::optional<ContentPrint>> hashOf(group.size());
        const bool recorded =
            std::all_of(group.begin(), group.end(), [&](std::uint32_t i) { return record.contentHash(i).has_value(); });
        for (std::size_t k = 0; k < group.size(); ++k)
            hashOf[k] = recorded ? record.contentHash(group[k]) : std::nullopt;
        if (!recorded && !found.empty() && std::all_of(found.begin(), found.end(), [&](const Found& f) {
                return f.hash && f.hash == found.front().hash;
            }))
            std::fill(hashOf.begin(), hashOf.end(), found.front().hash);

        std::vector<char> placed(group.size(), 0);
        // Gives row k the file at `name`, where one is found there, not
        // given yet, and identical to the row's.
        const auto giveAt = [&](std::size_t k, std::string_view name) {
            const auto at = atName.find(name);
            if (placed[k] || !hashOf[k] || at == atName.end() || at->second == notAFile)
                return;
            Found& file = found[at->second];
            if (file.taken || file.hash != hashOf[k])
                return;
            located.takeFrom(group[k], file.source, file.row);
            file.taken = true;
            placed[k] = 1;
        };
        // A file at a row's old name that is that row's, or identical to it, stays.
        for (std::size_t k = 0; k < group.size(); ++k)
            giveAt(k, nameOf(Source::OldName, group[k]));
        // Then each row takes its file from a name of its own.
        for (const Source source : {Source::Temporary, Source::UndoTemporary, Source::NewName})
            for (std::size_t k = 0; k < group.size(); ++k)
                giveAt(k, nameOf(source, group[k]));
        // Then any file identical to its own, temporary names first.
        std::unordered_map<ContentPrint, std::vector<std::size_t>> byHash;
        for (std::size_t f = found.size(); f-- > 0;)
            if (!found[f].taken && found[f].hash)
                byHash[*found[f].hash].push_back(f);
        for (std::size_t k = 0; k < group.size(); ++k) {
            if (placed[k] || !hashOf[k])
                continue;
            const auto files = byHash.find(*hashOf[k]);
            if (files == byHash.end() || files->second.empty())
                continue;
            const std::size_t f = files->second.back();
            files->second.pop_back();
            giveAt(k, found[f].name);
        }
        for (std::size_t k = 0; k < group.size(); ++k)
            if (!placed[k])
                located.source[group[k]] = Source::Lost;
    }
}

// Looks for each row's file by its identity at the names it can be at:
// back at its old name, at its new name, at the run's or an earlier undo's
// temporary name. A file found under two of them (a rung of the ladder that
// leaves two names when cut short) keeps the old name, or else the first, and
// the other is a stray, added to `strays`.
UndoSources locateFiles(int folderFd, const JournalRecord& record, std::vector<std::string>& strays,
                        AttributesAhead& attributes)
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
    UndoSources located{&record, std::vector<Source>(rows, Source::NewName), {}};
    const std::vector<char> twins = twinRowsOf(record);
    attributes.keepFresh();
    std::vector<std::string> laterStrays;
    inTwoHalves(folderFd, rows, [&](int fd, std::size_t begin, std::size_t end) {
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
            if (!twins.empty() && twins[i])
                continue;  // found below, together with the files alike to them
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
                return contentPrint(fd, std::string(name)) == print;
            };
            if (alikeRow && !print) {
                // Files alike in size and time (copied together, on a file
                // system that keeps times to the second or two), without a
                // print of their content, cannot be told apart by what they
                // are. After a finished run their names still tell: each is at
                // its new name. After a run or an undo cut short they do not,
                // and the row is left alone.
                const std::optional<EntryStatus> status = record.state == RunState::Finished && isPlainName(newName)
                                                              ? entryStatus(fd, std::string(newName))
                                                              : std::nullopt;
                if (!status || !isSameFile(*identity, status->identity, by))
                    source = Source::Lost;
                continue;
            }
            // The usual case, after a finished run: at the new name, and only there.
            if (isPlainName(newName)) {
                const std::optional<EntryStatus> status = entryStatus(fd, std::string(newName));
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
                if (const auto status = entryStatus(fd, std::string(name)); status && isRowsFile(name, *status))
                    matches.push_back({candidate.first, name, *status});
            }
            const bool oneFile = !matches.empty() && (matches.size() == 1 || twoNamesPossible)
                                 && std::all_of(matches.begin() + 1, matches.end(), [&](const Match& m) {
                                        const Match& kept = matches.front();
                                        return m.status.device == kept.status.device
                                               && m.status.identity.inode == kept.status.identity.inode
                                               && m.status.links >= 2;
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
    if (std::find(twins.begin(), twins.end(), 1) != twins.end())
        locateTwins(folderFd, record, twins, located, strays, twoNamesPossible);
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

}  // namespace

UndoResult performUndo(const ListedFolder& listed, const std::string& undoRun, const std::string& journalPath,
                       const WorkControl& control)
{
    const std::vector<std::string>& rows = listed.rows;
    const std::string& folderPath = listed.path;
    const std::unordered_set<std::string>& unlistedNames = listed.unlistedNames;
    const bool ignoresCase = listed.ignoresCase;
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
    const FolderIdentity folderId = checkListedFolder(folder, listed);
    takeFolderForRenames(folder, folderPath);
    const bool identityLasts = folderRules(folder.fd()).folderIdentityLastsAcrossMounts;
    if (record.hasFolderId && !isRecordedFolder(record.header, folderId, folderPath, identityLasts, [&] {
            return holdsRunsFiles(folder.fd(), record);
        })) {
        result.refusal = AppError(ErrorId::UndoOtherFolder, record.header.folder);
        return result;
    }
    if (record.header.id != undoRun) {
        // This window made no run and was offered none, though the run is
        // recorded for this folder: another window made it since.
        result.refusal = AppError(ErrorId::UndoOtherWindow, "");
        return result;
    }

    // Where a directory read brings the files' attributes (an sshfs share),
    // the folder is read before the files are looked for, and kept read
    // while they move: the look-ups are then answered without a round trip
    // each, however long ago the folder was listed.
    AttributesAhead attributes(folder.fd(), folderRules(folder.fd()).directoryReadGivesAttributes);
    const NameList& to = record.oldNames;
    UndoSources from{&record, {}, {}};
    RenamePlan plan;
    if (record.recordsIdentities) {
        std::vector<std::string> strays;
        from = locateFiles(folder.fd(), record, strays, attributes);
        release(record.identities);  // what each file is has been looked at
        for (const std::string& stray : strays)
            unlinkat(folder.fd(), stray.c_str(), 0);
        // Every source was just found where it is, so the sources are the
        // folder's picture. An old name held by a file outside the set only
        // makes its row fail: nothing is replaced.
        plan = planRenames(from, to, unlistedNames, ignoresCase, orderOfSources(from, rows, listed.folderOrder));
    } else {
        // A journal of the names-only format: names are all there is. Back from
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
        plan = planRenames(from, to, rows, unlistedNames, ignoresCase, listed.folderOrder);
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
    // included. One of a names-only journal cannot, so it goes on to the
    // end.
    const StepControl steps{&control, WorkKind::Restoring, record.recordsIdentities ? SIZE_MAX : 0, &attributes};
    const std::size_t reached = performRenames(folder.fd(), from, to, plan, 0, plan.steps.size(), result.failed, steps);
    RenamesEnd end = endRenames(folder, plan, reached, result.failed, [&] { journal.markUndone(); });
    result.restored = end.atTarget;
    result.stopped = end.stopped;
    result.journalError = std::move(end.journalError);
    for (std::size_t i = 0; i < from.size(); ++i)
        result.failures += result.failed[i] || from.lost(i);
    if (!result.stopped && result.failures == 0) {
        std::vector<std::string> names;
        names.reserve(to.size());
        for (const std::string_view name : to)
            names.emplace_back(name);
        result.restoredNames = Rows(std::move(names));
    }
    return result;
}

}  // namespace kirabo
