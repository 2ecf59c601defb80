#include "RenameNoReplace.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

using kirabo::FolderHandle;

namespace {

// Both the normal path and the link + unlink fallback must keep the same promises.
class Rename : public testing::TestWithParam<bool> {
protected:
    int rename(const std::string& from, const std::string& to)
    {
        return GetParam() ? kirabo::renameByLinking(handle.fd(), from, to)
                          : kirabo::renameWithoutReplacing(handle.fd(), from, to);
    }

    TempFolder folder;
    FolderHandle handle{folder.path()};
};

TEST_P(Rename, MovesTheFileToAFreeName)
{
    writeFile(folder / "a.jpg", "A");
    EXPECT_EQ(rename("a.jpg", "NEW00.jpg"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "a.jpg"));
    EXPECT_EQ(readFile(folder / "NEW00.jpg"), "A");
}

TEST_P(Rename, NeverReplacesAnExistingFile)
{
    writeFile(folder / "b.jpg", "B");
    writeFile(folder / "new00.jpg", "taken");
    EXPECT_EQ(rename("b.jpg", "new00.jpg"), EEXIST);
    EXPECT_EQ(readFile(folder / "b.jpg"), "B");
    EXPECT_EQ(readFile(folder / "new00.jpg"), "taken");
}

TEST_P(Rename, AMissingSourceIsReported)
{
    EXPECT_EQ(rename("gone.jpg", "new.jpg"), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(folder / "new.jpg"));
}

INSTANTIATE_TEST_SUITE_P(Platform, Rename, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LinkFallback" : "NoReplaceFlag"; });

TEST(RenameWithoutReplacing, TheSameNameIsLeftAlone)
{
    TempFolder folder;
    FolderHandle handle(folder.path());
    writeFile(folder / "a.jpg", "A");
    EXPECT_EQ(kirabo::renameWithoutReplacing(handle.fd(), "a.jpg", "a.jpg"), 0);
    EXPECT_EQ(readFile(folder / "a.jpg"), "A");
    EXPECT_EQ(kirabo::renameWithoutReplacing(handle.fd(), "gone.jpg", "gone.jpg"), ENOENT);
}

TEST(RenameWithoutReplacing, ChangesOnlyTheCaseOfAName)
{
    TempFolder folder;
    FolderHandle handle(folder.path());
    writeFile(folder / "img.jpg", "A");
    EXPECT_EQ(kirabo::renameWithoutReplacing(handle.fd(), "img.jpg", "IMG.JPG"), 0);
    EXPECT_EQ(readFile(folder / "IMG.JPG"), "A");
    EXPECT_FALSE(kirabo::entryExists(handle.fd(), "img.jpg"));
}

// Two hard links to one file look like the same file, but renaming one over
// the other would do nothing and still report success.
TEST(RenameWithoutReplacing, AHardLinkOfTheSourceIsStillATakenName)
{
    TempFolder folder;
    FolderHandle handle(folder.path());
    writeFile(folder / "a.jpg", "A");
    ASSERT_EQ(link((folder / "a.jpg").c_str(), (folder / "b.jpg").c_str()), 0);
    EXPECT_EQ(kirabo::renameWithoutReplacing(handle.fd(), "a.jpg", "b.jpg"), EEXIST);
    EXPECT_TRUE(kirabo::entryExists(handle.fd(), "a.jpg"));
    EXPECT_TRUE(kirabo::entryExists(handle.fd(), "b.jpg"));
}

TEST(RenameWithoutReplacing, WorksOnLinksThemselves)
{
    TempFolder folder;
    FolderHandle handle(folder.path());
    ASSERT_EQ(symlink("nowhere", (folder / "dangling").c_str()), 0);
    EXPECT_TRUE(kirabo::entryExists(handle.fd(), "dangling"));
    EXPECT_EQ(kirabo::renameWithoutReplacing(handle.fd(), "dangling", "renamed"), 0);
    EXPECT_TRUE(kirabo::entryExists(handle.fd(), "renamed"));
    EXPECT_FALSE(kirabo::entryExists(handle.fd(), "dangling"));
}

TEST(FolderHandle, AMissingFolderGivesNoHandleAndTheReason)
{
    TempFolder folder;
    writeFile(folder / "file", "");
    const FolderHandle missing(folder / "missing");
    EXPECT_LT(missing.fd(), 0);
    EXPECT_EQ(missing.openError(), ENOENT);
    const FolderHandle notAFolder(folder / "file");
    EXPECT_LT(notAFolder.fd(), 0);
    EXPECT_EQ(notAFolder.openError(), ENOTDIR);
}

} // namespace

namespace {

using kirabo::FaultAnswer;
using kirabo::FolderRules;
using kirabo::RenameMethod;
using kirabo::SystemCall;

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// One rename on a folder whose file system answers some calls as the table
// says: what the caller is told, what the folder holds afterwards (each file
// holds its original name), and which step of the ladder the folder keeps.
struct LadderCase {
    const char* what;
    std::vector<FaultAnswer> faults;
    bool ignoresCase;
    std::vector<std::string> files;
    std::string from, to;
    int error;
    std::map<std::string, std::string> after;  // name -> the file it holds
    RenameMethod method;
};

const LadderCase ladderCases[] = {
    {"native flag", {}, false, {"a.jpg"}, "a.jpg", "NEW00.jpg", 0, {{"NEW00.jpg", "a.jpg"}},
     RenameMethod::NoReplaceFlag},
    {"flag refused: link and unlink", {{SystemCall::RenameNoReplace, EINVAL}}, false, {"a.jpg"}, "a.jpg",
     "NEW00.jpg", 0, {{"NEW00.jpg", "a.jpg"}}, RenameMethod::LinkThenUnlink},
    {"link and unlink never replaces", {{SystemCall::RenameNoReplace, EINVAL}}, false, {"a.jpg", "b.jpg"},
     "a.jpg", "b.jpg", EEXIST, {{"a.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}}, RenameMethod::LinkThenUnlink},
    {"no links either: checked rename",
     {{SystemCall::RenameNoReplace, EINVAL}, {SystemCall::Link, EPERM}}, false, {"a.jpg"}, "a.jpg",
     "NEW00.jpg", 0, {{"NEW00.jpg", "a.jpg"}}, RenameMethod::CheckedRename},
    {"checked rename never replaces",
     {{SystemCall::RenameNoReplace, EOPNOTSUPP}, {SystemCall::Link, ENOSYS}}, false, {"a.jpg", "b.jpg"},
     "a.jpg", "b.jpg", EEXIST, {{"a.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}}, RenameMethod::CheckedRename},
    // A sticky shared folder refusing the removal of another user's file:
    // the new link goes again and the file keeps its one name.
    {"unlink refused after the link",
     {{SystemCall::RenameNoReplace, EINVAL}, {SystemCall::Unlink, EPERM, 1}}, false, {"a.jpg"}, "a.jpg",
     "NEW00.jpg", EPERM, {{"a.jpg", "a.jpg"}}, RenameMethod::LinkThenUnlink},
    {"other errors are not a missing step", {{SystemCall::RenameNoReplace, EACCES}}, false, {"a.jpg"},
     "a.jpg", "NEW00.jpg", EACCES, {{"a.jpg", "a.jpg"}}, RenameMethod::NoReplaceFlag},
    {"case only, ignoring case: through a temporary name",
     {{SystemCall::RenameNoReplace, EINVAL}, {SystemCall::Link, EPERM}}, true, {"Photo00.jpg"},
     "Photo00.jpg", "photo00.jpg", 0, {{"photo00.jpg", "Photo00.jpg"}}, RenameMethod::CheckedRename},
    {"case only of the extension, native flag", {}, true, {"a.JPG"}, "a.JPG", "a.jpg", 0,
     {{"a.jpg", "a.JPG"}}, RenameMethod::NoReplaceFlag},
    // A driver that answers success and changes nothing: counted as failed.
    {"rename reported done but not taken",
     {{SystemCall::RenameNoReplace, EINVAL}, {SystemCall::Link, EPERM},
      {SystemCall::PlainRename, kirabo::succeedWithoutEffect}},
     true, {"Photo00.jpg"}, "Photo00.jpg", "photo00.jpg", EIO, {{"Photo00.jpg", "Photo00.jpg"}},
     RenameMethod::CheckedRename},
    {"not taken, to another name",
     {{SystemCall::RenameNoReplace, kirabo::succeedWithoutEffect}}, true, {"a.jpg"}, "a.jpg", "b.jpg", EIO,
     {{"a.jpg", "a.jpg"}}, RenameMethod::NoReplaceFlag},
};

class Ladder : public testing::TestWithParam<LadderCase> {};

TEST_P(Ladder, RenamesOrRefusesWithoutLosingAFile)
{
    const LadderCase& c = GetParam();
    TempFolder folder;
    for (const std::string& name : c.files)
        writeFile(folder / name, name);
    FolderHandle handle(folder.path());
    FolderRules rules;
    rules.ignoresCase = c.ignoresCase;
    int error = 0;
    {
        const kirabo::ScopedRenameFaults faults(c.faults);
        error = kirabo::renameWithoutReplacing(handle.fd(), rules, c.from, c.to);
    }
    EXPECT_EQ(error, c.error);
    std::set<std::string> expectedNames;
    for (const auto& [name, source] : c.after) {
        expectedNames.insert(name);
        EXPECT_EQ(readFile(folder / name), source) << name;
    }
    EXPECT_EQ(namesIn(folder.path()), expectedNames);  // no temporary or extra link left
    EXPECT_EQ(rules.method, c.method);
}

INSTANTIATE_TEST_SUITE_P(Faults, Ladder, testing::ValuesIn(ladderCases), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// The step a folder needs is learned by its first rename and kept for it.
TEST(RenameWithoutReplacing, RemembersTheStepPerFolder)
{
    TempFolder folder;
    writeFile(folder / "a", "A");
    writeFile(folder / "b", "B");
    FolderHandle handle(folder.path());
    EXPECT_FALSE(kirabo::probeFolder(handle.fd()).ignoresCase);
    {
        kirabo::ScopedRenameFaults faults({{SystemCall::RenameNoReplace, EINVAL}});
        EXPECT_EQ(kirabo::renameWithoutReplacing(handle.fd(), "a", "c"), 0);
    }
    EXPECT_EQ(kirabo::folderRules(handle.fd()).method, RenameMethod::LinkThenUnlink);
    {
        // The flag is no longer tried at all.
        kirabo::ScopedRenameFaults faults({{SystemCall::RenameNoReplace, EACCES}});
        EXPECT_EQ(kirabo::renameWithoutReplacing(handle.fd(), "b", "d"), 0);
    }
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"c", "d"}));
    // A fresh probe (a new listing) starts at the top of the ladder again.
    EXPECT_EQ(kirabo::probeFolder(handle.fd()).method, RenameMethod::NoReplaceFlag);
}

TEST(FolderRules, ACaseRespectingFolderIsProbedWithoutATrace)
{
    for (const std::vector<std::string>& files :
         {std::vector<std::string>{}, {"123"}, {"Photo.jpg"}, {"a", "A"}}) {
        TempFolder folder;
        for (const std::string& name : files)
            writeFile(folder / name, name);
        FolderHandle handle(folder.path());
        EXPECT_FALSE(kirabo::probeFolder(handle.fd()).ignoresCase) << testing::PrintToString(files);
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>(files.begin(), files.end()));
    }
}

} // namespace

namespace {

// In a shared folder with the sticky bit, a user may not remove another
// user's file: link + unlink refuses before making the second name, so the
// file is never left with two.
TEST(RenameByLinking, AnotherUsersFileInAStickyFolderKeepsItsOneName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own a file as one user and rename it as another";
    TempFolder folder;
    const std::string shared = folder / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    writeFile(shared + "/a.jpg", "A");  // owned by root, writable by all, so it may be linked
    ASSERT_EQ(chmod((shared + "/a.jpg").c_str(), 0666), 0);

    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            FolderHandle handle(shared);
            const int error = kirabo::renameByLinking(handle.fd(), "a.jpg", "b.jpg");
            _exit(error == EPERM && !kirabo::entryExists(handle.fd(), "b.jpg") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(namesIn(shared), std::set<std::string>{"a.jpg"});
}

} // namespace
