// A run and its undo on an sshfs share over a slow line, mounted by
// delayed_share.sh (which names the folder in KIRABO_MOUNTED_FOLDER and the
// SFTP server's request log in KIRABO_SFTP_LOG): both exact, and what each
// costs the server per file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CutShort.h"
#include "Engine.h"
#include "MemoryForm.h"
#include "RenameFixture.h"
#include "SftpRequestLog.h"

using namespace kirabo;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::RenameFolder;
using kirabo::test::RequestLog;
using kirabo::test::Restarted;
using kirabo::test::StopAfter;
using kirabo::test::total;

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string describe(const RequestLog::Counts& counts)
{
    std::string text;
    for (const auto& [name, count] : counts)
        text += name + " " + std::to_string(count) + "  ";
    return text;
}

// Each file on the share's rung (link, then unlink) costs the server four
// requests, in the run and in the undo alike: the look-up of the new name
// before the link, the link, the new name's attributes that sshfs fetches
// after a link, and the unlink. A rename there keeps the file's time, so
// files of their own sizes are told by size and time and none is read.
// Who may remove a file there is read from the folder once per command, and
// what each file is comes from one read of the folder, however long ago it
// was listed: nothing is looked up per file beyond the renames' own.
constexpr long requestsPerFile = 4;
// What a command costs whatever the number of files: the free-space check,
// the first rename's try of the no-replace flag, the case probe of the
// first run, the folder's read before its files are looked at and the
// re-listing that ends it (each an open, a few reads, a close; a close may
// land in the next command), and the folder's own look-ups. 12 (undo) to
// 27 (run) measured on 24 files, with room for how many reads sshfs sends
// ahead and far less than one request more per file.
constexpr long requestsPerCommand = 32;

// sshfs answers a look-up from what its last directory read brought for 20
// seconds; a user looking at the list for longer before OK or Ctrl+Z finds
// it forgotten.
constexpr auto userLooksAtTheList = std::chrono::seconds(21);

TEST(SlowShare, RunAndUndoAfterTheUserLooksAtTheListAreExactAndCostFourRequestsPerFile)
{
    const std::string mount = environment("KIRABO_MOUNTED_FOLDER");
    const std::string logPath = environment("KIRABO_SFTP_LOG");
    if (mount.empty() || logPath.empty())
        GTEST_SKIP() << "no share mounted for this test (run through delayed_share.sh)";

    RenameFolder folder;
    folder.folder = mount + "/share-run/";
    std::filesystem::remove_all(folder.folder);
    std::filesystem::create_directory(folder.folder);
    RenameFolder::storeFolder(folder.folder);

    // Enough files that one request more per file is far beyond the room
    // left for the fixed costs; of as many sizes, as photos are.
    constexpr int files = 48;
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", 9000 + i);
        names.push_back(name);
        folder.makeFiles({name}, std::string(static_cast<std::size_t>(i) + 1, 'x'));
    }
    const FolderSnapshot original = folder.snapshot();
    ASSERT_EQ(original.size(), names.size());
    FolderSnapshot renamed;
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%02d.JPG", i + 1);
        renamed[name] = original.at(names[i]);
    }

    MemoryForm form;
    form.prefix = "photo";
    form.start = "1";
    Engine engine(form, folder.journal);
    ASSERT_TRUE(engine.ReadRegDir());
    ASSERT_TRUE(form.marked.empty());

    std::this_thread::sleep_for(userLooksAtTheList);
    RequestLog log(logPath);
    engine.Button1Click();
    const RequestLog::Counts run = log.take();
    EXPECT_EQ(form.statusNote, StatusNote{});
    std::vector<std::string> shown; // the window lists the folder as it is now
    for (const auto& [name, contents] : renamed)
        shown.push_back(name);
    EXPECT_EQ(form.before, shown);
    EXPECT_EQ(folder.snapshot(), renamed) << kirabo::test::differences(folder.snapshot(), renamed);

    std::this_thread::sleep_for(userLooksAtTheList);
    log.skip();
    engine.Undo1Click();
    const RequestLog::Counts undo = log.take();
    EXPECT_EQ(form.statusNote, StatusNote{});
    EXPECT_EQ(folder.snapshot(), original) << kirabo::test::differences(folder.snapshot(), original);
    EXPECT_EQ(form.before, names);

    EXPECT_LE(total(run), requestsPerFile * files + requestsPerCommand) << "run: " << describe(run);
    EXPECT_LE(total(undo), requestsPerFile * files + requestsPerCommand) << "undo: " << describe(undo);
    std::printf("requests: run %ld (%s), undo %ld (%s)\n", total(run), describe(run).c_str(), total(undo),
                describe(undo).c_str());

    std::error_code ignored;
    std::filesystem::remove_all(folder.folder, ignored);
}

