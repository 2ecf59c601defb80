#pragma once
// What each kind of file system is known to do, one row per kind: the rules
// a folder starts with (FolderRules.h) before anything in it has been tried.
// A kind is told by the type statfs gives, and for a FUSE mount by the type
// the mount table names; a gvfs mount holds every share the desktop has
// opened, each in a folder of its own named by its backend
// ("smb-share:server=nas,share=photos"). A new file system is one row here
// and a mount test that finds the row true of a real mount.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FolderRules.h"

namespace kirabo {

// How a kind of file system treats letter case in names.
enum class CaseRule : std::uint8_t {
    Respects,
    Ignores,
    FolderFlag,  // respects it but in a folder marked to fold it (ext4, f2fs, tmpfs)
    Probe,       // only a file made in the folder tells
};

struct FileSystemFacts {
    std::string_view name;
    CaseRule caseRule;
    IdentityBy identityBy;
    // Whether a rename keeps a file's modification time.
    bool timesSurviveRename;
    // Whether one read of the folder answers the look-ups of its files for
    // a while (FolderRules::directoryReadGivesAttributes).
    bool directoryReadGivesAttributes;
    // The step of the rename ladder that renames there without replacing;
    // nothing where it varies. The ladder still finds it by trying.
    std::optional<RenameMethod> expectedMethod;
    // Whether the folder and its files keep their inode and device numbers
    // when the file system is mounted again.
    bool folderIdentityLastsAcrossMounts;
};

// Where a folder is, as far as telling its file system's kind goes.
struct MountKind {
    std::uint32_t type = 0;   // statfs's f_type
    std::string mountType;    // the mount table's type ("fuse.sshfs"); may be empty but for FUSE
    std::string pathInMount;  // the folder's path inside the mount, from its root ("/smb-share:…/photos")
};

// The row for the kind; the last rows take what no other row names.
const FileSystemFacts& factsFor(const MountKind& kind);

}  // namespace kirabo
