#include "FolderRules.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <signal.h>

#include <cerrno>
#include <compare>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "AsciiText.h"
#include "CaseFold.h"
#include "FolderEntries.h"

namespace kirabo {

namespace {

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

// File system types, as statfs gives them.
constexpr std::uint32_t ext4Type = 0xEF53;  // ext2/3/4
constexpr std::uint32_t f2fsType = 0xF2F52010;
constexpr std::uint32_t tmpfsType = 0x01021994;
constexpr std::uint32_t xfsType = 0x58465342;
constexpr std::uint32_t btrfsType = 0x9123683E;
constexpr std::uint32_t fatType = 0x4D44;
constexpr std::uint32_t exfatType = 0x2011BAB0;
constexpr std::uint32_t smbType = 0xFF534D42;   // cifs
constexpr std::uint32_t smb2Type = 0xFE534D42;  // SMB 2 and later
constexpr std::uint32_t fuseType = 0x65735546;

std::string withAsciiCaseSwapped(const std::string& name)
{
    std::string result = name;
    for (char& c : result)
        c = c == asciiLower(c) ? asciiUpper(c) : asciiLower(c);
    return result;
}

// The file system type of a FUSE mount, as the mount table names it
// ("fuseblk", "fuse.sshfs", ...); empty when it cannot be found.
std::string fuseTypeOf(std::uint64_t mountId)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    const std::string id = std::to_string(mountId) + ' ';
    while (std::getline(table, line)) {
        if (!line.starts_with(id))
            continue;
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos)
            return {};
        const std::size_t start = separator + 3;
        return line.substr(start, line.find(' ', start) - start);
    }
    return {};
}

