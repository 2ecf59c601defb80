// A card taken out after a run and put back: on the file systems that number
// their folders afresh at each mount (exFAT and FAT through FUSE; NTFS
// through ntfs-3g for the device number), the run is still offered at
// start-up and undone exactly, whether it finished or was killed part way,
// and whichever folders were looked up first after the mount. Another card
// in the same slot, with other files at the same path, is refused. Each file
// system is a fresh image on a loop device; needs root, loop devices and
// /dev/fuse, and skips with the reason elsewhere.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AppError.h"
#include "CutShort.h"
#include "Engine.h"
#include "LongWork.h"
#include "LoopImage.h"
#include "MemoryForm.h"
#include "RenameFixture.h"

using namespace kirabo;
using kirabo::test::commandOutput;
using kirabo::test::differences;
using kirabo::test::FileSystem;
using kirabo::test::FolderSnapshot;
using kirabo::test::KillAfter;
using kirabo::test::MemoryForm;
using kirabo::test::MountedImage;
using kirabo::test::exfatImage;
using kirabo::test::fatImage;
using kirabo::test::ntfsImage;
using kirabo::test::RenameFolder;
using kirabo::test::Restarted;
using kirabo::test::runChild;

namespace {

using Names = std::vector<std::string>;

const FileSystem fileSystems[] = {
    exfatImage,
    fatImage,
    ntfsImage,
};

class Remount : public testing::TestWithParam<FileSystem> {
protected:
    void SetUp() override
    {
        const FileSystem& fs = GetParam();
        if (const auto missing = kirabo::test::missingImagePrerequisite(fs.tools, true))
            GTEST_SKIP() << *missing;
        mountPoint_ = fixture_.root + "/mnt";
        std::filesystem::create_directory(mountPoint_);
        for (const char* card : {"card1.img", "card2.img"})
            ASSERT_TRUE(
                commandOutput("truncate -s 64M " + fixture_.root + "/" + card + " && " + fs.makeImage + " " + fixture_.root + "/" + card));
        fixture_.folder = mountPoint_ + "/DCIM/";
        RenameFolder::storeFolder(fixture_.folder);
    }

    // The card put in: the image mounted, and the folders `lookedUp` looked
    // at in that order, which numbers them on the file systems that number
    // folders as they are first read.
    bool putIn(const std::string& card, const Names& lookedUp = {"DCIM"})
    {
        disk_.emplace(fixture_.root + "/" + card, mountPoint_, GetParam().type);
        for (const std::string& folder : lookedUp) {
            struct stat status;
            stat((mountPoint_ + "/" + folder).c_str(), &status);
        }
        return disk_->mounted();
    }
    void takeOut() { disk_.reset(); }

    // Folders beside the working folder, to be looked up before it.
    void makeCard(const std::string& card, const std::string& contents)
    {
        ASSERT_TRUE(putIn(card, {}));
        for (const char* folder : {"AAA", "BBB", "CCC", "DCIM"})
            std::filesystem::create_directory(mountPoint_ + "/" + folder);
        for (int i = 0; i < 12; ++i)
            writeFile(fixture_.folder + "IMG_" + std::to_string(1000 + i) + ".JPG",
                      contents + std::string(std::size_t(100 + 37 * i), '#'));
        takeOut();
    }

    // The run, to "NEW<nn>" names, in a window of its own; `ready` is told
    // when the run is about to start.
    void run(WorkRunner* runner = nullptr, const std::function<void()>& ready = {})
    {
        MemoryForm form;
        Engine engine(form, fixture_.journal);
        if (runner)
            engine.setWorkRunner(*runner);
        engine.ReadRegDir();
        if (ready)
            ready();
        engine.Button1Click();
    }

    RenameFolder fixture_;
    std::string mountPoint_;
    std::optional<MountedImage> disk_;
};

// A run finished or killed part way, the card taken out and put back, its
// folders looked up in either order, the program started again: the undo
// is offered and puts every file back.
TEST_P(Remount, RunIsUndoneAfterTheCardComesBack)
{
    struct Trial {
        const char* what;
        bool killed;
        Names lookedUp;  // after the card is put back
    };
    const Trial trials[] = {
        {"finished, the folder looked up first", false, {"DCIM"}},
        {"finished, other folders looked up first", false, {"AAA", "BBB", "CCC", "DCIM"}},
        {"killed, other folders looked up first", true, {"CCC", "AAA", "DCIM"}},
    };
    for (const Trial& trial : trials) {
        SCOPED_TRACE(trial.what);
        makeCard("card1.img", "photo ");
        ASSERT_TRUE(putIn("card1.img"));
        const FolderSnapshot original = fixture_.snapshot();
        if (trial.killed) {
            KillAfter killer(5);
            runChild([&](const auto& ready) { run(&killer, ready); }, std::nullopt, true);
        } else {
            run();
        }
        ASSERT_NE(fixture_.snapshot(), original);
        takeOut();

        ASSERT_TRUE(putIn("card1.img", trial.lookedUp));
        Restarted window(fixture_);
        ASSERT_TRUE(window.form.undo) << "the run is not offered after the card came back";
        window.engine.Undo1Click();
        EXPECT_EQ(differences(fixture_.snapshot(), original), "");
        EXPECT_EQ(window.form.statusNote, StatusNote{});
        takeOut();
        std::filesystem::remove(fixture_.root + "/card1.img");
        ASSERT_TRUE(commandOutput("truncate -s 64M " + fixture_.root + "/card1.img && " + GetParam().makeImage + " "
                                  + fixture_.root + "/card1.img"));
        if (HasFailure())
            break;
    }
}

// Another card in the slot, its files at the same path: the run is neither
// offered nor undone there, and its files stay as they are.
TEST_P(Remount, AnotherCardInTheSlotIsRefused)
{
    makeCard("card1.img", "photo ");
    makeCard("card2.img", "another card's ");
    ASSERT_TRUE(putIn("card1.img"));
    run();
    takeOut();

    ASSERT_TRUE(putIn("card2.img"));
    const FolderSnapshot other = fixture_.snapshot();
    Restarted window(fixture_);
    EXPECT_FALSE(window.form.undo);
    std::optional<ErrorId> refused;
    try {
        window.engine.Undo1Click();
    } catch (const AppError& error) {
        refused = error.id();
    }
    EXPECT_EQ(refused, ErrorId::UndoOtherFolder);
    EXPECT_EQ(differences(fixture_.snapshot(), other), "");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Remount, testing::ValuesIn(fileSystems),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
