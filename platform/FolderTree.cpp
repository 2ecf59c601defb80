/*
 * Works out folder paths as text and looks up on disk which of them exist and what lies below
 * them. Paths are first made absolute and tidied; splitting one into its ancestors relies on that
 * form, and the search for an existing folder tries those ancestors from the deepest up. Nothing
 * is kept between calls, so the disk is asked afresh.
 */
#include "FolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "DirHandle.h"
#include "NaturalOrder.h"

namespace kirabo {
namespace {

bool isSubfolder(int dirFd, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    // Only links and entries of unreported type cost a further look-up.
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat status;
    // Flags of 0 follow a link to its target, so a dangling link fails here and is left out.
    return fstatat(dirFd, entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string currentFolder()
{
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        // ERANGE only means the buffer is too small; other errors would not go away with a larger
        // one.
        if (errno != ERANGE)
            return "";
        buffer.resize(buffer.size() * 2);
    }
}

std::string tidyFolder(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full.front() != '/')
        full = currentFolder() + "/" + full;

    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= full.size()) {
        std::size_t end = full.find('/', begin);
        if (end == std::string::npos)
            end = full.size();
        const std::string part = full.substr(begin, end - begin);
        if (part == "..") {
            // Works on the text alone: "/a/link/../b" becomes "/a/b" wherever the link leads. At
            // the root, ".." drops nothing.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }

    std::string tidy;
    for (const std::string& part : parts)
        tidy += "/" + part;
    return tidy.empty() ? "/" : tidy;
}

std::vector<std::string> pathFolders(const std::string& folder)
{
    std::vector<std::string> folders{"/"};
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        if (slash == std::string::npos) {
            // For "/" alone the list already holds the root, which must not appear twice.
            if (folder.size() > 1)
                folders.push_back(folder);
            return folders;
        }
        folders.push_back(folder.substr(0, slash));
    }
}

std::string childFolder(const std::string& parent, const std::string& name)
{
    return parent == "/" ? "/" + name : parent + "/" + name;
}

bool isFolder(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string nearestExistingFolder(const std::string& folder)
{
    const std::vector<std::string> folders = pathFolders(folder);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (isFolder(*it))
            return *it;
    return "/";
}

std::vector<std::string> subfolderNames(const std::string& folder, const std::function<bool()>& stop)
{
    std::vector<std::string> names;
    const DirHandle dir(opendir(folder.c_str()));
    if (!dir)
        return names;
    // The descriptor belongs to `dir` and is closed with it, so it must not be closed separately.
    const int dirFd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        if (stop && stop())
            return {};
        if (entry->d_name[0] != '.' && isSubfolder(dirFd, *entry))
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    return names;
}

}  // namespace kirabo
