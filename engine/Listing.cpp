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
#include "NameIndex.h"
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

// What a listing builds before it is one value: the rows' parts that move
// together while the rows are ordered.
struct RowParts {
    std::vector<std::string> files;
    std::vector<DateTaken> dates;
    ListedFiles seen;
    std::vector<std::uint32_t> folderOrder;
};

// Puts each shot's files together where its first file stands. Ordered by
// date, that is its earliest file, and each of its rows shows that date.
void groupShots(RowParts& parts, bool ignoresCase, bool inFolderOrder)
{
    std::vector<std::string>& files = parts.files;
    const std::vector<std::uint32_t> order = shotOrder(files, ignoresCase);
    std::vector<std::string> grouped;
    grouped.reserve(files.size());
    for (const std::uint32_t from : order)
        grouped.push_back(std::move(files[from]));
    files = std::move(grouped);
    if (std::vector<std::uint64_t>& inodes = parts.seen.inodes; !inodes.empty()) {
        std::vector<std::uint64_t> groupedInodes;
        groupedInodes.reserve(order.size());
        for (const std::uint32_t from : order)
            groupedInodes.push_back(inodes[from]);
        inodes = std::move(groupedInodes);
    }
    if (!parts.dates.empty()) {
        std::vector<DateTaken> dates;
        dates.reserve(order.size());
        for (const std::uint32_t from : order)
            dates.push_back(parts.dates[from]);
        const std::vector<std::uint32_t> starts = shotStarts(files, ignoresCase);
        for (std::size_t row = 0; row < dates.size(); ++row)
            if (starts[row] != row) {
                dates[row] = dates[starts[row]];
                dates[row].ofShot = true;
            }
        parts.dates = std::move(dates);
    }
    // The renames still go in the folder's order: row of each position.
    std::vector<std::uint32_t> rowOf(order.size());
    for (std::uint32_t row = 0; row < order.size(); ++row)
        rowOf[order[row]] = row;
    if (inFolderOrder) {
        parts.folderOrder = std::move(rowOf);
    } else if (!parts.folderOrder.empty()) {
        for (std::uint32_t& row : parts.folderOrder)
            row = rowOf[row];
    }
}

// Where the names read from the folder, in its order, are just the names
// `expected` (in name order, each once): the row of each name read. None
// where any name differs, is missing or is new.
std::optional<std::vector<std::uint32_t>> rowsOfExpected(const std::vector<std::string>& read,
                                                         const std::vector<std::string>& expected)
{
    if (read.size() != expected.size() || expected.size() >= UINT32_MAX
        || std::adjacent_find(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
               return naturalLess(b, a);
           }) != expected.end())
        return std::nullopt;
    const auto nameAt = [&](std::uint32_t row) -> std::string_view { return expected[row]; };
    NameIndex<decltype(nameAt)> rows(expected.size(), nameAt);
    for (std::uint32_t row = 0; row < expected.size(); ++row)
        if (rows.findOrInsert(row))
            return std::nullopt;
    std::vector<std::uint32_t> rowOf(read.size());
    std::vector<char> seen(expected.size(), 0);
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::optional<std::uint32_t> row = rows.find(read[i]);
        if (!row || seen[*row])
            return std::nullopt;
        seen[*row] = 1;
        rowOf[i] = *row;
    }
    return rowOf;
}

