#pragma once
// The "drives" of the folder dialog: the file systems a user works on, that
// is "/", the home folder and whatever is mounted under /media, /mnt and
// /run/media. A folder belongs to the longest of them that contains it.

#include <string>
#include <string_view>
#include <vector>

namespace kirabo {

// The drives named by a mount table in the form of /proc/self/mounts,
// together with "/" and `homeFolder`, sorted and without repeats.
std::vector<std::string> drivesFromMounts(std::string_view mountTable, const std::string& homeFolder);

// The drives of this system now.
std::vector<std::string> currentDrives();

// The longest drive containing the tidy folder text `folder` ("/" when none does).
std::string driveOf(const std::string& folder, const std::vector<std::string>& drives);

// True when `folder` is `drive` or lies inside it.
bool folderIsOn(const std::string& folder, const std::string& drive);

}  // namespace kirabo
