// A power cut right after the run and right after the undo, with the working
// folder on its own ext4 image that commits its journal only every five
// minutes unless asked: each state is taken by copying the image as the disk
// holds it, then mounted again and recovered the way the user would, by
// starting the program and undoing when it offers to. Every file must end
// under its original name. Needs root and loop devices.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine.h"
#include "LoopImage.h"
#include "MemoryForm.h"
#include "RenameFixture.h"

using namespace kirabo;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::RenameFolder;
using kirabo::test::commandOutput;
using kirabo::test::MountedImage;

namespace {

TEST(PowerLoss, CopiesTakenAfterTheRunAndAfterTheUndoRecoverEveryName)
{
    if (const auto missing = kirabo::test::missingImagePrerequisite({"mkfs.ext4"}))
        GTEST_SKIP() << *missing;

    RenameFolder fixture;
    const std::string image = fixture.root + "/disk.img";
    const std::string mountPoint = fixture.root + "/mnt";
    std::filesystem::create_directory(mountPoint);
    ASSERT_TRUE(commandOutput("truncate -s 64M " + image + " && mkfs.ext4 -q -F " + image));

    // Swaps, a shift and plain renames; the files are on disk before the
    // run. Row 0's new name is the first the folder lists after the run.
    std::vector<std::string> before, after;
    for (int i = 0; i < 10; ++i) {
        before.push_back("NEW" + std::to_string(10 + (i ^ 1)) + ".jpg");
        after.push_back("NEW" + std::to_string(10 + i) + ".jpg");
    }
    for (int i = 0; i < 10; ++i) {
        before.push_back("s" + std::to_string(10 + i) + ".jpg");
        after.push_back("s" + std::to_string(11 + i) + ".jpg");
    }
    for (int i = 0; i < 10; ++i) {
        before.push_back("p" + std::to_string(i) + ".jpg");
        after.push_back("q" + std::to_string(i) + ".jpg");
    }
    const std::string folder = mountPoint + "/files/";
    RenameFolder::storeFolder(folder);
    fixture.folder = folder;

    struct Copy {
        std::string image, journal;
        bool offered;  // whether the restarted program must offer the undo
    };
    std::vector<Copy> copies;
    FolderSnapshot original;
    {
        MountedImage disk(image, mountPoint, "ext4", "commit=300");
        if (!disk.mounted())
            GTEST_SKIP() << "cannot attach and mount an ext4 image on a loop device here";
        std::filesystem::create_directory(folder);
        fixture.makeFiles(before);
        sync();
        original = fixture.snapshot();

        MemoryForm form;
        form.order = ListingOrder::FileSystem;
        Engine engine(form, fixture.journal);
        engine.ReadRegDir();
        form.before = before;
        form.after = after;
        engine.Button1Click();
        ASSERT_EQ(form.statusNote, StatusNote{});
        const auto takeCopy = [&](const std::string& name, bool offered) {
            const std::string copy = fixture.root + "/" + name + ".img";
            ASSERT_TRUE(commandOutput("cp --sparse=always " + image + " " + copy));
            copies.push_back({copy, readFile(fixture.journal), offered});
        };
        takeCopy("after-run", true);
        engine.Undo1Click();
        ASSERT_EQ(fixture.snapshot(), original);
        takeCopy("after-undo", false);
    }

    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.image);
        writeFile(fixture.journal, copy.journal);
        MountedImage disk(copy.image, mountPoint, "ext4", "commit=300");
        ASSERT_TRUE(disk.mounted()) << "cannot mount " << copy.image;
        MemoryForm form;
        Engine engine(form, fixture.journal);
        engine.ReadRegDir();
        engine.startupUndoCheck("");
        EXPECT_EQ(form.undo, copy.offered);
        if (form.undo)
            engine.Undo1Click();
        EXPECT_EQ(kirabo::test::differences(fixture.snapshot(), original), "");
    }
}

} // namespace