// Sorts `parts` by name, the folder's own order kept in `parts.folderOrder`.
void sortByName(RowParts& parts)
{
    // Sorted by position, so the folder's own order is kept for the
    // renames without a second copy of the names.
    std::vector<std::string>& files = parts.files;
    std::vector<std::uint32_t> byName(files.size());
    std::iota(byName.begin(), byName.end(), 0u);
    std::sort(byName.begin(), byName.end(),
              [&](std::uint32_t a, std::uint32_t b) { return naturalLess(files[a], files[b]); });
    // Row k came from position byName[k]; turned round, the rows by position.
    parts.folderOrder.resize(byName.size());
    for (std::uint32_t row = 0; row < byName.size(); ++row)
        parts.folderOrder[byName[row]] = row;
    // The names (and their inode numbers) moved into name order where
    // they are, cycle by cycle, without a second list of them.
    std::vector<std::uint64_t>& inodes = parts.seen.inodes;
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

// The temporary names the journal records for the folder `listed` (at
// `path`), its run's and its undo's: the files a run or an undo cut short
// left there, which its undo brings back. A file the undo could not tell
// apart may still sit at one once the undo is over: such a name stays out
// of the listing whatever the journal's state, so that no run renames it as
// a file of its own. None when the journal records another folder or cannot
// be read.
std::unordered_set<std::string> recordedTemporaryNames(const std::string& journalPath, const FolderIdentity& listed,
                                                       const std::string& path)
{
    std::unordered_set<std::string> names;
    try {
        const JournalRecord record = readJournal(journalPath);
        // Where the folder's identity does not outlast a mount, its path is
        // enough here: such names are the program's own all the same.
        const FolderHandle folder(path);
        const bool identityLasts = folder.fd() >= 0 && folderRules(folder.fd()).folderIdentityLastsAcrossMounts;
        if (record.hasFolderId && !isRecordedFolder(record.header, listed, path, identityLasts, [] { return true; }))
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

ListingResult listAndPlan(const ListingRequest& request, const WorkControl& control)
{
    const std::string& folder = request.folder;
    const PlanOptions& options = request.options;
    const ListingOrder order = options.order;
    FolderEntries entries = searchFolder(folder, [&](std::size_t seen) { control.report(seen, 0, WorkKind::Listing); });
    ListingResult result;
    ListedFolder& listed = result.folder;
    listed.path = folder;
    listed.order = order;
    if (entries.error != 0) {
        result.error = folderAccessError(folder, entries.error, request.listedDevice);
        return result;
    }
    const FolderHandle handle(folder);
    listed.identity = folderIdentity(handle.fd());
    // The program's own files are never renamed, nor are files a run or an
    // undo cut short left at a temporary name its journal records: the undo
    // brings those back. The journal is read only where such a name is found.
    std::vector<std::string> ownFiles;
    if (listed.identity)
        for (const std::string& path : request.ownFilePaths)
            if (std::string name = ownFileIn(path, *listed.identity); !name.empty())
                ownFiles.push_back(std::move(name));
    std::optional<std::unordered_set<std::string>> temporaries;
    const auto isRecordedTemporary = [&](const std::string& name) {
        if (!looksTemporary(name) || !listed.identity)
            return false;
        if (!temporaries)
            temporaries = recordedTemporaryNames(request.journalPath, *listed.identity, folder);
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
            if (i < entries.fileLooks.size())
                entries.fileLooks[kept - 1] = entries.fileLooks[i];
        }
    }
    entries.files.resize(kept);
    entries.fileInodes.resize(kept);
    if (!entries.fileLooks.empty())
        entries.fileLooks.resize(kept);
    RowParts parts;
    parts.files = std::move(entries.files);
    // What the listing saw of each file, for the run to check it against.
    // Where inode numbers last, the directory read's, when it gives the
    // numbers a look-up gives (a stacked file system may not).
    ListedFiles& seen = parts.seen;
    const FolderRules rules = folderRules(handle.fd());
    const bool byInode = rules.identityBy == IdentityBy::Inode;
    // Where the read of the folder looked each file up to tell what it is
    // (a FUSE bridge to a share does not say), what it saw is what the
    // listing saw: each look-up crosses the line only once.
    std::unordered_map<std::string, FileLook> looked;
    if (!byInode)
        for (std::size_t i = 0; i < entries.fileLooks.size(); ++i)
            if (entries.fileLooks[i].looked)
                looked.emplace(parts.files[i], entries.fileLooks[i]);
    if (byInode && !parts.files.empty()) {
        const std::optional<EntryStatus> first = entryStatus(handle.fd(), parts.files.front());
        if (first && first->identity.inode == entries.fileInodes.front())
            seen.inodes = std::move(entries.fileInodes);
    }
    // Right after a run, the folder mostly holds just the names it gave:
    // those are the rows then, and the names read are let go at once.
    std::optional<std::vector<std::uint32_t>> expectedRows;
    if (order == ListingOrder::ByName && !options.oneNumberPerShot && !request.expected.empty())
        expectedRows = rowsOfExpected(parts.files, request.expected);
    if (expectedRows) {
        parts.files = std::vector<std::string>();  // let go, not only emptied
        if (!seen.inodes.empty()) {
            std::vector<std::uint64_t> inodes(seen.inodes.size());
            for (std::size_t i = 0; i < inodes.size(); ++i)
                inodes[(*expectedRows)[i]] = seen.inodes[i];
            seen.inodes = std::move(inodes);
        }
        parts.folderOrder = std::move(*expectedRows);
    } else if (order == ListingOrder::ByDateTaken) {
        const DateProgress progress = [&](std::size_t done, std::size_t total) {
            control.report(done, total, WorkKind::Listing);
        };
        // The names are reordered where they are: their inode numbers follow by name.
        std::unordered_map<std::string, std::uint64_t> inodeOf;
        for (std::size_t i = 0; i < seen.inodes.size(); ++i)
            inodeOf.emplace(parts.files[i], seen.inodes[i]);
        // Stopped, the names are still in the folder's order: a plan over
        // them would number them the wrong way. Where only the dates are
        // no longer wanted, they are put in name order instead.
        if (orderByDateTaken(handle.fd(), parts.files, parts.dates, progress, control.stop, control.stopDates)) {
            for (std::size_t row = 0; row < seen.inodes.size(); ++row)
                seen.inodes[row] = inodeOf.at(parts.files[row]);
        } else if (control.stopRequested()) {
            ListingResult stopped;
            stopped.stopped = true;
            return stopped;
        } else {
            result.datesStopped = true;
            listed.order = ListingOrder::ByName;
            sortByName(parts);
        }
    } else if (order == ListingOrder::ByName) {
        sortByName(parts);
    }

    listed.ignoresCase = rules.ignoresCase;
    if (options.oneNumberPerShot)
        groupShots(parts, listed.ignoresCase, order == ListingOrder::FileSystem);
    for (const DateTaken& date : parts.dates) {
        listed.modifiedTimeRows += date.source == DateTaken::Modified;
        listed.undatedRows += date.source == DateTaken::Unknown;
    }

    std::unordered_set<std::string> unlisted;
    unlisted.reserve(entries.others.size());
    unlisted.insert(std::make_move_iterator(entries.others.begin()), std::make_move_iterator(entries.others.end()));
    listed.unlistedNames = std::move(unlisted);
    listed.rows = expectedRows ? request.expected : Rows(std::move(parts.files));
    const std::vector<std::string>& rows = listed.rows;
    if (!byInode) {
        // Looked up, where the folder's own numbers say nothing. On a share
        // whose directory read brings the attributes (sshfs) the read above
        // answers these; elsewhere each may cross the line, so the count of
        // files looked at is shown as it goes. Dates read since the read
        // may have outlasted what it brought: the folder is then read again.
        AttributesAhead attributes(handle.fd(), rules.directoryReadGivesAttributes);
        attributes.justRead();
        seen.sizes.resize(rows.size());
        seen.seconds.resize(rows.size());
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (row % 256 == 255) {
                control.report(row + 1, 0, WorkKind::Listing);
                attributes.keepFresh();
            }
            if (const auto found = looked.find(rows[row]); found != looked.end()) {
                seen.sizes[row] = found->second.size;
                seen.seconds[row] = found->second.seconds;
            } else if (const std::optional<EntryStatus> status = entryStatus(handle.fd(), rows[row])) {
                seen.sizes[row] = status->identity.size;
                seen.seconds[row] = status->identity.seconds;
            }
        }
    }
    seen.namesPrint = namesPrint(rows);
    listed.listedFiles = std::move(seen);
    listed.folderOrder = std::move(parts.folderOrder);
    result.dates = std::move(parts.dates);
    if (!rows.empty())
        result.plan = planFor(rows, options, listed.unlistedNames, listed.ignoresCase);
    return result;
}

}  // namespace kirabo
