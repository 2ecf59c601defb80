#include "RenameNoReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <utility>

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
    if (FaultSeam::answer(call, injected)) {
        if (injected == endProcessAfterCall) {
            real();
            kill(getpid(), SIGKILL);
        }
        return injected == succeedWithoutEffect ? 0 : injected;
    }
    return real() == 0 ? 0 : errno;
}

int renameNoReplace(int fd, const std::string& from, const std::string& to)
{
    return callThroughSeam(SystemCall::RenameNoReplace,
                           [&] { return renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE); });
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

// In a folder with the sticky bit (such as a shared drop folder), only the
// owner of a file or of the folder may remove it. Checked before linking, so
// a refused unlink rarely has to be undone. The folder is looked at once per
// run, where its rules say how it was then.
int unlinkWouldBeRefused(int fd, const FolderRules& rules, const std::string& name)
{
    FileRemoval removal;
    if (rules.removal) {
        removal = *rules.removal;
    } else {
        struct stat folder;
        if (fstat(fd, &folder) != 0)
            return errno;
        removal = {(folder.st_mode & S_ISVTX) != 0, folder.st_uid};
    }
    if (!removal.sticky)
        return 0;
    struct stat file;
    if (fstatat(fd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const uid_t user = geteuid();
    return user == 0 || user == file.st_uid || user == removal.folderOwner ? 0 : EPERM;
}

RungOutcome withFlag(int fd, const FolderRules&, const std::string& from, const std::string& to)
{
    return {renameNoReplace(fd, from, to), true};
}

RungOutcome linkThenUnlink(int fd, const FolderRules& rules, const std::string& from, const std::string& to)
{
    if (const int error = unlinkWouldBeRefused(fd, rules, from); error != 0)
        return {error, false};
    if (const int error = linkName(fd, from, to); error != 0)
        return {error, true};
    if (const int error = unlinkName(fd, from); error != 0) {
        // Leave the file under its old name only, as if nothing was tried.
        unlinkName(fd, to);
        return {error, false};
    }
    return {};
}

RungOutcome checkedRename(int fd, const FolderRules&, const std::string& from, const std::string& to)
{
    struct stat target;
    if (fstatat(fd, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0)
        return {EEXIST, false};
    if (errno != ENOENT)
        return {errno, false};
    // The window: a name created by another program from here to the
    // rename itself would be replaced.
    return {plainRename(fd, from, to), true};
}

constexpr SystemCall flagCalls[] = {SystemCall::RenameNoReplace};
constexpr SystemCall linkCalls[] = {SystemCall::Link, SystemCall::Unlink};
constexpr SystemCall checkedCalls[] = {SystemCall::PlainRename};
constexpr int flagRefusedBy[] = {EINVAL, ENOSYS, EOPNOTSUPP};
// FAT has no hard links (EPERM); FUSE file systems without them say ENOSYS
// or EOPNOTSUPP.
constexpr int linkRefusedBy[] = {EPERM, ENOSYS, EOPNOTSUPP};
constexpr int renameRefusedBy[] = {ENOSYS, EOPNOTSUPP};

constexpr RenameRung ladder[] = {
    {RenameMethod::NoReplaceFlag, flagCalls, flagRefusedBy, CutShortLeaves::Nothing, withFlag},
    {RenameMethod::LinkThenUnlink, linkCalls, linkRefusedBy, CutShortLeaves::TwoNames, linkThenUnlink},
    {RenameMethod::CheckedRename, checkedCalls, renameRefusedBy, CutShortLeaves::Nothing, checkedRename},
};

std::size_t rungIndex(RenameMethod method)
{
    for (std::size_t i = 0; i < std::size(ladder); ++i)
        if (ladder[i].method == method)
            return i;
    return 0;
}

// One rename on the folder's current rung, stepping down (and remembering
// it) where the file system refuses a rung.
int renameOnce(int fd, FolderRules& rules, const std::string& from, const std::string& to)
{
    for (std::size_t at = rungIndex(rules.method);; ++at) {
        const RenameRung& rung = ladder[at];
        rules.method = rung.method;
        const RungOutcome outcome = rung.step(fd, rules, from, to);
        const bool refused =
            outcome.atFirstCall
            && std::find(rung.refusedBy.begin(), rung.refusedBy.end(), outcome.error) != rung.refusedBy.end();
        if (!refused) {
            if (outcome.error == 0)
                rules.renamesUnsupported = false;
            return outcome.error;
        }
        if (at + 1 == std::size(ladder)) {
            rules.renamesUnsupported = true;
            return outcome.error;
        }
    }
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

}  // namespace

std::span<const RenameRung> renameLadder() { return ladder; }

const RenameRung& renameRung(RenameMethod method) { return ladder[rungIndex(method)]; }

bool aCutShortRenameCanLeave(CutShortLeaves what)
{
    return std::any_of(std::begin(ladder), std::end(ladder),
                       [&](const RenameRung& rung) { return rung.cutShortLeaves == what; });
}

int renameByLinking(int folderFd, const std::string& from, const std::string& to)
{
    return linkThenUnlink(folderFd, folderRules(folderFd), from, to).error;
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
    FolderRules rules = folderRules(folderFd);
    const int error = renameWithoutReplacing(folderFd, rules, from, to);
    rememberFolderRules(folderFd, rules);
    return error;
}

}  // namespace kirabo
