#pragma once
// What a folder's file system allows, learned in one place, once per folder
// and mount, without writing into the folder but for the case probe: the
// step of the rename ladder that works there (RenameNoReplace.h), whether it
// takes two spellings of a name for one entry, how its files can be
// recognised again, who may remove a file there, and whether renames are
// refused outright.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kirabo {

// The steps of the rename ladder, from the first tried down.
enum class RenameMethod : std::uint8_t { NoReplaceFlag, LinkThenUnlink, CheckedRename };

// How the files of a folder can be recognised, beyond their names.
enum class IdentityBy : std::uint8_t {
    Inode,    // inode number, size and modification time
    Content,  // size and modification time only: inode numbers are not stable
};

// Who may remove a file from the folder: with the sticky bit set (a shared
// drop folder), only the file's owner, the folder's owner and root.
struct FileRemoval {
    bool sticky = false;
    std::uint32_t folderOwner = 0;
};

struct FolderRules {
    RenameMethod method = RenameMethod::NoReplaceFlag;
    bool ignoresCase = false;
    // Set when even the plain rename turned out unsupported there: nothing
    // in the folder can be renamed at all.
    bool renamesUnsupported = false;
    // Whether `ignoresCase` is known, rather than assumed until probed.
    bool caseKnown = true;
    // Inode numbers do not last on FUSE mounts, FAT and exFAT, which number
    // an inode afresh each time it is read in; nothing known is the same.
    IdentityBy identityBy = IdentityBy::Content;
    // Whether a folder keeps its inode number when its file system is
    // mounted again (a local disk's ext4, xfs, btrfs): elsewhere (FUSE, FAT,
    // exFAT, network shares) only its path and its files can tell it. The
    // device number lasts nowhere: a disk may come back under another.
    bool folderIdentityLastsAcrossMounts = false;
    // Whether a rename is known to keep a file's modification time, so that
    // size and time still tell a file after its rename (an sshfs share);
    // some FUSE drivers set the time anew at each rename.
    bool timesSurviveRename = false;
    // Whether one read of the folder brings every file's attributes along
    // with the names, so that looking each file up afterwards costs no
    // round trip of its own for a while (an sshfs share keeps what its
    // directory read answered for twenty seconds). Many look-ups in a row
    // then go faster after a directory read than one by one over the line.
    bool directoryReadGivesAttributes = false;
    // As the folder was when these rules were handed out; nothing where
    // not known, when each removal looks at the folder itself.
    std::optional<FileRemoval> removal;
};

// The rules of the folder open as `folderFd`, from its file system's row
// (FileSystemTable.h): whether it ignores case as the row (and the folder's
// case-folding flag) tells, or as
// probed before, else assumed until learnFolderCase probes it; the method is
// the one learned so far.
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

// The row of the table of file systems (FileSystemTable.h) that the folder
// open as `folderFd` takes its first rules from.
struct FileSystemFacts;
const FileSystemFacts& fileSystemOf(int folderFd);

// How files of the folder open as `folderFd` can be recognised.
IdentityBy identityByFor(int folderFd);

// Whether `a` and `b` name the same entry under `rules`.
bool sameName(const FolderRules& rules, const std::string& a, const std::string& b);

// Why no file of the folder can be renamed at all (EROFS for a read-only
// file system, EACCES when the user may not change the folder, ENOSYS when
// its file system has been found to rename nothing), or 0.
[[nodiscard]] int folderRefusesRenames(int folderFd);

}  // namespace kirabo
