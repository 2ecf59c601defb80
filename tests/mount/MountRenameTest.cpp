// The run and its undo on a real file system of one kind, mounted by
// mounted.sh, which names the folder in KIRABO_MOUNTED_FOLDER and what the
// file system is expected to allow in KIRABO_EXPECT_METHOD ("flag", "link",
// "checked"), KIRABO_EXPECT_IGNORES_CASE ("1" or "0") and
// KIRABO_EXPECT_TIMES_KEPT ("1" where a rename is counted on to keep a file's
// time) and KIRABO_EXPECT_FILE_SYSTEM (the row of the table of file systems
// it should find); or a read-only folder of two files in KIRABO_READONLY_FOLDER.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AppError.h"
#include "CutShort.h"
#include "Engine.h"
#include "FileSystemTable.h"
#include "MemoryForm.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

using namespace kirabo;
using kirabo::test::Clock;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::RenameFolder;
using kirabo::test::Restarted;
using kirabo::test::runChild;

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct MountCase {
    const char* what;
    std::vector<std::string> files;
    std::string prefix;
    std::string start;
    ExtensionMode extensions;
    // The rows as the window holds them, when not as planned (a swap).
    std::vector<std::string> forcedAfter;
    // After the run: name -> the original file it holds.
    std::map<std::string, std::string> expected;
};

const MountCase mountCases[] = {
    {"typical",
     {"IMG_0001.JPG", "IMG_0002.JPG", "img_0003.jpg", "img_0004.jpg"},
     "photo",
     "1",
     ExtensionMode::Keep,
     {},
     {{"photo01.JPG", "IMG_0001.JPG"},
      {"photo02.JPG", "IMG_0002.JPG"},
      {"photo03.jpg", "img_0003.jpg"},
      {"photo04.jpg", "img_0004.jpg"}}},
    {"shift",
     {"file01", "file02", "file03"},
     "file",
     "2",
     ExtensionMode::Keep,
     {},
     {{"file02", "file01"}, {"file03", "file02"}, {"file04", "file03"}}},
    {"swap",
     {"x.jpg", "y.jpg", "z.jpg"},
     "p",
     "0",
     ExtensionMode::Keep,
     {"y.jpg", "x.jpg", "z.jpg"},
     {{"x.jpg", "y.jpg"}, {"y.jpg", "x.jpg"}, {"z.jpg", "z.jpg"}}},
    {"prefixCase",
     {"Photo00.jpg", "Photo01.jpg"},
     "photo",
     "0",
     ExtensionMode::Keep,
     {},
     {{"photo00.jpg", "Photo00.jpg"}, {"photo01.jpg", "Photo01.jpg"}}},
    {"extensionsUpper",
     {"NEW00.jpg", "NEW01.Jpg"},
     "NEW",
     "0",
     ExtensionMode::Upper,
     {},
     {{"NEW00.JPG", "NEW00.jpg"}, {"NEW01.JPG", "NEW01.Jpg"}}},
    {"extensionsLower",
     {"NEW00.JPG", "NEW01.jpG"},
     "NEW",
     "0",
     ExtensionMode::Lower,
     {},
     {{"NEW00.jpg", "NEW00.JPG"}, {"NEW01.jpg", "NEW01.jpG"}}},
    // new01.JPG holds NEW01.jpg on a folder that ignores case: a.jpg waits.
    {"caseVariantChain",
     {"a.jpg", "new01.JPG"},
     "NEW",
     "1",
     ExtensionMode::Lower,
     {},
     {{"NEW01.jpg", "a.jpg"}, {"NEW02.jpg", "new01.JPG"}}},
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.what; }

class Mounted : public testing::TestWithParam<MountCase> {
protected:
    void SetUp() override
    {
        mount_ = environment("KIRABO_MOUNTED_FOLDER");
        if (mount_.empty())
            GTEST_SKIP() << "no file system mounted for this test (run through mounted.sh)";
        folder_.folder = mount_ + "/" + GetParam().what + "/";
        std::filesystem::remove_all(folder_.folder);
        std::filesystem::create_directory(folder_.folder);
        RenameFolder::storeFolder(folder_.folder);
    }
    void TearDown() override
    {
        if (!mount_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_.folder, ignored);
        }
    }

    std::string mount_;
    RenameFolder folder_;
    MemoryForm form_;
    Engine engine_{form_, folder_.journal};
};

