// One number per shot: a RAW file, its JPEG and their sidecars, named alike
// up to their first ".", share one number and keep the rest of their names;
// a shot that cannot be renamed whole is not renamed at all.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine.h"
#include "LoopImage.h"
#include "MemoryForm.h"
#include "NamePlan.h"
#include "PhotoFixture.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

using namespace kirabo;
using namespace kirabo::test;
using Names = std::vector<std::string>;

namespace {

TEST(ShotPlan, EachShotGetsOneNumberAndKeepsItsNameAfterTheFirstDot)
{
    struct Case {
        const char* what;
        Names names;
        ExtensionMode mode;
        bool ignoresCase;
        Names expected;
    };
    const Names camera{"IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.JPG", "IMG_0001.xmp", "IMG_0002.JPG"};
    const std::vector<Case> cases = {
        {"RAW, JPEG and both sidecars", camera, ExtensionMode::Keep, false,
         {"NEW00.CR2", "NEW00.CR2.xmp", "NEW00.JPG", "NEW00.xmp", "NEW01.JPG"}},
        {"the modes change the last extension", camera, ExtensionMode::Lower, false,
         {"NEW00.cr2", "NEW00.CR2.xmp", "NEW00.jpg", "NEW00.xmp", "NEW01.jpg"}},
        {"replaced, the last extension goes", camera, ExtensionMode::Replace, false,
         {"NEW00.dat", "NEW00.CR2.dat", "NEW00.dat", "NEW00.dat", "NEW01.dat"}},
        {"letter case tells shots apart where the folder does", {"IMG_0001.JPG", "img_0001.xmp"},
         ExtensionMode::Keep, false, {"NEW00.JPG", "NEW01.xmp"}},
        {"and not where it ignores case", {"IMG_0001.JPG", "img_0001.xmp", "Ä.jpg", "ä.AAE"}, ExtensionMode::Keep,
         true, {"NEW00.JPG", "NEW00.xmp", "NEW01.jpg", "NEW01.AAE"}},
        {"no dot, a leading dot, shots apart", {"README", "README.txt", ".xmp", ".xmp.bak", "A.jpg", "B.jpg", "A.xmp"},
         ExtensionMode::Keep, false, {"NEW00", "NEW00.txt", "NEW01.xmp", "NEW02.bak", "NEW03.jpg", "NEW04.jpg",
                                      "NEW05.xmp"}},
        // One file is no shot: it keeps its last extension only, as it
        // would without the option.
        {"a lone name with dots", {"Screenshot 2024-05-12 at 08.00.00.png", "v1.2.tar.gz"}, ExtensionMode::Upper,
         false, {"NEW00.PNG", "NEW01.GZ"}},
        {"a lone name with dots, replaced", {"Screenshot 2024-05-12 at 08.00.00.png"}, ExtensionMode::Replace, false,
         {"NEW00.dat"}},
        {"alone in its case where the folder respects case", {"IMG_0001.CR2.xmp", "img_0001.JPG"},
         ExtensionMode::Keep, false, {"NEW00.xmp", "NEW01.JPG"}},
        {"a pair whose stems contain dots",
         {"clip.2024.05.12.mp4", "clip.2024.05.12.mp4.xmp", "Scan 1.5.pdf", "Scan 1.5.txt"}, ExtensionMode::Keep,
         false, {"NEW00.2024.05.12.mp4", "NEW00.2024.05.12.mp4.xmp", "NEW01.5.pdf", "NEW01.5.txt"}},
    };
    for (const Case& c : cases) {
        PlanOptions options;
        options.prefix = "NEW";
        options.digits = DigitMode::TwoDigits;
        options.extensionMode = c.mode;
        options.extension = ".dat";
        options.oneNumberPerShot = true;
        EXPECT_EQ(planNames(c.names, options, c.ignoresCase), c.expected) << c.what;
    }
    // Shots are put together where their first file stands.
    const Names scattered{"B.jpg", "A.jpg", "b.xmp", "A.xmp", "C.jpg", "B.CR2"};
    EXPECT_EQ(shotOrder(scattered, false), (std::vector<std::uint32_t>{0, 5, 1, 3, 2, 4}));
    EXPECT_EQ(shotOrder(scattered, true), (std::vector<std::uint32_t>{0, 2, 5, 1, 3, 4}));
}

class ShotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        form_.perShot = true;
    }
    void add(const std::string& name) const { writeFile(files_.folder + name, "contents of " + name); }

    RenameFolder files_;
    MemoryForm form_;
};

