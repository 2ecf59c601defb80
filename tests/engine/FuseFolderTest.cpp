// A working folder on a FUSE file system (exFAT through FUSE), whose inode
// numbers do not last: the journal recognises files by size and time there,
// and the run, a restart and the undo put every file back. Needs root, loop
// devices and /dev/fuse.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine.h"
#include "LoopImage.h"
#include "MemoryForm.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

using namespace kirabo;
using kirabo::test::commandOutput;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::MountedImage;
using kirabo::test::RenameFolder;

namespace {

TEST(FuseFolder, RunAndUndoAfterARestartRecogniseFilesBySizeAndTime)
{
    if (const auto missing = kirabo::test::missingImagePrerequisite({"mkfs.exfat", "mount.exfat-fuse"}, true))
        GTEST_SKIP() << *missing;

    RenameFolder fixture;
    const std::string image = fixture.root + "/exfat.img";
    const std::string mountPoint = fixture.root + "/mnt";
    std::filesystem::create_directory(mountPoint);
    ASSERT_TRUE(commandOutput("truncate -s 32M " + image + " && mkfs.exfat " + image));
    MountedImage disk(image, mountPoint, "exfat-fuse");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount an exFAT image through FUSE here";

    const std::string folder = mountPoint + "/";
    {
        // FUSE file systems without RENAME_NOREPLACE or links need the
        // checked rename; where it is missing nothing here can be renamed.
        writeFile(folder + "probe", "probe");
        const FolderHandle handle(folder);
        const bool renames = renameWithoutReplacing(handle.fd(), "probe", "probe2") == 0;
        std::filesystem::remove(folder + (renames ? "probe2" : "probe"));
        if (!renames)
            GTEST_SKIP() << "renames without replacing do not work on exFAT through FUSE in this build";
    }
    fixture.folder = folder;
    RenameFolder::storeFolder(folder);
    // Swaps and a shift, every file of its own size.
    std::vector<std::string> before, after;
    for (int i = 0; i < 6; ++i) {
        before.push_back("NEW0" + std::to_string(i ^ 1) + ".jpg");
        after.push_back("NEW0" + std::to_string(i) + ".jpg");
    }
    for (int i = 0; i < 4; ++i) {
        before.push_back("s" + std::to_string(i) + ".jpg");
        after.push_back("s" + std::to_string(i + 1) + ".jpg");
    }
    for (std::size_t i = 0; i < before.size(); ++i)
        fixture.makeFiles({before[i]}, std::string(20 * (i + 1), '#'));
    const FolderSnapshot original = fixture.snapshot();
    {
        MemoryForm form;
        Engine engine(form, fixture.journal);
        engine.ReadRegDir();
        form.before = before;
        form.after = after;
        engine.Button1Click();
        ASSERT_EQ(form.statusNote, StatusNote{});
        ASSERT_NE(fixture.snapshot(), original);
    }
    EXPECT_NE(fixture.journalText().find("IdentityBy=content"), std::string::npos);

    MemoryForm form;
    Engine engine(form, fixture.journal);
    engine.ReadRegDir();
    engine.startupUndoCheck("");
    ASSERT_TRUE(form.undo);
    engine.Undo1Click();
    EXPECT_EQ(kirabo::test::differences(fixture.snapshot(), original), "");
    EXPECT_EQ(form.statusNote, StatusNote{});
}

} // namespace