TEST_P(Mounted, RunThenUndoRestoresTheFolder)
{
    const MountCase& c = GetParam();
    folder_.makeFiles(c.files);
    const FolderSnapshot original = folder_.snapshot();
    ASSERT_EQ(original.size(), c.files.size());

    form_.prefix = c.prefix;
    form_.start = c.start;
    form_.extMode = c.extensions;
    ASSERT_TRUE(engine_.ReadRegDir());
    if (!c.forcedAfter.empty())
        form_.after = c.forcedAfter;
    EXPECT_TRUE(form_.marked.empty());
    EXPECT_EQ(form_.statusNote, StatusNote{});

    engine_.Button1Click();
    EXPECT_EQ(form_.statusNote, StatusNote{});
    FolderSnapshot expected;
    for (const auto& [name, source] : c.expected)
        expected[name] = original.at(source);
    EXPECT_EQ(folder_.snapshot(), expected) << kirabo::test::differences(folder_.snapshot(), expected);

    engine_.Undo1Click();
    EXPECT_EQ(form_.statusNote, StatusNote{});
    EXPECT_EQ(folder_.snapshot(), original) << kirabo::test::differences(folder_.snapshot(), original);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mounted, testing::ValuesIn(mountCases),
                         [](const auto& info) { return std::string(info.param.what); });

