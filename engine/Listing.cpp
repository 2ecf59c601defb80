// Listing the working folder, with the plan for its files.

#include "Listing.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "AppError.h"
#include "DateTaken.h"
#include "DirectorySearch.h"
#include "FolderAccess.h"
#include "Journal.h"
#include "RenameNoReplace.h"

namespace kirabo {

namespace {

// The name a cycle's file steps aside to: "kirabo-tmp-<number>-<its name>".
bool looksTemporary(std::string_view name)
{
    constexpr std::string_view head = "kirabo-tmp-";
    if (!name.starts_with(head))
        return false;
    name.remove_prefix(head.size());
    const std::size_t digits = name.find_first_not_of("0123456789");
    return digits != 0 && digits != std::string_view::npos && name[digits] == '-';
}

// The file name of `path` when its folder is the folder `listed`.
std::string ownFileIn(const std::string& path, const FolderIdentity& listed)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    const FolderHandle folder(slash == 0 ? "/" : path.substr(0, slash));
    const std::optional<FolderIdentity> identity = folderIdentity(folder.fd());
    return identity && *identity == listed ? path.substr(slash + 1) : std::string();
}

// Puts each shot's files together where its first file stands. Ordered by
// date, that is its earliest file, and each of its rows shows that date.
void groupShots(std::vector<std::string>& files, ListingResult& result, bool inFolderOrder)
{
    ListedFolder& listed = result.folder;
    const std::vector<std::uint32_t> order = shotOrder(files, listed.ignoresCase);
    std::vector<std::string> grouped;
    grouped.reserve(files.size());
    for (const std::uint32_t from : order)
        grouped.push_back(std::move(files[from]));
    files = std::move(grouped);
    if (std::vector<std::uint64_t>& inodes = listed.listedFiles.inodes; !inodes.empty()) {
        std::vector<std::uint64_t> groupedInodes;
        groupedInodes.reserve(order.size());
        for (const std::uint32_t from : order)
            groupedInodes.push_back(inodes[from]);
        inodes = std::move(groupedInodes);
    }
    if (!result.dates.empty()) {
        std::vector<DateTaken> dates;
        dates.reserve(order.size());
        for (const std::uint32_t from : order)
            dates.push_back(result.dates[from]);
        const std::vector<std::uint32_t> starts = shotStarts(files, listed.ignoresCase);
        for (std::size_t row = 0; row < dates.size(); ++row)
            if (starts[row] != row) {
                dates[row] = dates[starts[row]];
                dates[row].ofShot = true;
            }
        result.dates = std::move(dates);
    }
    // The renames still go in the folder's order: row of each position.
    std::vector<std::uint32_t> rowOf(order.size());
    for (std::uint32_t row = 0; row < order.size(); ++row)
        rowOf[order[row]] = row;
    if (inFolderOrder) {
        listed.folderOrder = std::move(rowOf);
    } else if (!listed.folderOrder.empty()) {
        for (std::uint32_t& row : listed.folderOrder)
            row = rowOf[row];
    }
}

// The temporary names the journal records for the folder `listed` (at
// `path`), its run's and its undo's: the files a run or an undo cut short
// left there, which its undo brings back. None when it records another
// folder, an undo that is over, or cannot be read.
std::unordered_set<std::string> recordedTemporaryNames(const std::string& journalPath, const FolderIdentity& listed,
                                                       const std::string& path)
{
    std::unordered_set<std::string> names;
    try {
        const JournalRecord record = readJournal(journalPath);
        if ((record.hasFolderId && !isRecordedFolder(record.header, listed, path)) || record.state == RunState::Undone)
            return names;
        for (const NameList* list : {&record.temporaryNames, &record.undoTemporaryNames})
            for (std::size_t i = 0; i < list->size(); ++i)
                if (!(*list)[i].empty())
                    names.emplace((*list)[i]);
    } catch (const AppError&) {
    }
    return names;
}

}  // namespace

