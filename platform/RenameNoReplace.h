#pragma once
// Renaming inside one folder that never replaces an existing file. Folders
// differ in what they allow, so each gets the first rung of this ladder that
// works there, learned on the first rename and kept in the folder's rules
// (FolderRules.h):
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
// The ladder is a table (renameLadder): each rung gives its calls, the
// errors of its first call that mean it is refused here, and what it leaves
// when cut short. A new rung is one row.
//
// On a folder that ignores letter case, a change of case only goes through
// a temporary name, as a direct one is refused or reports success without
// changing anything there, and every rename is checked to have taken.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FolderEntries.h"
#include "FolderRules.h"

namespace kirabo {

// The system calls the ladder makes, each through the fault seam below.
enum class SystemCall : std::uint8_t { RenameNoReplace, Link, Unlink, PlainRename };

// What a rung's step cut short (the program killed, the power lost between
// two of its calls) can leave in the folder.
enum class CutShortLeaves : std::uint8_t {
    Nothing,   // the file is under one of its two names, never both
    TwoNames,  // the file under its old and its new name at once (two hard links)
};

// How one step on a rung went: 0 or the errno that says why not, and
// whether that came from the rung's first call, the one that tells whether
// the rung works here at all.
struct RungOutcome {
    int error = 0;
    bool atFirstCall = false;
};

struct RenameRung {
    RenameMethod method;
    // The calls of one step, in order.
    std::span<const SystemCall> calls;
    // The errors of the first call that mean "this rung is refused here":
    // the next rung is tried, and learned for the folder. Refused on the
    // last rung, nothing in the folder can be renamed.
    std::span<const int> refusedBy;
    CutShortLeaves cutShortLeaves;
    RungOutcome (*step)(int folderFd, const FolderRules& rules, const std::string& from, const std::string& to);
};

// The rungs, from the first tried down.
std::span<const RenameRung> renameLadder();
const RenameRung& renameRung(RenameMethod method);
// Whether a step on some rung, cut short, can leave `what`: what the undo
// has to look for.
bool aCutShortRenameCanLeave(CutShortLeaves what);

// 0 on success, otherwise the errno that says why (EEXIST when the target is
// taken). The first form uses and updates the folder's remembered rules; the
// second the caller's, learning a lower rung of the ladder into `rules`.
[[nodiscard]] int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to);
[[nodiscard]] int renameWithoutReplacing(int folderFd, FolderRules& rules, const std::string& from,
                                         const std::string& to);

// Rung 2 of the ladder alone. Exposed so it can be exercised on file systems
// that support the flag.
[[nodiscard]] int renameByLinking(int folderFd, const std::string& from, const std::string& to);

// The fault-injection seam for tests: while a ScopedRenameFaults lives, the
// calls it names answer as its table says instead of reaching the file
// system: an errno; `succeedWithoutEffect` (success reported, nothing
// changed, as a FAT driver does for a rename between two spellings); or
// `endProcessAfterCall` (the real call is made, then the process is killed,
// as a crash or a power cut stops a step part way). An answer with
// `times` > 0 is used that often, then the real call is made.
inline constexpr int succeedWithoutEffect = -1;
inline constexpr int endProcessAfterCall = -2;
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

}  // namespace kirabo