// Pairs, triples with both kinds of sidecar, and a shot one of whose new
// names is held by a folder: that shot is marked whole and keeps every
// name; the others are renamed, and the undo puts all back.
TEST_F(ShotTest, AShotIsRenamedWholeOrNotAtAll)
{
    for (const char* name : {"IMG_0003.JPG", "IMG_0001.JPG", "IMG_0001.CR2.xmp", "IMG_0002.xmp", "IMG_0001.CR2",
                             "IMG_0003.CR2", "IMG_0001.AAE", "IMG_0002.JPG", "zz.txt"})
        add(name);
    // What IMG_0003.CR2 would become.
    files_.makeFolder("NEW02.CR2");
    const FolderSnapshot original = files_.snapshot();

    Engine engine(form_, files_.journal);
    ASSERT_TRUE(engine.ReadRegDir());
    EXPECT_EQ(form_.before, (Names{"IMG_0001.AAE", "IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.JPG",
                                   "IMG_0002.JPG", "IMG_0002.xmp", "IMG_0003.CR2", "IMG_0003.JPG", "zz.txt"}));
    EXPECT_EQ(form_.after, (Names{"NEW00.AAE", "NEW00.CR2", "NEW00.CR2.xmp", "NEW00.JPG", "NEW01.JPG", "NEW01.xmp",
                                  "NEW02.CR2", "NEW02.JPG", "NEW03.txt"}));
    EXPECT_EQ(form_.marked, (std::vector<std::size_t>{6, 7}));
    EXPECT_EQ(form_.reasons, (std::vector<RefusalReason>{RefusalReason::TargetHeld, RefusalReason::TargetHeld}));
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::Unchangeable, 2}));

    engine.Button1Click();
    FolderSnapshot expected;
    expected["NEW02.CR2"] = "<folder>";
    const Names before{"IMG_0001.AAE", "IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.JPG", "IMG_0002.JPG",
                       "IMG_0002.xmp", "IMG_0003.CR2", "IMG_0003.JPG", "zz.txt"};
    const Names after{"NEW00.AAE", "NEW00.CR2", "NEW00.CR2.xmp", "NEW00.JPG", "NEW01.JPG", "NEW01.xmp",
                      "IMG_0003.CR2", "IMG_0003.JPG", "NEW03.txt"};
    for (std::size_t i = 0; i < before.size(); ++i)
        expected[after[i]] = original.at(before[i]);
    EXPECT_EQ(files_.snapshot(), expected) << differences(files_.snapshot(), expected);

    engine.Undo1Click();
    EXPECT_EQ(files_.snapshot(), original) << differences(files_.snapshot(), original);
}

// Between the listing and the run a shot's file changes or fails to move:
// a target that appears, a file replaced, a file that cannot be renamed.
// That shot keeps all its names (its files that moved go back before the
// run ends) and counts as not renamed; every other shot is renamed, and the
// undo puts all back.
TEST_F(ShotTest, AShotWhoseFileFailsDuringTheRunKeepsAllItsNames)
{
    enum class Change { TargetAppears, FileReplaced, CannotBeRenamed };
    struct Case {
        const char* what;
        Change change;
    } const cases[] = {
        {"a target that appears", Change::TargetAppears},
        {"a file replaced", Change::FileReplaced},
        {"a file that cannot be renamed", Change::CannotBeRenamed},
    };
    const Names before{"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0002.CR2", "IMG_0002.JPG", "IMG_0002.xmp",
                       "IMG_0003.CR2", "IMG_0003.JPG"};
    const Names after{"NEW00.CR2", "NEW00.JPG", "NEW01.CR2", "NEW01.JPG", "NEW01.xmp", "NEW02.CR2", "NEW02.JPG"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameFolder files;
        MemoryForm form;
        form.perShot = true;
        for (const std::string& name : before)
            writeFile(files.folder + name, "contents of " + name);
        Engine engine(form, files.journal);
        ASSERT_TRUE(engine.ReadRegDir());
        ASSERT_EQ(form.before, before);
        ASSERT_EQ(form.after, after);
        // The shot's last file, renamed after its others have moved.
        const std::string changed = files.folder + "IMG_0002.xmp";
        switch (c.change) {
        case Change::TargetAppears:
            writeFile(files.folder + "NEW01.xmp", "another program's");
            break;
        case Change::FileReplaced:
            // As an editor saves it: written anew, then put in its place.
            writeFile(changed + ".new", "edited since it was listed");
            std::filesystem::rename(changed + ".new", changed);
            break;
        case Change::CannotBeRenamed:
            if (!commandOutput("chattr +i " + changed))
                GTEST_SKIP() << "cannot make a file immutable here";
            break;
        }
        const FolderSnapshot original = files.snapshot();

        engine.Button1Click();
        if (c.change == Change::CannotBeRenamed)
            commandOutput("chattr -i " + changed);
        FolderSnapshot expected;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const bool inShot = before[i].starts_with("IMG_0002");
            expected[inShot ? before[i] : after[i]] = original.at(before[i]);
        }
        if (c.change == Change::TargetAppears)
            expected["NEW01.xmp"] = "another program's";
        EXPECT_EQ(differences(files.snapshot(), expected), "");
        EXPECT_EQ(form.statusNote, (StatusNote{StatusNote::Kind::NotRenamed, 3}));

        engine.Undo1Click();
        EXPECT_EQ(differences(files.snapshot(), original), "");
    }
}

