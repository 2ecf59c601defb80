// Each kind of folder finds its own row: a share is told by the mount
// table's type, and inside a gvfs mount by the backend its folder names;
// what no row names gets the rules that assume nothing.
// Whether each row is true of a real mount is for the mount tests.

#include "FileSystemTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kirabo;

namespace {

constexpr std::uint32_t fuse = 0x65735546;

struct KindCase {
    const char* what;
    MountKind kind;
    const char* row;
    CaseRule caseRule;
    IdentityBy identityBy;
    std::optional<RenameMethod> method;
    bool lastsAcrossMounts;
};

const KindCase kindCases[] = {
    {"ext4", {0xEF53, "ext4", ""}, "ext4", CaseRule::FolderFlag, IdentityBy::Inode, RenameMethod::NoReplaceFlag, true},
    {"xfs", {0x58465342, "", ""}, "xfs", CaseRule::Respects, IdentityBy::Inode, RenameMethod::NoReplaceFlag, true},
    {"tmpfsIsEmptiedAtUnmount",
     {0x01021994, "tmpfs", ""},
     "tmpfs",
     CaseRule::FolderFlag,
     IdentityBy::Inode,
     RenameMethod::NoReplaceFlag,
     false},
    {"vfat", {0x4D44, "vfat", ""}, "vfat", CaseRule::Ignores, IdentityBy::Content, RenameMethod::NoReplaceFlag, false},
    {"gvfsSmbShare",
     {fuse, "fuse.gvfsd-fuse", "/smb-share:server=nas,share=photos/2024"},
     "gvfs smb-share",
     CaseRule::Ignores,
     IdentityBy::Content,
     RenameMethod::NoReplaceFlag,
     false},
    {"gvfsSmbShareWithPort",
     {fuse, "fuse.gvfsd-fuse", "//smb-share:port=4450,server=127.0.0.1,share=share"},
     "gvfs smb-share",
     CaseRule::Ignores,
     IdentityBy::Content,
     RenameMethod::NoReplaceFlag,
     false},
    // Another backend of the same mount (a phone, an SFTP server) is not a
    // Windows share: nothing is assumed of it.
    {"gvfsOtherBackend",
     {fuse, "fuse.gvfsd-fuse", "/sftp:host=nas/smb-share:x"},
     "FUSE",
     CaseRule::Probe,
     IdentityBy::Content,
     std::nullopt,
     false},
    {"gvfsMountItself",
     {fuse, "fuse.gvfsd-fuse", "/"},
     "FUSE",
     CaseRule::Probe,
     IdentityBy::Content,
     std::nullopt,
     false},
    {"kioFuseSmb",
     {fuse, "fuse.kio-fuse", "/smb/nas/photos"},
     "kio-fuse smb",
     CaseRule::Ignores,
     IdentityBy::Content,
     RenameMethod::NoReplaceFlag,
     false},
    {"kioFuseSmbLikeName",
     {fuse, "fuse.kio-fuse", "/smbx/nas/photos"},
     "FUSE",
     CaseRule::Probe,
     IdentityBy::Content,
     std::nullopt,
     false},
    {"smbnetfs",
     {fuse, "fuse.smbnetfs", "/nas/photos"},
     "smbnetfs",
     CaseRule::Ignores,
     IdentityBy::Content,
     RenameMethod::CheckedRename,
     false},
    {"sshfs",
     {fuse, "fuse.sshfs", "/smb-share:x"},
     "sshfs",
     CaseRule::Probe,
     IdentityBy::Content,
     RenameMethod::LinkThenUnlink,
     false},
    {"fusefat",
     {fuse, "fuse.fusefat", ""},
     "FAT through FUSE",
     CaseRule::Ignores,
     IdentityBy::Content,
     RenameMethod::CheckedRename,
     false},
    // A block device through FUSE may be NTFS or exFAT: only a probe tells.
    {"fuseblk", {fuse, "fuseblk", ""}, "FUSE", CaseRule::Probe, IdentityBy::Content, std::nullopt, false},
    {"fuseTypeUnknown", {fuse, "", ""}, "FUSE", CaseRule::Probe, IdentityBy::Content, std::nullopt, false},
    {"nfs", {0x6969, "nfs4", ""}, "other", CaseRule::Probe, IdentityBy::Inode, std::nullopt, false},
    {"cifs",
     {0xFF534D42, "cifs", ""},
     "cifs",
     CaseRule::Ignores,
     IdentityBy::Inode,
     RenameMethod::NoReplaceFlag,
     false},
};

class FileSystemKind : public testing::TestWithParam<KindCase> {};

TEST_P(FileSystemKind, FindsItsRow)
{
    const KindCase& c = GetParam();
    const FileSystemFacts& facts = factsFor(c.kind);
    EXPECT_EQ(facts.name, c.row);
    EXPECT_EQ(facts.caseRule, c.caseRule);
    EXPECT_EQ(facts.identityBy, c.identityBy);
    EXPECT_EQ(facts.expectedMethod, c.method);
    EXPECT_EQ(facts.folderIdentityLastsAcrossMounts, c.lastsAcrossMounts);
    // A folder known again after a remount by its inode numbers needs
    // inode numbers that last.
    if (facts.folderIdentityLastsAcrossMounts) {
        EXPECT_EQ(facts.identityBy, IdentityBy::Inode);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSystemKind, testing::ValuesIn(kindCases),
                         [](const testing::TestParamInfo<KindCase>& info) { return info.param.what; });

}  // namespace
