// The working folder and its file list.

#include <algorithm>
#include <iterator>

#include "DateTaken.h"
#include "DirectorySearch.h"
#include "Engine.h"
#include "NamePlan.h"
#include "RenameNoReplace.h"
#include "SettingsStore.h"
#include "UserFolders.h"

namespace kirabo {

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
    FolderEntries entries = searchFolder(folder);
    std::vector<DateTaken> dates;
    listedByDate_ = form_.sortByDate();
    if (listedByDate_) {
        const FolderHandle handle(folder);
        orderByDateTaken(handle.fd(), entries.files, dates);
    } else if (form_.sortByName())
        std::sort(entries.files.begin(), entries.files.end(),
                  [](const std::string& a, const std::string& b) { return naturalLess(a, b); });

    unlistedNames_.clear();
    unlistedNames_.reserve(entries.others.size());
    unlistedNames_.insert(std::make_move_iterator(entries.others.begin()),
                          std::make_move_iterator(entries.others.end()));

    folderIgnoresCase_ = folderRules(FolderHandle(folder).fd()).ignoresCase;

    const std::size_t count = entries.files.size();
    form_.setBeforeDates(std::move(dates));
    form_.setBeforeRows(std::move(entries.files));
    ListB();
    form_.setStatusCount(countText(count));
    return true;
}

} // namespace kirabo
