#include "RenameNoReplace.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>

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
