#include "FolderEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kirabo {

FolderHandle::FolderHandle(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error_(fd_ < 0 ? errno : 0)
{}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0)
        close(fd_);
}

bool entryExists(int folderFd, const std::string& name)
{
    struct stat status;
    return fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> entrySpellings(int folderFd)
{
    std::vector<std::string> names;
    forEachEntry(folderFd, [&](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    return names;
}

namespace {

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// sshfs keeps what a directory read brought for twenty seconds unless told
// otherwise (to the second); read again before that, with room for a read
// of many names to take a second, so a look-up never falls through to a
// round trip of its own. A read of 10 000 names costs about a hundred round
// trips, the look-ups it spares one each.
constexpr long long readAgainAfterMs = 15'000;

}  // namespace

AttributesAhead::AttributesAhead(int folderFd, bool readGivesAttributes)
    : folderFd_(folderFd), enabled_(readGivesAttributes && folderFd >= 0)
{}

void AttributesAhead::keepFresh()
{
    if (!enabled_)
        return;
    // What the read brings is kept from when it is asked for.
    if (const long long now = nowMs(); lastReadMs_ == 0 || now - lastReadMs_ >= readAgainAfterMs) {
        lastReadMs_ = now;
        forEachEntry(folderFd_, [](std::string_view) { return true; });
    }
}

void AttributesAhead::justRead()
{
    if (enabled_)
        lastReadMs_ = nowMs();
}

}  // namespace kirabo