// In the folder's own order a shot stands where its first file comes, and
// the run (which renames in the folder's order) and the undo are exact.
TEST_F(ShotTest, InTheFoldersOrderShotsStandTogether)
{
    for (int i = 0; i < 39; ++i) {
        const std::string shot = "P" + std::to_string(i % 13);
        add(shot + (i < 13 ? ".JPG" : i < 26 ? ".CR2" : ".CR2.xmp"));
    }
    const FolderSnapshot original = files_.snapshot();
    form_.order = ListingOrder::FileSystem;
    Engine engine(form_, files_.journal);
    ASSERT_TRUE(engine.ReadRegDir());
    ASSERT_EQ(form_.before.size(), 39u);
    FolderSnapshot expected;
    std::string previousShot;
    int number = -1;
    for (std::size_t row = 0; row < form_.before.size(); ++row) {
        const std::string& name = form_.before[row];
        const std::string shot = name.substr(0, name.find('.'));
        if (shot != previousShot) {
            ++number;
            previousShot = shot;
        }
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "NEW%02d", number);
        EXPECT_EQ(form_.after[row], prefix + name.substr(shot.size())) << name;
        expected[form_.after[row]] = original.at(name);
    }
    EXPECT_EQ(number, 12);
    engine.Button1Click();
    EXPECT_EQ(files_.snapshot(), expected) << differences(files_.snapshot(), expected);
    engine.Undo1Click();
    EXPECT_EQ(files_.snapshot(), original) << differences(files_.snapshot(), original);
}

// By date, a shot stands where its earliest file would: here its sidecar's
// modification time. Its other rows show that date as the shot's.
TEST_F(ShotTest, ByDateAShotIsPlacedByItsEarliestFile)
{
    writePhoto(files_.folder + "IMG_0001.JPG", {"2024:05:03 12:00:00", "", "", ""});
    add("IMG_0001.xmp");
    setModified(files_.folder + "IMG_0001.xmp", 1714726800);  // 09:00
    writePhoto(files_.folder + "DSC_9000.JPG", {"2024:05:03 10:00:00", "", "", ""});
    writePhoto(files_.folder + "DSC_9001.JPG", {"2024:05:03 13:00:00", "", "", ""});
    add("DSC_9001.JPG.xmp");
    setModified(files_.folder + "DSC_9001.JPG.xmp", 1714748400);  // 15:00

    Engine engine(form_, files_.journal);
    form_.order = ListingOrder::ByDateTaken;
    ASSERT_TRUE(engine.ReadRegDir());
    EXPECT_EQ(form_.before, (Names{"IMG_0001.xmp", "IMG_0001.JPG", "DSC_9000.JPG", "DSC_9001.JPG",
                                   "DSC_9001.JPG.xmp"}));
    EXPECT_EQ(form_.after, (Names{"NEW00.xmp", "NEW00.JPG", "NEW01.JPG", "NEW02.JPG", "NEW02.JPG.xmp"}));
    Names tooltips;
    for (const DateTaken& date : form_.dates)
        tooltips.push_back(dateShown(date));
    EXPECT_EQ(tooltips, (Names{"modified 2024/05/03 09:00:00", "shot's modified 2024/05/03 09:00:00",
                               "taken 2024/05/03 10:00:00", "taken 2024/05/03 13:00:00",
                               "shot's taken 2024/05/03 13:00:00"}));

    // The option off: every file numbered on its own again.
    form_.perShot = false;
    engine.ListF(engine.FolderPath());
    EXPECT_EQ(form_.before, (Names{"IMG_0001.xmp", "DSC_9000.JPG", "IMG_0001.JPG", "DSC_9001.JPG",
                                   "DSC_9001.JPG.xmp"}));
    EXPECT_EQ(form_.after, (Names{"NEW00.xmp", "NEW01.JPG", "NEW02.JPG", "NEW03.JPG", "NEW04.xmp"}));
}

// On a folder that ignores letter case (exFAT through FUSE), names that
// differ only in case are one shot, and the run and the undo keep it whole.
TEST(ShotOnCaseInsensitiveFolder, NamesDifferingInCaseShareANumber)
{
    if (const auto missing = missingImagePrerequisite({"mkfs.exfat", "mount.exfat-fuse"}, true))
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
    fixture.folder = folder;
    RenameFolder::storeFolder(folder);
    for (const char* name : {"img_0001.cr2", "IMG_0001.JPG", "Img_0001.Cr2.xmp", "IMG_0002.JPG"})
        writeFile(folder + name, name);
    const FolderSnapshot original = fixture.snapshot();

    MemoryForm form;
    form.perShot = true;
    Engine engine(form, fixture.journal);
    ASSERT_TRUE(engine.ReadRegDir());
    ASSERT_EQ(form.before.size(), 4u);
    FolderSnapshot expected;
    for (std::size_t i = 0; i < form.before.size(); ++i) {
        const std::string number = form.before[i].starts_with("IMG_0002") ? "NEW01" : "NEW00";
        EXPECT_EQ(form.after[i], number + form.before[i].substr(8)) << form.before[i];
        expected[form.after[i]] = original.at(form.before[i]);
    }
    EXPECT_TRUE(form.marked.empty());

    engine.Button1Click();
    EXPECT_EQ(fixture.snapshot(), expected) << differences(fixture.snapshot(), expected);
    engine.Undo1Click();
    EXPECT_EQ(fixture.snapshot(), original) << differences(fixture.snapshot(), original);
}

} // namespace
