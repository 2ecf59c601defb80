/*
 * Turns mount table text into a sorted list of drives and finds the one a folder belongs to.
 * currentDrives() reads the live table and passes its text to drivesFromMounts(); driveOf() then
 * searches whatever list its caller hands it. Both steps rest on folderIsOn(), which compares
 * whole path components. No list is kept between calls.
 */
#include "Drives.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "FolderTree.h"
#include "UserFolders.h"

namespace kirabo {
namespace {

// The mount table writes blanks, tabs, line breaks and backslashes in
// names as three octal digits after a backslash ("\040").
std::string unescapedMountPoint(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        // A backslash without three octal digits after it is kept as it stands. "\040" gives 0 *
        // 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool isUserMount(const std::string& mountPoint)
{
    return folderIsOn(mountPoint, "/media") || folderIsOn(mountPoint, "/mnt") || folderIsOn(mountPoint, "/run/media");
}

}  // namespace

bool folderIsOn(const std::string& folder, const std::string& drive)
{
    if (drive == "/")
        return !folder.empty() && folder.front() == '/';
    // The character after the prefix must end a component: "/media/usb2" is not on "/media/usb",
    // though the text begins alike.
    return folder.compare(0, drive.size(), drive) == 0
           && (folder.size() == drive.size() || folder[drive.size()] == '/');
}

std::vector<std::string> drivesFromMounts(std::string_view mountTable, const std::string& homeFolder)
{
    std::vector<std::string> drives{"/", homeFolder};
    std::istringstream lines{std::string(mountTable)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint;
        if (!(fields >> device >> mountPoint) || mountPoint.empty() || mountPoint.front() != '/')
            continue;
        // Unescaped only after the line was split, as a decoded blank would otherwise cut the
        // mount point in two.
        const std::string folder = tidyFolder(unescapedMountPoint(mountPoint));
        if (isUserMount(folder))
            drives.push_back(folder);
    }
    std::sort(drives.begin(), drives.end());
    drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
    return drives;
}

std::vector<std::string> currentDrives()
{
    std::ifstream file("/proc/self/mounts");
    std::ostringstream table;
    table << file.rdbuf();
    // An unreadable table leaves the text empty, so "/" and the home folder remain.
    return drivesFromMounts(table.str(), homeFolder());
}

std::string driveOf(const std::string& folder, const std::vector<std::string>& drives)
{
    std::string best = "/";
    for (const std::string& drive : drives)
        if (drive.size() > best.size() && folderIsOn(folder, drive))
            best = drive;
    return best;
}

}  // namespace kirabo