// Whether the folder ignores case, where its file system's type answers it
// without a file being made: ext4, f2fs and tmpfs respect case but in a
// folder marked to fold it; xfs and btrfs always respect it; FAT, exFAT and
// SMB shares ignore it, as do FAT file systems through FUSE that say so in
// their type. Nothing where only a probe can tell (other FUSE file systems,
// "fuseblk" among them, which may be exFAT or NTFS; NFS; anything else).
// `fuse` is the mount table's type of a FUSE mount (fuseTypeOf).
std::optional<bool> ignoresCaseByType(int fd, std::uint32_t type, const std::string& fuse)
{
    switch (type) {
    case ext4Type:
    case f2fsType:
    case tmpfsType: {
        unsigned int flags = 0;
        return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    }
    case xfsType:
    case btrfsType:
        return false;
    case fatType:
    case exfatType:
    case smbType:
    case smb2Type:
        return true;
    case fuseType:
        if (fuse.starts_with("fuse.") && fuse.find("fat") != std::string::npos)
            return true;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// File systems whose inode numbers are made up as inodes are read in.
IdentityBy identityByType(std::uint32_t type)
{
    return type == fuseType || type == fatType || type == exfatType ? IdentityBy::Content : IdentityBy::Inode;
}

// Whether a rename on the file system is known to keep a file's
// modification time: only sshfs is counted on, whose server renames the file
// in place; FUSE drivers of FAT set the time anew at each rename.
bool timesSurviveRenameOn(const std::string& fuse) { return fuse == "fuse.sshfs"; }

// Whether a read of the folder answers its files' look-ups for a while:
// sshfs keeps the attributes its directory read brought, so a look-up after
// it is answered on this side of the line.
bool directoryReadGivesAttributesOn(const std::string& fuse) { return fuse == "fuse.sshfs"; }

constexpr std::string_view probePrefix = ".kirabo-case-probe-";

// Whether the process `pid` has ended.
bool hasEnded(std::string_view digits)
{
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// A folder ignores case when a name can be found under another spelling
// that it does not hold. A short-lived hidden file of our own is the probe:
// on a FUSE file system that ignores case, looking up another spelling of a
// real file leaves the kernel a second name for it, which stays after the
// file has been renamed and would make its old spelling look taken. Only
// where no file can be made (a read-only folder) is a name already there
// used; the first with a letter settles it unless its other spelling is
// found, when the whole folder is read to tell a second file from the same
// entry. A folder with neither is taken to respect case.
bool probeIgnoresCase(int fd)
{
    std::vector<std::string> leftovers;
    forEachEntry(fd, [&](std::string_view name) {
        if (name.starts_with(probePrefix))
            leftovers.emplace_back(name);
        return true;
    });
    removeLeftoverCaseProbes(fd, leftovers);
    const std::string probe = std::string(probePrefix) + std::to_string(getpid());
    const int file = openat(fd, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file >= 0) {
        close(file);
        const bool ignores = entryExists(fd, withAsciiCaseSwapped(probe));
        unlinkat(fd, probe.c_str(), 0);
        return ignores;
    }
    std::string candidate, other;
    forEachEntry(fd, [&](std::string_view name) {
        std::string swapped = withAsciiCaseSwapped(std::string(name));
        if (swapped == name)
            return true;
        candidate = name;
        other = std::move(swapped);
        return false;
    });
    if (candidate.empty() || !entryExists(fd, other))
        return false;
    bool held = false;
    forEachEntry(fd, [&](std::string_view name) {
        held = name == other;
        return !held;
    });
    return !held;
}

// A folder is known by its mount as well as its device and inode, as a FUSE
// file system mounted later where another was may get the same numbers, and
// by its birth time where the file system keeps one, as a new folder may get
// the inode number of one removed.
struct FolderKey {
    std::uint64_t mount;
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t bornSeconds;
    std::uint32_t bornNanoseconds;
    auto operator<=>(const FolderKey&) const = default;
};

// The folder as one look at it shows it: its key, and who may remove its files.
struct FolderLook {
    FolderKey key;
    FileRemoval removal;
};

std::optional<FolderLook> lookAt(int fd)
{
    struct statx status;
    constexpr unsigned int wanted = STATX_INO | STATX_MNT_ID | STATX_BTIME | STATX_MODE | STATX_UID;
    if (statx(fd, "", AT_EMPTY_PATH, wanted, &status) != 0)
        return std::nullopt;
    const std::uint64_t mount = (status.stx_mask & STATX_MNT_ID) ? status.stx_mnt_id : 0;
    const bool born = status.stx_mask & STATX_BTIME;
    return FolderLook{{mount, makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                       born ? status.stx_btime.tv_sec : 0, born ? status.stx_btime.tv_nsec : 0},
                      {(status.stx_mode & S_ISVTX) != 0, status.stx_uid}};
}

// What has been probed and learned per folder. The program works on one
// folder at a time, so this stays tiny. Listings, runs and undos run on
// worker threads, and a listing left for another folder may still be at
// work, so every use holds the lock.
std::map<FolderKey, FolderRules> knownFolders;
std::mutex knownFoldersLock;

// The folder's rules, learned from its file system's type the first time it
// is seen; who may remove its files, as it is now. Under knownFoldersLock.
FolderRules* rulesOf(int fd)
{
    const std::optional<FolderLook> look = lookAt(fd);
    if (!look)
        return nullptr;
    auto found = knownFolders.find(look->key);
    if (found == knownFolders.end()) {
        struct statfs fileSystem;
        const bool typed = fstatfs(fd, &fileSystem) == 0;
        const auto type = typed ? static_cast<std::uint32_t>(fileSystem.f_type) : 0;
        // Where the type cannot tell, the folder is taken to ignore case
        // until a run or an undo probes it: what that marks in a plan is
        // safe either way.
        const std::string fuse = type == fuseType && look->key.mount != 0 ? fuseTypeOf(look->key.mount) : "";
        const std::optional<bool> byType = typed ? ignoresCaseByType(fd, type, fuse) : std::nullopt;
        FolderRules rules;
        rules.ignoresCase = byType.value_or(true);
        rules.caseKnown = byType.has_value();
        rules.identityBy = typed ? identityByType(type) : IdentityBy::Content;  // nothing known: the safer way
        rules.folderIdentityLastsAcrossMounts =
            type == ext4Type || type == xfsType || type == btrfsType || type == f2fsType;
        rules.timesSurviveRename = timesSurviveRenameOn(fuse);
        rules.directoryReadGivesAttributes = directoryReadGivesAttributesOn(fuse);
        found = knownFolders.emplace(look->key, rules).first;
    }
    found->second.removal = look->removal;
    return &found->second;
}

}  // namespace

FolderRules folderRules(int folderFd)
{
    const std::lock_guard lock(knownFoldersLock);
    const FolderRules* rules = rulesOf(folderFd);
    return rules ? *rules : FolderRules{};
}

FolderRules probeFolder(int folderFd)
{
    if (const std::optional<FolderLook> look = lookAt(folderFd)) {
        const std::lock_guard lock(knownFoldersLock);
        knownFolders.erase(look->key);
    }
    return learnFolderCase(folderFd);
}

FolderRules learnFolderCase(int folderFd)
{
    const std::lock_guard lock(knownFoldersLock);
    FolderRules* rules = rulesOf(folderFd);
    if (rules == nullptr)
        return FolderRules{};
    if (!rules->caseKnown) {
        rules->ignoresCase = probeIgnoresCase(folderFd);
        rules->caseKnown = true;
    }
    return *rules;
}

void removeLeftoverCaseProbes(int folderFd, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (!name.starts_with(probePrefix) || !hasEnded(std::string_view(name).substr(probePrefix.size())))
            continue;
        // Only what a probe leaves: an empty file.
        struct stat status;
        if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
            && status.st_size == 0)
            unlinkat(folderFd, name.c_str(), 0);
    }
}

void rememberFolderRules(int folderFd, const FolderRules& rules)
{
    const std::lock_guard lock(knownFoldersLock);
    if (FolderRules* kept = rulesOf(folderFd)) {
        const std::optional<FileRemoval> now = kept->removal;
        *kept = rules;
        kept->removal = now;
    }
}

IdentityBy identityByFor(int folderFd) { return folderRules(folderFd).identityBy; }

bool sameName(const FolderRules& rules, const std::string& a, const std::string& b)
{
    return a == b || (rules.ignoresCase && foldedName(a) == foldedName(b));
}

int folderRefusesRenames(int folderFd)
{
    struct statvfs fileSystem;
    if (fstatvfs(folderFd, &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY))
        return EROFS;
    if (faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EROFS ? EROFS : EACCES;
    return folderRules(folderFd).renamesUnsupported ? ENOSYS : 0;
}

}  // namespace kirabo
