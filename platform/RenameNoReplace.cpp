#include "RenameNoReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <compare>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "AsciiText.h"
#include "CaseFold.h"
#include "DirHandle.h"

namespace kirabo {

// The innermost live fault table; none outside tests.
struct FaultSeam {
    static inline ScopedRenameFaults* active = nullptr;

    // The injected answer for `call`, or nothing to make the real call.
    static bool answer(SystemCall call, int& result)
    {
        if (active == nullptr)
            return false;
        for (FaultAnswer& entry : active->answers_) {
            if (entry.call != call || entry.times == 0)
                continue;
            if (entry.times > 0)
                --entry.times;
            result = entry.answer;
            return true;
        }
        return false;
    }
};

ScopedRenameFaults::ScopedRenameFaults(std::vector<FaultAnswer> answers)
    : answers_(std::move(answers)), outer_(FaultSeam::active)
{
    FaultSeam::active = this;
}

ScopedRenameFaults::~ScopedRenameFaults() { FaultSeam::active = outer_; }

namespace {

// Each system call the ladder makes, returning 0 or the errno.
int callThroughSeam(SystemCall call, auto&& real)
{
    int injected = 0;
    if (FaultSeam::answer(call, injected))
        return injected == succeedWithoutEffect ? 0 : injected;
    return real() == 0 ? 0 : errno;
}

int renameNoReplace(int fd, const std::string& from, const std::string& to)
{
    return callThroughSeam(SystemCall::RenameNoReplace, [&] {
        return renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE);
    });
}

int linkName(int fd, const std::string& from, const std::string& to)
{
    return callThroughSeam(SystemCall::Link, [&] { return linkat(fd, from.c_str(), fd, to.c_str(), 0); });
}

int unlinkName(int fd, const std::string& name)
{
    return callThroughSeam(SystemCall::Unlink, [&] { return unlinkat(fd, name.c_str(), 0); });
}

int plainRename(int fd, const std::string& from, const std::string& to)
{
    return callThroughSeam(SystemCall::PlainRename, [&] { return renameat(fd, from.c_str(), fd, to.c_str()); });
}

bool refusesFlag(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// FAT has no hard links (EPERM); FUSE file systems without them say ENOSYS
// or EOPNOTSUPP.
bool refusesLinks(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

// In a folder with the sticky bit (such as a shared drop folder), only the
// owner of a file or of the folder may remove it. Checked before linking, so
// a refused unlink rarely has to be undone.
int unlinkWouldBeRefused(int fd, const std::string& name)
{
    struct stat folder, file;
    if (fstat(fd, &folder) != 0)
        return errno;
    if (!(folder.st_mode & S_ISVTX))
        return 0;
    if (fstatat(fd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const uid_t user = geteuid();
    return user == 0 || user == file.st_uid || user == folder.st_uid ? 0 : EPERM;
}

int linkThenUnlink(int fd, const std::string& from, const std::string& to, bool& linksRefused)
{
    linksRefused = false;
    if (const int error = unlinkWouldBeRefused(fd, from); error != 0)
        return error;
    if (const int error = linkName(fd, from, to); error != 0) {
        linksRefused = refusesLinks(error);
        return error;
    }
    if (const int error = unlinkName(fd, from); error != 0) {
        // Leave the file under its old name only, as if nothing was tried.
        unlinkName(fd, to);
        return error;
    }
    return 0;
}

int checkedRename(int fd, const std::string& from, const std::string& to)
{
    struct stat target;
    if (fstatat(fd, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    // The window: a name created by another program from here to the
    // rename itself would be replaced.
    return plainRename(fd, from, to);
}

// One rename down the ladder from the folder's current step, stepping down
// (and remembering it) where the file system refuses a step.
int renameOnce(int fd, FolderRules& rules, const std::string& from, const std::string& to)
{
    if (rules.method == RenameMethod::NoReplaceFlag) {
        const int error = renameNoReplace(fd, from, to);
        if (!refusesFlag(error))
            return error;
        rules.method = RenameMethod::LinkThenUnlink;
    }
    if (rules.method == RenameMethod::LinkThenUnlink) {
        bool linksRefused = false;
        const int error = linkThenUnlink(fd, from, to, linksRefused);
        if (!linksRefused)
            return error;
        rules.method = RenameMethod::CheckedRename;
    }
    const int error = checkedRename(fd, from, to);
    if (error == ENOSYS || error == EOPNOTSUPP)
        rules.renamesUnsupported = true;
    else if (error == 0)
        rules.renamesUnsupported = false;
    return error;
}

// After a rename on a folder that ignores case, the new name must read back:
// a driver that silently did nothing is caught here.
int renameAndVerify(int fd, FolderRules& rules, const std::string& from, const std::string& to)
{
    const int error = renameOnce(fd, rules, from, to);
    if (error != 0 || !rules.ignoresCase)
        return error;
    // Opened as a path only: a look-up without asking the file system for
    // the attributes the rename has just made stale.
    const int entry = openat(fd, to.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0)
        return EIO;
    close(entry);
    return 0;
}

bool spelledExactly(int fd, const std::string& name)
{
    for (const std::string& spelling : entrySpellings(fd))
        if (spelling == name)
            return true;
    return false;
}

// The two spellings are one entry: step aside to a hidden temporary name and
// come back under the new spelling, then check the spelling took.
int changeCaseOnly(int fd, FolderRules& rules, const std::string& from, const std::string& to)
{
    static unsigned counter = 0;
    std::string temporary;
    do
        temporary = ".kirabo-case-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    while (entryExists(fd, temporary));

    if (const int error = renameAndVerify(fd, rules, from, temporary); error != 0)
        return error;
    if (const int error = renameAndVerify(fd, rules, temporary, to); error != 0) {
        renameOnce(fd, rules, temporary, from);
        return error;
    }
    return spelledExactly(fd, to) ? 0 : EIO;
}

// Whether `to` is another spelling of `from`'s own entry, on a folder the
// probe did not find to ignore case. A file with a second hard link is not
// taken for that.
bool isSameEntry(int fd, const std::string& from, const std::string& to)
{
    struct stat source, target;
    if (fstatat(fd, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0
        || fstatat(fd, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return source.st_dev == target.st_dev && source.st_ino == target.st_ino && source.st_nlink == 1;
}

std::string withAsciiCaseSwapped(const std::string& name)
{
    std::string result = name;
    for (char& c : result)
        c = c == asciiLower(c) ? asciiUpper(c) : asciiLower(c);
    return result;
}

// Calls `visit` with each name of the folder until it returns false.
template <typename Visit>
void forEachEntry(int folderFd, Visit&& visit)
{
    const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const DirHandle dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && !visit(name))
            break;
    }
}

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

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
std::optional<bool> ignoresCaseByType(int fd)
{
    struct statfs fileSystem;
    if (fstatfs(fd, &fileSystem) != 0)
        return std::nullopt;
    switch (static_cast<std::uint32_t>(fileSystem.f_type)) {
    case 0xEF53:      // ext2/3/4
    case 0xF2F52010:  // f2fs
    case 0x01021994: {  // tmpfs
        unsigned int flags = 0;
        return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    }
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
        return false;
    case 0x4D44:      // FAT
    case 0x2011BAB0:  // exFAT
    case 0xFF534D42:  // SMB (cifs)
    case 0xFE534D42:  // SMB 2 and later
        return true;
    case 0x65735546: {  // FUSE
        struct statx status;
        if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) != 0 || !(status.stx_mask & STATX_MNT_ID))
            return std::nullopt;
        const std::string type = fuseTypeOf(status.stx_mnt_id);
        if (type.starts_with("fuse.") && type.find("fat") != std::string::npos)
            return true;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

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
    const std::string probe = ".kirabo-case-probe-" + std::to_string(getpid());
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

std::optional<FolderKey> keyOf(int fd)
{
    struct statx status;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID | STATX_BTIME, &status) != 0)
        return std::nullopt;
    const std::uint64_t mount = (status.stx_mask & STATX_MNT_ID) ? status.stx_mnt_id : 0;
    const bool born = status.stx_mask & STATX_BTIME;
    return FolderKey{mount, makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                     born ? status.stx_btime.tv_sec : 0, born ? status.stx_btime.tv_nsec : 0};
}

// What has been probed and learned per folder. The program works on one
// folder at a time, so this stays tiny. Listings, runs and undos run on
// worker threads, and a listing left for another folder may still be at
// work, so every use holds the lock.
std::map<FolderKey, FolderRules> knownFolders;
std::mutex knownFoldersLock;

// Under knownFoldersLock.
FolderRules* rulesOf(int fd)
{
    const std::optional<FolderKey> key = keyOf(fd);
    if (!key)
        return nullptr;
    auto found = knownFolders.find(*key);
    if (found == knownFolders.end()) {
        // Where the type cannot tell, the folder is taken to ignore case
        // until a run or an undo probes it: what that marks in a plan is
        // safe either way.
        const std::optional<bool> byType = ignoresCaseByType(fd);
        FolderRules rules;
        rules.ignoresCase = byType.value_or(true);
        rules.caseKnown = byType.has_value();
        found = knownFolders.emplace(*key, rules).first;
    }
    return &found->second;
}

} // namespace

FolderHandle::FolderHandle(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    , error_(fd_ < 0 ? errno : 0)
{
}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0)
        close(fd_);
}

FolderRules folderRules(int folderFd)
{
    const std::lock_guard lock(knownFoldersLock);
    const FolderRules* rules = rulesOf(folderFd);
    return rules ? *rules : FolderRules{};
}

FolderRules probeFolder(int folderFd)
{
    if (const std::optional<FolderKey> key = keyOf(folderFd)) {
        const std::lock_guard lock(knownFoldersLock);
        knownFolders.erase(*key);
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
    if (FolderRules* kept = rulesOf(folderFd))
        *kept = rules;
}

bool sameName(const FolderRules& rules, const std::string& a, const std::string& b)
{
    return a == b || (rules.ignoresCase && foldedName(a) == foldedName(b));
}

int renameByLinking(int folderFd, const std::string& from, const std::string& to)
{
    bool linksRefused = false;
    return linkThenUnlink(folderFd, from, to, linksRefused);
}

int renameWithoutReplacing(int folderFd, FolderRules& rules, const std::string& from, const std::string& to)
{
    if (from == to)
        return entryExists(folderFd, from) ? 0 : ENOENT;
    if (rules.ignoresCase && sameName(rules, from, to))
        return changeCaseOnly(folderFd, rules, from, to);
    const int error = renameAndVerify(folderFd, rules, from, to);
    if (error == EEXIST && isSameEntry(folderFd, from, to))
        return changeCaseOnly(folderFd, rules, from, to);
    return error;
}

int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to)
{
    FolderRules* rules = rulesOf(folderFd);
    if (rules == nullptr)
        return errno;
    return renameWithoutReplacing(folderFd, *rules, from, to);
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

int folderRefusesRenames(int folderFd)
{
    struct statvfs fileSystem;
    if (fstatvfs(folderFd, &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY))
        return EROFS;
    if (faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EROFS ? EROFS : EACCES;
    return folderRules(folderFd).renamesUnsupported ? ENOSYS : 0;
}

} // namespace kirabo