// The file system is met as expected: the step of the ladder a rename lands
// on, whether the probe finds it ignores case, whether its renames are
// counted on to keep a file's time, and whether its directory read is
// counted on to answer the look-ups of its files. Also: a name taken under
// any spelling is never replaced.
TEST(MountedFolder, LadderStepAndCaseRuleAreThoseOfTheFileSystem)
{
    const std::string mount = environment("KIRABO_MOUNTED_FOLDER");
    if (mount.empty())
        GTEST_SKIP() << "no file system mounted for this test (run through mounted.sh)";
    const std::string folder = mount + "/ladder";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    writeFile(folder + "/a.jpg", "A");
    writeFile(folder + "/Taken.jpg", "T");
    const FolderHandle handle(folder);
    const FolderRules probed = probeFolder(handle.fd());
    EXPECT_EQ(probed.ignoresCase, environment("KIRABO_EXPECT_IGNORES_CASE") == "1");
    EXPECT_EQ(probed.timesSurviveRename, environment("KIRABO_EXPECT_TIMES_KEPT") == "1");
    EXPECT_EQ(probed.directoryReadGivesAttributes, environment("KIRABO_EXPECT_READ_GIVES_ATTRIBUTES") == "1");

    EXPECT_EQ(renameWithoutReplacing(handle.fd(), "a.jpg", "b.jpg"), 0);
    const std::map<std::string, RenameMethod> methods = {{"flag", RenameMethod::NoReplaceFlag},
                                                         {"link", RenameMethod::LinkThenUnlink},
                                                         {"checked", RenameMethod::CheckedRename}};
    EXPECT_EQ(folderRules(handle.fd()).method, methods.at(environment("KIRABO_EXPECT_METHOD")));

    const std::string taken = probed.ignoresCase ? "TAKEN.JPG" : "Taken.jpg";
    EXPECT_EQ(renameWithoutReplacing(handle.fd(), "b.jpg", taken), EEXIST);
    EXPECT_EQ(readFile(folder + "/b.jpg"), "A");
    EXPECT_EQ(readFile(folder + "/Taken.jpg"), "T");
    // kio-fuse lists a name looked up under another spelling as a file of
    // its own, which cannot be removed.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The folder takes its first rules from the row of its kind of file system,
// and the row is true of it: another spelling finds a file where the row
// says case is ignored and not where it says case counts, a rename keeps the
// time where the row says so, and the rung the ladder lands on is the row's.
TEST(MountedFolder, ItsRowOfTheTableIsTrueOfIt)
{
    const std::string mount = environment("KIRABO_MOUNTED_FOLDER");
    if (mount.empty())
        GTEST_SKIP() << "no file system mounted for this test (run through mounted.sh)";
    const std::string folder = mount + "/row";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const FolderHandle handle(folder);
    const FileSystemFacts& row = fileSystemOf(handle.fd());
    EXPECT_EQ(row.name, environment("KIRABO_EXPECT_FILE_SYSTEM"));

    writeFile(folder + "/Probe.jpg", "P");
    if (row.caseRule == CaseRule::Ignores || row.caseRule == CaseRule::Respects) {
        EXPECT_EQ(std::filesystem::exists(folder + "/pROBE.JPG"), row.caseRule == CaseRule::Ignores);
        EXPECT_TRUE(folderRules(handle.fd()).caseKnown);
    }

    // Not every share lets a time be set (kio-fuse): the clock moves on
    // instead, so that a rename that sets the time anew shows.
    struct stat before {};
    ASSERT_EQ(fstatat(handle.fd(), "Probe.jpg", &before, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(renameWithoutReplacing(handle.fd(), "Probe.jpg", "moved.jpg"), 0);
    struct stat after {};
    ASSERT_EQ(fstatat(handle.fd(), "moved.jpg", &after, 0), 0);
    if (row.timesSurviveRename) {
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }
    if (row.identityBy == IdentityBy::Inode) {
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    if (row.expectedMethod) {
        EXPECT_EQ(folderRules(handle.fd()).method, *row.expectedMethod);
    }
    // kio-fuse lists a name looked up under another spelling as a file of
    // its own, which cannot be removed.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The files of a share killed run: a cycle, a shift and plain renames, all of
// one size and one time, so that only their contents tell them apart once
// the share has numbered every file anew.
struct ShareRows {
    std::vector<std::string> before, after;
};

ShareRows shareRows()
{
    ShareRows rows;
    const auto numbered = [](char stem, int n) {
        char text[16];
        std::snprintf(text, sizeof text, "%c%03d.jpg", stem, n);
        return std::string(text);
    };
    for (int i = 0; i < 40; ++i) {
        rows.before.push_back(numbered('c', (i + 1) % 40));
        rows.after.push_back(numbered('c', i));
    }
    for (int i = 0; i < 40; ++i) {
        rows.before.push_back(numbered('s', i));
        rows.after.push_back(numbered('s', i + 1));
    }
    for (int i = 0; i < 20; ++i) {
        rows.before.push_back(numbered('p', i));
        rows.after.push_back(numbered('q', i));
    }
    return rows;
}

// Made where the server keeps them, as another computer would have left
// them there.
void makeOnServer(const std::string& exported, const std::vector<std::string>& names)
{
    std::filesystem::create_directory(exported);
    const timespec time[2] = {{1600000000, 0}, {1600000000, 0}};
    for (const std::string& name : names) {
        writeFile(exported + "/" + name, name);
        ASSERT_EQ(utimensat(AT_FDCWD, (exported + "/" + name).c_str(), time, 0), 0);
    }
}

void remount(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << "could not mount the share again";
}

// A run or an undo on a share killed part way, the share (when the
// parameter says so) mounted again, and the window started again: the undo
// it offers puts every file back under its own name, and is then offered no
// more. A share numbers its folders and files anew at each mount.
class KilledOnShare : public testing::TestWithParam<bool> {};

TEST_P(KilledOnShare, IsUndoneExactly)
{
    const std::string mount = environment("KIRABO_MOUNTED_FOLDER");
    const std::string remountCommand = environment("KIRABO_REMOUNT");
    const std::string exported = environment("KIRABO_SHARE_EXPORT");
    if (mount.empty() || remountCommand.empty() || exported.empty())
        GTEST_SKIP() << "no share mounted for this test (run through mounted.sh on a share)";
    const ShareRows rows = shareRows();
    const auto theRun = [&](RenameFolder& folder) {
        return [&](const std::function<void()>& ready) {
            MemoryForm form;
            Engine engine(form, folder.journal);
            engine.ReadRegDir();
            form.before = rows.before;
            form.after = rows.after;
            ready();
            engine.Button1Click();
        };
    };
    const auto theUndo = [](RenameFolder& folder) {
        return [&folder](const std::function<void()>& ready) {
            Restarted window(folder);
            if (!window.form.undo)
                throw std::runtime_error("undo not offered");
            ready();
            window.engine.Undo1Click();
        };
    };

    enum Kill { None, InRun, InUndo };
    struct Round {
        Kill kill;
        double at;
    };
    const Round rounds[] = {{None, 0}, {InRun, 0.3}, {InRun, 0.7}, {InUndo, 0.3}, {InUndo, 0.7}};
    Clock::duration wholeRun{}, wholeUndo{};
    for (std::size_t n = 0; n < std::size(rounds); ++n) {
        const Round round = rounds[n];
        SCOPED_TRACE("round " + std::to_string(n));
        const std::string name = "killed" + std::to_string(n);
        makeOnServer(exported + "/" + name, rows.before);
        RenameFolder folder;
        folder.folder = mount + "/" + name + "/";
        RenameFolder::storeFolder(folder.folder);
        const FolderSnapshot original = folder.snapshot();
        ASSERT_EQ(original.size(), rows.before.size());
        const auto part = [&](Clock::duration whole) {
            return std::chrono::duration_cast<Clock::duration>(whole * round.at);
        };

        if (round.kill == InRun) {
            runChild(theRun(folder), part(wholeRun));
        } else {
            const Clock::duration took = runChild(theRun(folder), std::nullopt);
            if (round.kill == None)
                wholeRun = took;
            if (GetParam())
                remount(remountCommand);
            if (round.kill == InUndo) {
                runChild(theUndo(folder), part(wholeUndo));
            } else {
                wholeUndo = runChild(theUndo(folder), std::nullopt);
                EXPECT_EQ(kirabo::test::differences(folder.snapshot(), original), "");
                continue;
            }
        }
        const FolderSnapshot killed = folder.snapshot();
        EXPECT_EQ(kirabo::test::contentsOf(killed), kirabo::test::contentsOf(original));
        if (GetParam())
            remount(remountCommand);

        Restarted window(folder);
        if (killed != original) {
            EXPECT_TRUE(window.form.undo) << "the folder was changed and no undo is offered";
        }
        if (window.form.undo)
            window.engine.Undo1Click();
        EXPECT_EQ(kirabo::test::differences(folder.snapshot(), original), "");
        Restarted again(folder);
        EXPECT_FALSE(again.form.undo);
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Share, KilledOnShare, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "thenMountedAgain" : "thenRestarted";
});

// Where nothing can be renamed at all, the user is told why once, before
// being asked to confirm, and nothing is written or renamed.
TEST(ReadOnlyFolder, RunAndUndoSayWhyOnceAndTouchNothing)
{
    const std::string mounted = environment("KIRABO_READONLY_FOLDER");
    if (mounted.empty())
        GTEST_SKIP() << "no read-only folder mounted for this test (run through mounted.sh)";
    RenameFolder settings;
    const std::string folder = mounted + "/";
    RenameFolder::storeFolder(folder);
    MemoryForm form;
    Engine engine(form, settings.journal);
    ASSERT_TRUE(engine.ReadRegDir());
    ASSERT_EQ(form.before, (std::vector<std::string>{"a.jpg", "b.jpg"}));

    try {
        engine.Button1Click();
        ADD_FAILURE() << "the run went ahead";
    } catch (const AppError& error) {
        EXPECT_EQ(error.id(), ErrorId::FolderReadOnly);
        EXPECT_EQ(error.subject(), folder);
    }
    EXPECT_TRUE(form.confirmations.empty());
    EXPECT_FALSE(std::filesystem::exists(settings.journal));
    EXPECT_FALSE(form.undo);

    settings.writeJournal("[ItemCount]\nCount=0\n[OldName]\nName0=a.jpg\n[NewName]\nName0=NEW00.jpg\n");
    EXPECT_THROW(engine.Undo1Click(), AppError);
    EXPECT_EQ(readFile(folder + "a.jpg"), "a\n");
    EXPECT_EQ(readFile(folder + "b.jpg"), "b\n");
}

}  // namespace
