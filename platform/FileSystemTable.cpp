#include "FileSystemTable.h"

namespace kirabo {

namespace {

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
constexpr std::uint32_t anyType = 0;

// What a row takes: the statfs type; for FUSE, the mount table's type, or
// a part of it ("fat" takes "fuse.fusefat" and "fuse.exfat"); inside a gvfs
// mount, how the first folder under its root begins (a backend ending in
// ':' begins the folder's name, any other is the whole name).
struct Match {
    std::uint32_t type;
    std::string_view mountType = {};
    bool mountTypePart = false;
    std::string_view backend = {};
};

struct Row {
    Match match;
    FileSystemFacts facts;
};

constexpr auto flag = RenameMethod::NoReplaceFlag;
constexpr auto link = RenameMethod::LinkThenUnlink;
constexpr auto checked = RenameMethod::CheckedRename;
constexpr auto inode = IdentityBy::Inode;
constexpr auto content = IdentityBy::Content;

// Inode numbers do not last on FUSE mounts, FAT and exFAT, which number an
// inode afresh each time it is read in; on a share, a remount numbers every
// file anew. The SMB rows are as a Samba share on this machine showed
// them, through gvfs (GNOME Files, Nemo, Caja) and smbnetfs: a rename keeps
// the number while mounted and the time for good, another spelling finds
// the file, a directory read leaves each look-up its own round trip, and
// gvfsd-smb refuses a rename onto a name in use where asked not to replace,
// by looking the name up on the server first: the window of the checked
// rename, on its side of the line (smbnetfs takes the flag for nothing, nor
// links: the checked rename, on ours).
// KDE's kio-fuse (Dolphin) is alike, but keeps what its directory read
// brought, and answers the look-ups of the files from it; a name looked up
// under another spelling it lists as a file of its own from then on.
// The kernel's own SMB client is on paper: the server keeps the time, and
// the kernel refuses a rename onto a name it sees.
constexpr Row rows[] = {
    {{ext4Type}, {"ext4", CaseRule::FolderFlag, inode, true, false, flag, true}},
    {{f2fsType}, {"f2fs", CaseRule::FolderFlag, inode, true, false, flag, true}},
    // Emptied at each unmount: nothing there is the same afterwards.
    {{tmpfsType}, {"tmpfs", CaseRule::FolderFlag, inode, true, false, flag, false}},
    {{xfsType}, {"xfs", CaseRule::Respects, inode, true, false, flag, true}},
    {{btrfsType}, {"btrfs", CaseRule::Respects, inode, true, false, flag, true}},
    {{fatType}, {"vfat", CaseRule::Ignores, content, false, false, flag, false}},
    {{exfatType}, {"exfat", CaseRule::Ignores, content, false, false, flag, false}},
    {{smbType}, {"cifs", CaseRule::Ignores, inode, true, false, flag, false}},
    {{smb2Type}, {"smb3", CaseRule::Ignores, inode, true, false, flag, false}},
    // sshfs keeps what its directory read brought for twenty seconds; its
    // server renames the file in place. Whether case counts is the server's.
    {{fuseType, "fuse.sshfs"}, {"sshfs", CaseRule::Probe, content, true, true, link, false}},
    {{fuseType, "fuse.gvfsd-fuse", false, "smb-share:"},
     {"gvfs smb-share", CaseRule::Ignores, content, true, false, flag, false}},
    {{fuseType, "fuse.kio-fuse", false, "smb"}, {"kio-fuse smb", CaseRule::Ignores, content, true, true, flag, false}},
    {{fuseType, "fuse.smbnetfs"}, {"smbnetfs", CaseRule::Ignores, content, true, false, checked, false}},
    // FUSE drivers of FAT set the time anew at each rename.
    {{fuseType, "fat", true}, {"FAT through FUSE", CaseRule::Ignores, content, false, false, checked, false}},
    {{fuseType}, {"FUSE", CaseRule::Probe, content, false, false, std::nullopt, false}},
    {{anyType}, {"other", CaseRule::Probe, inode, false, false, std::nullopt, false}},
};

// The first folder name of a path inside a mount ("/a/b" gives "a").
std::string_view firstFolder(std::string_view path)
{
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

bool matches(const Match& match, const MountKind& kind)
{
    if (match.type != anyType && match.type != kind.type)
        return false;
    if (!match.mountType.empty()) {
        const std::string_view type = kind.mountType;
        if (match.mountTypePart ? !(type.starts_with("fuse.") && type.find(match.mountType) != std::string_view::npos)
                                : type != match.mountType)
            return false;
    }
    const std::string_view folder = firstFolder(kind.pathInMount);
    return match.backend.empty() || folder == match.backend
           || (match.backend.ends_with(':') && folder.starts_with(match.backend));
}

}  // namespace

const FileSystemFacts& factsFor(const MountKind& kind)
{
    for (const Row& row : rows)
        if (matches(row.match, kind))
            return row.facts;
    return std::end(rows)[-1].facts;
}

}  // namespace kirabo
