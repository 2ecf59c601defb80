#include "UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "FolderTree.h"

namespace kirabo {
namespace {

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The base-directory rule: the variable counts only when it holds an
// absolute path; otherwise the default under the home folder.
std::string baseFolder(const char* variable, std::string_view defaultUnderHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return withoutTrailingSlashes(value);
    std::string home = homeFolder();
    if (home == "/")
        home.clear();
    return home + "/" + std::string(defaultUnderHome);
}

int makeOneFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) == 0)
        return 0;
    const int error = errno;
    struct stat status;
    if (error == EEXIST)
        return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    return error;
}

}  // namespace

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return tidyFolder(home);
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return tidyFolder(user->pw_dir);
    return "/";
}

std::string configHome() { return baseFolder("XDG_CONFIG_HOME", ".config"); }

std::string stateHome() { return baseFolder("XDG_STATE_HOME", ".local/state"); }

std::string settingsFilePath() { return configHome() + "/Tessaline/Kirabo.conf"; }

std::string journalFilePath(const std::string& executablePath)
{
    const auto slash = executablePath.rfind('/');
    std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return stateHome() + "/Tessaline/" + name + ".ini";
}

std::string executablePath()
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return program_invocation_name ? program_invocation_name : "";
        if (static_cast<std::size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(length));
            // An executable replaced while running (an upgrade, a rebuild) is
            // reported with this mark; the journal keeps its usual name.
            constexpr std::string_view deleted = " (deleted)";
            if (path.size() > deleted.size() && path.ends_with(deleted))
                path.erase(path.size() - deleted.size());
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int makeFolders(const std::string& folder)
{
    if (folder.empty())
        return ENOENT;
    // Each parent in turn, then the folder itself; "//" and a trailing "/"
    // only repeat a step that has already succeeded.
    for (std::size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
        if (const int error = makeOneFolder(folder.substr(0, at)))
            return error;
    }
    return makeOneFolder(folder);
}

}  // namespace kirabo
