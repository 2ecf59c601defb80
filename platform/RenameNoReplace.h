#pragma once
// Renaming inside one folder that never replaces an existing file. Folders
// differ in what they allow, so each gets the first step of this ladder that
// works there, learned on the first rename and kept for the folder:
//
//   1. renameat2 with RENAME_NOREPLACE: the kernel refuses a taken target.
//   2. link + unlink, where the flag is refused (NFS, NTFS and other FUSE
//      file systems): the link fails when the target is taken. Whether the
//      old name may be removed is checked first; when the removal is refused
//      all the same, the new link is taken away again.
//   3. a checked rename, where neither works (FAT and exFAT through FUSE,
//      SFTP and SMB shares): the target is looked up right before a plain
//      rename. Another program creating that very name in the instant
//      between the two would lose its file; nothing else can.
//
// On a folder that ignores letter case (see FolderRules), a change
// of case only goes through a temporary name, as a direct one is refused or
// reports success without changing anything there, and every rename is
// checked to have taken.

#include <cstdint>
#include <string>
#include <vector>

namespace kirabo {

// An open folder, for renames relative to it.
class FolderHandle {
public:
    explicit FolderHandle(const std::string& folder);  // fd() < 0 when it cannot be opened
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return fd_; }
    int openError() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

enum class RenameMethod : std::uint8_t { NoReplaceFlag, LinkThenUnlink, CheckedRename };

// What a folder allows: the ladder step that works there, and whether it
// takes two spellings of a name for the same entry.
struct FolderRules {
    RenameMethod method = RenameMethod::NoReplaceFlag;
    bool ignoresCase = false;
    // Set when even the plain rename turned out unsupported there: nothing
    // in the folder can be renamed at all.
    bool renamesUnsupported = false;
    // Whether `ignoresCase` is known, rather than assumed until probed.
    bool caseKnown = true;
};

// The rules of the folder open as `folderFd`, learned once per folder and
// mount without writing into it: whether it ignores case as its file
// system's type (and the folder's case-folding flag) tells, or as probed
// before, else assumed until learnFolderCase probes it; the method is the
// one learned so far.
FolderRules folderRules(int folderFd);
// The same, where the case rule is not known yet probing it, with a
// short-lived hidden file (or a name already there where none can be
// made), after removing the probe files ended processes of the program
// left. For right before a run or an undo, which write into the folder.
FolderRules learnFolderCase(int folderFd);
// The same, forgetting what was probed and learned before.
FolderRules probeFolder(int folderFd);
// Removes those of `names` that are probe files a process of the program
// left when it ended (".kirabo-case-probe-<pid>", empty, the process gone).
void removeLeftoverCaseProbes(int folderFd, const std::vector<std::string>& names);
// Keeps what a caller holding its own copy of the rules has learned.
void rememberFolderRules(int folderFd, const FolderRules& rules);

// Whether `a` and `b` name the same entry under `rules`.
bool sameName(const FolderRules& rules, const std::string& a, const std::string& b);

// 0 on success, otherwise the errno that says why (EEXIST when the target is
// taken). The first form uses and updates the folder's remembered rules; the
// second the caller's, learning a lower step of the ladder into `rules`.
[[nodiscard]] int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to);
[[nodiscard]] int renameWithoutReplacing(int folderFd, FolderRules& rules, const std::string& from, const std::string& to);

// Step 2 of the ladder alone. Exposed so it can be exercised on file systems
// that support the flag.
[[nodiscard]] int renameByLinking(int folderFd, const std::string& from, const std::string& to);

// Whether `folderFd` holds an entry named `name` (links are not followed).
bool entryExists(int folderFd, const std::string& name);

// The exact spellings of the entries of a folder, as reading it yields them;
// empty when it cannot be read. On a folder that ignores case this is the
// one way to see which spelling an entry has.
std::vector<std::string> entrySpellings(int folderFd);

// Why no file of the folder can be renamed at all (EROFS for a read-only
// file system, EACCES when the user may not change the folder, ENOSYS when
// its file system has been found to rename nothing), or 0.
[[nodiscard]] int folderRefusesRenames(int folderFd);

// The fault-injection seam for tests: while a ScopedRenameFaults lives, the
// calls it names answer as its table says instead of reaching the file
// system: an errno, or `succeedWithoutEffect` (success reported, nothing
// changed, as a FAT driver does for a rename between two spellings). An
// answer with `times` > 0 is used that often, then the real call is made.
enum class SystemCall : std::uint8_t { RenameNoReplace, Link, Unlink, PlainRename };
inline constexpr int succeedWithoutEffect = -1;
struct FaultAnswer {
    SystemCall call;
    int answer;
    int times = -1;  // -1: every time
};
class ScopedRenameFaults {
public:
    explicit ScopedRenameFaults(std::vector<FaultAnswer> answers);
    ~ScopedRenameFaults();
    ScopedRenameFaults(const ScopedRenameFaults&) = delete;
    ScopedRenameFaults& operator=(const ScopedRenameFaults&) = delete;

private:
    std::vector<FaultAnswer> answers_;
    ScopedRenameFaults* outer_;
    friend struct FaultSeam;
};

} // namespace kirabo
