// The working folder and its file list.

#include <algorithm>
#include <iterator>
#include <memory>
#include <numeric>

#include "DateTaken.h"
#include "DirectorySearch.h"
#include "Engine.h"
#include "EngineWork.h"
#include "NamePlan.h"
#include "RenameNoReplace.h"
#include "SettingsStore.h"
#include "UserFolders.h"

namespace kirabo {

namespace {

// The name a cycle's file steps aside to: "kirabo-tmp-<number>-<its name>".
bool isTemporaryName(std::string_view name)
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

} // namespace

bool Engine::ReadRegDir()
{
    std::string folder;
    {
        SettingsStore store;
        folder = store.readText("Data", "RootDir", "");
        store.close();
    }
    if (folder.empty())
        folder = currentFolder();
    // An unreadable current folder stays empty and lists nothing, rather
    // than turning into the root folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folderPath_ = std::move(folder);

    PathCaption label = pathCaption(folderPath_);
    form_.setPathLabel(label.caption, label.hint);
    return ListF(folderPath_);
}

ListingResult listAndPlan(const std::string& folder, ListingOrder order, const PlanOptions& options,
                          const std::vector<std::string>& ownFilePaths, const WorkControl& control)
{
    FolderEntries entries =
        searchFolder(folder, [&](std::size_t seen) { control.report(seen, 0, WorkKind::Listing); });
    ListingResult result;
    const FolderHandle handle(folder);
    result.folder = folderIdentity(handle.fd());
    // The program's own files are never renamed, nor are files a run cut
    // short left at a temporary name: the undo brings those back.
    std::vector<std::string> ownFiles;
    if (result.folder)
        for (const std::string& path : ownFilePaths)
            if (std::string name = ownFileIn(path, *result.folder); !name.empty())
                ownFiles.push_back(std::move(name));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.files.size(); ++i) {
        std::string& name = entries.files[i];
        if (isTemporaryName(name) || std::find(ownFiles.begin(), ownFiles.end(), name) != ownFiles.end())
            entries.others.push_back(std::move(name));
        else if (kept++ != i)
            entries.files[kept - 1] = std::move(name);
    }
    entries.files.resize(kept);
    if (order == ListingOrder::ByDateTaken) {
        const DateProgress progress = [&](std::size_t done, std::size_t total) {
            control.report(done, total, WorkKind::Listing);
        };
        orderByDateTaken(handle.fd(), entries.files, result.dates, progress, control.stop);
    } else if (order == ListingOrder::ByName) {
        // Sorted by position, so the folder's own order is kept for the
        // renames without a second copy of the names.
        std::vector<std::uint32_t> byName(entries.files.size());
        std::iota(byName.begin(), byName.end(), 0u);
        std::sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
            return naturalLess(entries.files[a], entries.files[b]);
        });
        std::vector<std::string> sorted;
        sorted.reserve(byName.size());
        for (const std::uint32_t at : byName)
            sorted.push_back(std::move(entries.files[at]));
        entries.files = std::move(sorted);
        // Row k came from position byName[k]; turned round, the rows by position.
        result.folderOrder.resize(byName.size());
        for (std::uint32_t row = 0; row < byName.size(); ++row)
            result.folderOrder[byName[row]] = row;
    }

    result.unlistedNames.reserve(entries.others.size());
    result.unlistedNames.insert(std::make_move_iterator(entries.others.begin()),
                                std::make_move_iterator(entries.others.end()));
    result.ignoresCase = folderRules(handle.fd()).ignoresCase;
    result.files = std::move(entries.files);
    if (!result.files.empty())
        result.plan = planFor(result.files, options, result.unlistedNames, result.ignoresCase);
    return result;
}

bool Engine::ListF(const std::string& folder)
{
    // Owned by the work itself: a listing left for another folder may still
    // be running when this returns.
    struct Listing {
        std::string folder;
        std::vector<std::string> ownFiles;
        ListingOrder order = ListingOrder::ByName;
        PlanOptions options;
        ListingResult result;
    };
    auto listing = std::make_shared<Listing>();
    listing->folder = folder;
    listing->ownFiles = {journalPath_, settingsFilePath()};
    const MenuOptions marks = form_.options();
    listing->order = marks.sortByDate ? ListingOrder::ByDateTaken
                     : marks.sortByName ? ListingOrder::ByName
                                        : ListingOrder::FileSystem;
    {
        WaitCursor wait(form_);
        listing->options = readPlanOptions();
    }
    const bool listed = runner_->run(WorkKind::Listing, [listing](const WorkControl& control) {
        listing->result = listAndPlan(listing->folder, listing->order, listing->options, listing->ownFiles, control);
    });
    if (!listed)
        return false;

    WaitCursor wait(form_);
    ListingResult& result = listing->result;
    listedByDate_ = listing->order == ListingOrder::ByDateTaken;
    listedFolder_ = result.folder;
    unlistedNames_ = std::move(result.unlistedNames);
    folderIgnoresCase_ = result.ignoresCase;
    folderOrder_ = std::move(result.folderOrder);
    const std::size_t count = result.files.size();
    form_.setBeforeDates(std::move(result.dates));
    form_.setBeforeRows(std::move(result.files));
    showPlan(std::move(result.plan), listing->options);
    form_.setStatusCount(countText(count));
    return true;
}

} // namespace kirabo
