// Whether a folder ignores letter case is learned without writing into it
// where its file system tells; a file is made only right before a run or
// an undo, where nothing else can tell. Probe files a killed process left
// are cleared then too.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Engine.h"
#include "LoopImage.h"
#include "MemoryForm.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

using namespace kirabo;
using kirabo::test::commandOutput;
using kirabo::test::MemoryForm;
using kirabo::test::MountedImage;
using kirabo::test::RenameFolder;

namespace {

using Names = std::vector<std::string>;

// Set back to a fixed time, so that any change to the folder shows.
void setFolderTime(const std::string& folder)
{
    const timespec times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

timespec folderTime(const std::string& folder)
{
    struct stat status {};
    EXPECT_EQ(stat(folder.c_str(), &status), 0);
    return status.st_mtim;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The entries of a folder whose names start with a dot.
Names hiddenEntries(const std::string& folder)
{
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (const std::string name = entry.path().filename().string(); name.front() == '.')
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Lists the folder as the program does when it starts and while it runs
// (the start-up check, a re-listing with the date order), and checks that
// nothing in the folder changed, not even its time.
void expectListingLeavesFolderAlone(RenameFolder& fixture, const std::string& folder)
{
    fixture.makeFiles({"IMG_1.jpg", "img_2.JPG"});
    setFolderTime(folder);
    const Names hidden = hiddenEntries(folder);
    MemoryForm form;
    Engine engine(form, fixture.journal);
    engine.ReadRegDir();
    engine.startupUndoCheck("");
    form.order = ListingOrder::ByDateTaken;
    engine.ListF(folder);
    EXPECT_EQ(form.before.size(), 2u);
    EXPECT_TRUE(sameTime(folderTime(folder), {1000000, 0}));
    EXPECT_EQ(hiddenEntries(folder), hidden);
}

TEST(CaseProbe, ListingTheTestFolderLeavesItAsItWas)
{
    RenameFolder fixture;
    expectListingLeavesFolderAlone(fixture, fixture.folder);
}

// On file systems of every kind the case rule is learned without a file
// where the type tells (in the kernel's FAT driver, ext4 with and without a
// case-folding folder) and only a run probes where it cannot (exFAT through
// FUSE, whose type does not say which file system it is).
TEST(CaseProbe, ListingAFileSystemImageLeavesItAsItWas)
{
    struct Case {
        const char* what;
        const char* tool;
        std::string make;  // the image's path is appended
        std::string type;
        std::string folderSetUp;  // run in the folder; empty for none
        bool ignoresCase;
        bool knownByType;
    } const cases[] = {
        {"ext4", "mkfs.ext4", "mkfs.ext4 -q -F", "ext4", "", false, true},
        {"ext4, case-folding folder", "chattr", "mkfs.ext4 -q -F -O casefold", "ext4", "chattr +F", true, true},
        {"FAT", "mkfs.vfat", "mkfs.vfat", "vfat", "", true, true},
        {"exFAT through FUSE", "mount.exfat-fuse", "mkfs.exfat", "exfat-fuse", "", true, false},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool fuse = c.type == "exfat-fuse";
        if (const auto missing = kirabo::test::missingImagePrerequisite({c.tool}, fuse)) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.what, missing->c_str());
            continue;
        }
        RenameFolder fixture;
        const std::string image = fixture.root + "/disk.img", mountPoint = fixture.root + "/mnt";
        std::filesystem::create_directory(mountPoint);
        ASSERT_TRUE(commandOutput("truncate -s 40M " + image + " && " + c.make + " " + image));
        MountedImage disk(image, mountPoint, c.type);
        const std::string folder = mountPoint + "/photos/";
        if (!disk.mounted() || !std::filesystem::create_directory(folder)
            || (!c.folderSetUp.empty() && !commandOutput(c.folderSetUp + " " + folder))) {
            std::printf("[ SKIPPED  ] %s: cannot be mounted or set up here\n", c.what);
            continue;
        }
        ++tried;
        fixture.folder = folder;
        RenameFolder::storeFolder(folder);
        expectListingLeavesFolderAlone(fixture, folder);

        const FolderHandle handle(folder);
        EXPECT_EQ(folderRules(handle.fd()).caseKnown, c.knownByType);
        if (c.knownByType) {
            EXPECT_EQ(folderRules(handle.fd()).ignoresCase, c.ignoresCase);
        }
        // Right before a run: probed where the type did not tell, and the
        // probe leaves nothing behind.
        EXPECT_EQ(learnFolderCase(handle.fd()).ignoresCase, c.ignoresCase);
        EXPECT_TRUE(hiddenEntries(folder).empty());
    }
    if (tried == 0)
        GTEST_SKIP() << "no file system image could be made and mounted here";
}

// A process that has ended: its number is free until reused.
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// The program killed while it probed left its probe file. The listing
// leaves it (it writes nothing); the next run removes it, and only it: a
// live process's probe and a file that is not empty stay.
TEST(CaseProbe, ProbeFilesOfEndedProcessesGoAtTheNextRun)
{
    RenameFolder fixture;
    fixture.makeFiles({"a.jpg", "b.jpg"});
    const std::string ended = ".kirabo-case-probe-" + std::to_string(endedProcess());
    const std::string live = ".kirabo-case-probe-" + std::to_string(getppid());
    const std::string notEmpty = ".kirabo-case-probe-" + std::to_string(endedProcess()) + "0";
    for (const std::string& name : {ended, live})
        writeFile(fixture.folder + name, "");
    writeFile(fixture.folder + notEmpty, "someone's notes");
    Names left = {ended, live, notEmpty};
    std::sort(left.begin(), left.end());

    MemoryForm form;
    Engine engine(form, fixture.journal);
    engine.ReadRegDir();
    EXPECT_EQ(form.before, (Names{"a.jpg", "b.jpg"}));
    EXPECT_EQ(hiddenEntries(fixture.folder), left);

    engine.Button1Click();
    EXPECT_EQ(form.before, (Names{"NEW00.jpg", "NEW01.jpg"}));
    left.erase(std::find(left.begin(), left.end(), ended));
    EXPECT_EQ(hiddenEntries(fixture.folder), left);
}

} // namespace