ListingResult listAndPlan(const std::string& folder, ListingOrder order, const PlanOptions& options,
                          const std::vector<std::string>& ownFilePaths, const std::string& journalPath,
                          const WorkControl& control)
{
    FolderEntries entries = searchFolder(folder, [&](std::size_t seen) { control.report(seen, 0, WorkKind::Listing); });
    ListingResult result;
    ListedFolder& listed = result.folder;
    listed.path = folder;
    listed.order = order;
    if (entries.error != 0) {
        result.error = folderAccessError(folder, entries.error);
        return result;
    }
    const FolderHandle handle(folder);
    listed.identity = folderIdentity(handle.fd());
    // The program's own files are never renamed, nor are files a run or an
    // undo cut short left at a temporary name its journal records: the undo
    // brings those back. The journal is read only where such a name is found.
    std::vector<std::string> ownFiles;
    if (listed.identity)
        for (const std::string& path : ownFilePaths)
            if (std::string name = ownFileIn(path, *listed.identity); !name.empty())
                ownFiles.push_back(std::move(name));
    std::optional<std::unordered_set<std::string>> temporaries;
    const auto isRecordedTemporary = [&](const std::string& name) {
        if (!looksTemporary(name) || !listed.identity)
            return false;
        if (!temporaries)
            temporaries = recordedTemporaryNames(journalPath, *listed.identity, folder);
        return temporaries->contains(name);
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.files.size(); ++i) {
        std::string& name = entries.files[i];
        if (isRecordedTemporary(name) || std::find(ownFiles.begin(), ownFiles.end(), name) != ownFiles.end()) {
            entries.others.push_back(std::move(name));
        } else if (kept++ != i) {
            entries.files[kept - 1] = std::move(name);
            entries.fileInodes[kept - 1] = entries.fileInodes[i];
        }
    }
    entries.files.resize(kept);
    entries.fileInodes.resize(kept);
    // What the listing saw of each file, for the run to check it against.
    // Where inode numbers last, the directory read's, when it gives the
    // numbers a look-up gives (a stacked file system may not).
    ListedFiles& seen = listed.listedFiles;
    const FolderRules rules = folderRules(handle.fd());
    const bool byInode = rules.identityBy == IdentityBy::Inode;
    if (byInode && !entries.files.empty()) {
        const std::optional<EntryStatus> first = entryStatus(handle.fd(), entries.files.front());
        if (first && first->identity.inode == entries.fileInodes.front())
            seen.inodes = std::move(entries.fileInodes);
    }
    if (order == ListingOrder::ByDateTaken) {
        const DateProgress progress = [&](std::size_t done, std::size_t total) {
            control.report(done, total, WorkKind::Listing);
        };
        // The names are reordered where they are: their inode numbers follow by name.
        std::unordered_map<std::string, std::uint64_t> inodeOf;
        for (std::size_t i = 0; i < seen.inodes.size(); ++i)
            inodeOf.emplace(entries.files[i], seen.inodes[i]);
        // Stopped, the names are still in the folder's order: a plan over
        // them would number them the wrong way.
        if (!orderByDateTaken(handle.fd(), entries.files, result.dates, progress, control.stop)) {
            ListingResult stopped;
            stopped.stopped = true;
            return stopped;
        }
        for (std::size_t row = 0; row < seen.inodes.size(); ++row)
            seen.inodes[row] = inodeOf.at(entries.files[row]);
    } else if (order == ListingOrder::ByName) {
        // Sorted by position, so the folder's own order is kept for the
        // renames without a second copy of the names.
        std::vector<std::uint32_t> byName(entries.files.size());
        std::iota(byName.begin(), byName.end(), 0u);
        std::sort(byName.begin(), byName.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return naturalLess(entries.files[a], entries.files[b]); });
        // Row k came from position byName[k]; turned round, the rows by position.
        listed.folderOrder.resize(byName.size());
        for (std::uint32_t row = 0; row < byName.size(); ++row)
            listed.folderOrder[byName[row]] = row;
        // The names (and their inode numbers) moved into name order where
        // they are, cycle by cycle, without a second list of them.
        std::vector<std::string>& files = entries.files;
        std::vector<std::uint64_t>& inodes = seen.inodes;
        for (std::uint32_t start = 0; start < byName.size(); ++start) {
            if (byName[start] == start)
                continue;
            std::string first = std::move(files[start]);
            const std::uint64_t firstInode = inodes.empty() ? 0 : inodes[start];
            std::uint32_t at = start;
            for (;;) {
                const std::uint32_t source = byName[at];
                byName[at] = at;
                if (source == start) {
                    files[at] = std::move(first);
                    if (!inodes.empty())
                        inodes[at] = firstInode;
                    break;
                }
                files[at] = std::move(files[source]);
                if (!inodes.empty())
                    inodes[at] = inodes[source];
                at = source;
            }
        }
    }

    listed.ignoresCase = rules.ignoresCase;
    if (options.oneNumberPerShot)
        groupShots(entries.files, result, order == ListingOrder::FileSystem);
    for (const DateTaken& date : result.dates) {
        listed.modifiedTimeRows += date.source == DateTaken::Modified;
        listed.undatedRows += date.source == DateTaken::Unknown;
    }

    listed.unlistedNames.reserve(entries.others.size());
    listed.unlistedNames.insert(std::make_move_iterator(entries.others.begin()),
                                std::make_move_iterator(entries.others.end()));
    result.files = std::move(entries.files);
    if (!byInode) {
        // Looked up, where the folder's own numbers say nothing. On a share
        // whose directory read brings the attributes (sshfs) the read above
        // answers these; elsewhere each may cross the line, so the count of
        // files looked at is shown as it goes. Dates read since the read
        // may have outlasted what it brought: the folder is then read again.
        AttributesAhead attributes(handle.fd(), rules.directoryReadGivesAttributes);
        attributes.justRead();
        seen.sizes.resize(result.files.size());
        seen.seconds.resize(result.files.size());
        for (std::size_t row = 0; row < result.files.size(); ++row) {
            if (row % 256 == 255) {
                control.report(row + 1, 0, WorkKind::Listing);
                attributes.keepFresh();
            }
            if (const std::optional<EntryStatus> status = entryStatus(handle.fd(), result.files[row])) {
                seen.sizes[row] = status->identity.size;
                seen.seconds[row] = status->identity.seconds;
            }
        }
    }
    seen.namesPrint = namesPrint(result.files);
    if (!result.files.empty())
        result.plan = planFor(result.files, options, listed.unlistedNames, listed.ignoresCase);
    return result;
}

}  // namespace kirabo
