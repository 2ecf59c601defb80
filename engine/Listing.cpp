// The working folder and its file list.

#include <algorithm>
#include <iterator>

#include "DirectorySearch.h"
#include "Engine.h"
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

bool Engine::ListF(const std::string& folder)
{
    WaitCursor wait(form_);
    {
        const FolderHandle handle(folder);
        listedFolder_ = folderIdentity(handle.fd());
    }
    FolderEntries entries = searchFolder(folder);
    // The program's own files are never renamed, nor are files a run cut
    // short left at a temporary name: the undo brings those back.
    std::vector<std::string> ownFiles;
    if (listedFolder_)
        for (const std::string& path : {journalPath_, settingsFilePath()})
            if (std::string name = ownFileIn(path, *listedFolder_); !name.empty())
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
    if (form_.sortByName())
        std::sort(entries.files.begin(), entries.files.end(),
                  [](const std::string& a, const std::string& b) { return naturalLess(a, b); });

    unlistedNames_.clear();
    unlistedNames_.reserve(entries.others.size());
    unlistedNames_.insert(std::make_move_iterator(entries.others.begin()),
                          std::make_move_iterator(entries.others.end()));

    const std::size_t count = entries.files.size();
    form_.setBeforeRows(std::move(entries.files));
    ListB();
    form_.setStatusCount(countText(count));
    return true;
}

} // namespace kirabo
