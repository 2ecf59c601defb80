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
#include "FileSystemTable.h"
#include "FolderEntries.h"

namespace kirabo {

namespace {

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

constexpr std::uint32_t fuseType = 0x65735546;

std::string withAsciiCaseSwapped(const std::string& name)
{
    std::string result = name;
    for (char& c : result)
        c = c == asciiLower(c) ? asciiUpper(c) : asciiLower(c);
    return result;
}

// A field of the mount table, whose blanks and backslashes are written as
// octal escapes ("\040").
std::string unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const std::string_view digits = field.substr(i + 1, 3);
        if (field[i] == '\\' && digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
            text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The kind of file system the folder open as `fd` is on: its statfs type,
// and for a FUSE mount (FileSystemTable.h) the type the mount table names
// ("fuseblk", "fuse.sshfs", ...) and where in the mount the folder is.
MountKind mountKindOf(int fd, std::uint32_t type, std::uint64_t mountId)
{
    MountKind kind{type, {}, {}};
    if (type != fuseType || mountId == 0)
        return kind;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    const std::string id = std::to_string(mountId) + ' ';
    while (std::getline(table, line)) {
        if (!line.starts_with(id))
            continue;
        // "id parent major:minor root mount-point options ... - type source ..."
        std::vector<std::string_view> fields;
        for (std::string_view rest = line; !rest.empty();) {
            const std::size_t blank = rest.find(' ');
            fields.push_back(rest.substr(0, blank));
            rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        }
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        if (fields.size() < 5 || separator + 1 >= fields.size())
            return kind;
        kind.mountType = fields[separator + 1];
        const std::string root = unescaped(fields[3]);
        const std::string mountPoint = unescaped(fields[4]);
        char path[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = readlink(link.c_str(), path, sizeof path);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
            const std::string_view folder(path, static_cast<std::size_t>(length));
            if (folder.starts_with(mountPoint))
                kind.pathInMount = root + "/" + std::string(folder.substr(mountPoint.size()));
        }
        return kind;
    }
    return kind;
}

// Whether the folder ignores case, where its file system's row answers it
// without a file being made; nothing where only a probe can tell.
std::optional<bool> ignoresCaseByRow(int fd, CaseRule rule)
{
    switch (rule) {
    case CaseRule::Respects:
        return false;
    case CaseRule::Ignores:
        return true;
    case CaseRule::FolderFlag: {
        unsigned int flags = 0;
        return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    }
    case CaseRule::Probe:
        break;
    }
    return std::nullopt;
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

std::optional<std::uint32_t> fileSystemTypeOf(int fd)
{
    struct statfs fileSystem;
    if (fstatfs(fd, &fileSystem) != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(fileSystem.f_type);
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
        const std::optional<std::uint32_t> type = fileSystemTypeOf(fd);
        const bool typed = type.has_value();
        const FileSystemFacts& facts = factsFor(mountKindOf(fd, type.value_or(0), look->key.mount));
        // Where the row cannot tell, the folder is taken to ignore case
        // until a run or an undo probes it: what that marks in a plan is
        // safe either way.
        const std::optional<bool> byRow = typed ? ignoresCaseByRow(fd, facts.caseRule) : std::nullopt;
        FolderRules rules;
        rules.ignoresCase = byRow.value_or(true);
        rules.caseKnown = byRow.has_value();
        rules.identityBy = typed ? facts.identityBy : IdentityBy::Content;  // nothing known: the safer way
        rules.timesSurviveRename = typed && facts.timesSurviveRename;
        rules.directoryReadGivesAttributes = typed && facts.directoryReadGivesAttributes;
        rules.folderIdentityLastsAcrossMounts = typed && facts.folderIdentityLastsAcrossMounts;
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

const FileSystemFacts& fileSystemOf(int folderFd)
{
    const std::optional<FolderLook> look = lookAt(folderFd);
    return factsFor(mountKindOf(folderFd, fileSystemTypeOf(folderFd).value_or(0), look ? look->key.mount : 0));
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
