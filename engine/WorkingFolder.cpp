#include "WorkingFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include "AppError.h"
#include "FolderTree.h"
#include "SettingsStore.h"

namespace kirabo {

namespace {

// Where the working folder is kept in the settings.
constexpr const char* folderSection = "Data";
constexpr const char* folderKey = "RootDir";

}  // namespace

std::string checkedFolder(const std::string& given)
{
    const std::string folder = tidyFolder(given);
    if (!isFolder(folder))
        throw AppError(ErrorId::FolderNotFound, folder);
    // Listing needs the folder opened and read, not just its name looked up.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw AppError(ErrorId::FolderNotReadable, folder);
    close(fd);
    return folder;
}

std::string droppedFolder(const std::string& path)
{
    const std::string tidy = tidyFolder(path);
    if (isFolder(tidy) || tidy == "/")
        return tidy;
    const std::size_t slash = tidy.rfind('/');
    return slash == 0 ? "/" : tidy.substr(0, slash);
}

std::string storedWorkingFolder()
{
    SettingsStore store;
    std::string folder = store.readText(folderSection, folderKey, "");
    store.close();
    return folder;
}

void storeWorkingFolder(const std::string& folder)
{
    SettingsStore store;
    store.writeText(folderSection, folderKey, folder);
    store.close();
}

}  // namespace kirabo