// Keeps what the listing reports of its progress.
class ListingProgress final : public WorkRunner {
public:
    bool run(WorkKind, std::function<void(const WorkControl&)> work) override
    {
        WorkControl control;
        control.progress = [&](std::size_t done, std::size_t, WorkKind what) {
            if (what == WorkKind::Listing)
                counts.push_back(done);
        };
        work(control);
        return true;
    }
    std::vector<std::size_t> counts;
};

// A slow share is listed with its progress shown: through the directory
// read, and again through the look-up of each file after it, which on a
// share that does not bring attributes with its read crosses the line each.
TEST(SlowShare, ListingShowsProgressThroughEachFilesLookUp)
{
    const std::string mount = environment("KIRABO_MOUNTED_FOLDER");
    const std::string exported = environment("KIRABO_SHARE_EXPORT");
    if (mount.empty() || exported.empty())
        GTEST_SKIP() << "no share mounted for this test (run through delayed_share.sh)";

    RenameFolder folder;
    folder.folder = mount + "/share-listing/";
    std::filesystem::remove_all(folder.folder);
    // Made on the server's side: the line would only make this slow.
    const std::string made = exported + "/share-listing/";
    std::filesystem::create_directory(made);
    constexpr std::size_t files = 600;
    for (std::size_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04zu.JPG", i);
        std::ofstream(made + name) << i;
    }
    RenameFolder::storeFolder(folder.folder);

    MemoryForm form;
    Engine engine(form, folder.journal);
    ListingProgress progress;
    engine.setWorkRunner(progress);
    ASSERT_TRUE(engine.ReadRegDir());
    EXPECT_EQ(form.before.size(), files);
    // At 256 and 512 of the folder's entries read, then of its files looked at.
    EXPECT_GE(progress.counts.size(), 4u) << "progress shown " << progress.counts.size() << " times";

    std::error_code ignored;
    std::filesystem::remove_all(folder.folder, ignored);
}

// A rename on the share keeps a file's time, so the run reads only the files
// that share size and time with another: a burst of shots of one size taken
// in one second, among photos of their own sizes. Cut short in the run or in
// its undo, the undo that follows still puts every file back exactly.
TEST(SlowShare, BurstOfOneSizeAndTimeIsUndoneExactlyAfterWorkCutShort)
{
    const std::string mount = environment("KIRABO_MOUNTED_FOLDER");
    if (mount.empty())
        GTEST_SKIP() << "no share mounted for this test (run through delayed_share.sh)";

    struct Trial {
        const char* what;
        bool inUndo;
        int stopAfter; // renames
    };
    for (const Trial trial :
         {Trial{"runStoppedEarly", false, 3}, Trial{"runStoppedLate", false, 9}, Trial{"undoStopped", true, 5}}) {
        SCOPED_TRACE(trial.what);
        RenameFolder folder;
        folder.folder = mount + "/" + trial.what + "/";
        std::filesystem::remove_all(folder.folder);
        std::filesystem::create_directory(folder.folder);
        RenameFolder::storeFolder(folder.folder);
        // Odd numbers: the burst, one size and one time, each its own shot;
        // even numbers: a size of their own.
        const auto shotTime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
        for (int i = 1; i <= 12; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "P_%04d.JPG", i);
            const bool burst = i % 2 == 1;
            folder.makeFiles({name}, burst ? " shot" : std::string(static_cast<std::size_t>(i) * 3, 'y'));
            if (burst)
                std::filesystem::last_write_time(folder.folder + name, shotTime);
        }
        const FolderSnapshot original = folder.snapshot();
        ASSERT_EQ(original.size(), 12u);

        {
            MemoryForm form;
            form.prefix = "shot";
            form.start = "1";
            Engine engine(form, folder.journal);
            ASSERT_TRUE(engine.ReadRegDir());
            StopAfter esc(trial.stopAfter);
            if (!trial.inUndo)
                engine.setWorkRunner(esc);
            engine.Button1Click();
            if (trial.inUndo) {
                ASSERT_EQ(form.statusNote, StatusNote{});
                engine.setWorkRunner(esc);
                engine.Undo1Click();
                EXPECT_EQ(form.statusNote.kind, StatusNote::Kind::UndoStopped);
            } else {
                EXPECT_EQ(form.statusNote.kind, StatusNote::Kind::RunStopped);
            }
        }
        ASSERT_NE(folder.snapshot(), original) << "the work was not cut short part way";

        Restarted window(folder);
        ASSERT_TRUE(window.form.undo);
        window.engine.Undo1Click();
        EXPECT_EQ(window.form.statusNote, StatusNote{});
        EXPECT_EQ(folder.snapshot(), original) << kirabo::test::differences(folder.snapshot(), original);

        std::error_code ignored;
        std::filesystem::remove_all(folder.folder, ignored);
    }
}

} // namespace
