// A burst of photos of one size and one time on the file systems whose inode
// numbers do not last (exFAT and FAT through FUSE, NTFS through ntfs-3g):
// there size and time cannot tell the files apart, and the undo must still
// put back each one, whether the run or the undo was killed, stopped with
// Esc, or ran to its end and then had two files swapped by hand. Each file
// system is a fresh image on a loop device; needs root, loop devices and
// /dev/fuse, and skips with the reason elsewhere.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CutShort.h"
#include "Engine.h"
#include "LongWork.h"
#include "LoopImage.h"
#include "MemoryForm.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

using namespace kirabo;
using kirabo::test::commandOutput;
using kirabo::test::differences;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::Restarted;
using kirabo::test::StopAfter;
using kirabo::test::MountedImage;
using kirabo::test::RenameFolder;

namespace {

using kirabo::test::Clock;
using kirabo::test::KillAfter;
using kirabo::test::runChild;
using Names = std::vector<std::string>;

struct FileSystem {
    const char* name;
    const char* makeImage;  // run with the image's path appended
    std::initializer_list<const char*> tools;
    const char* type;       // for MountedImage
    int scale;              // the burst's size, in tens of shots: enough for a kill to land mid-way
};

const FileSystem fileSystems[] = {
    {"exfat", "mkfs.exfat", {"mkfs.exfat", "mount.exfat-fuse"}, "exfat-fuse", 20},
    {"fat", "mkfs.vfat", {"mkfs.vfat", "fusefat"}, "fusefat", 6},
    {"ntfs", "mkntfs -F -f -q", {"mkntfs", "ntfs-3g"}, "ntfs-3g", 20},
};

void PrintTo(const FileSystem& fileSystem, std::ostream* out) { *out << fileSystem.name; }

std::string numbered(const char* stem, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%04d.CR2", stem, n);
    return text;
}

// A chain (each shot takes its neighbour's name), swaps and plain renames,
// all among shots of one size taken in the same second.
struct Rows {
    Names before, after;
};

Rows burstRows(int scale)
{
    Rows rows;
    for (int i = 0; i < 3 * scale; ++i) {
        rows.before.push_back(numbered("IMG_", i));
        rows.after.push_back(numbered("IMG_", i + 1));
    }
    for (int i = 0; i < 2 * scale; ++i) {
        rows.before.push_back(numbered("W", i));
        rows.after.push_back(numbered("W", i ^ 1));
    }
    for (int i = 0; i < 3 * scale; ++i) {
        rows.before.push_back(numbered("P", i));
        rows.after.push_back(numbered("NEW", i));
    }
    return rows;
}

// One 12 KiB shot: the same 4 KiB header as every other shot of the camera,
// then data of its own. Every shot has the same modification time.
void writeShot(const std::string& path, int shot)
{
    std::string bytes(4096, 'H');
    while (bytes.size() < 12 * 1024)
        bytes += "shot " + std::to_string(shot) + " data ";
    bytes.resize(12 * 1024);
    writeFile(path, bytes);
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class RawBurst : public testing::TestWithParam<FileSystem> {
protected:
    void SetUp() override
    {
        const FileSystem& fs = GetParam();
        if (const auto missing = kirabo::test::missingImagePrerequisite(fs.tools, true))
            GTEST_SKIP() << *missing;
        const std::string image = fixture_.root + "/disk.img";
        mountPoint_ = fixture_.root + "/mnt";
        std::filesystem::create_directory(mountPoint_);
        ASSERT_TRUE(commandOutput("truncate -s 64M " + image + " && " + fs.makeImage + " " + image));
        disk_.emplace(image, mountPoint_, fs.type);
        if (!disk_->mounted())
            GTEST_SKIP() << "cannot mount a " << fs.name << " image through FUSE here";
    }

    // A fresh folder of the burst on the image, stored as the folder the window lists.
    FolderSnapshot makeBurst(const std::string& name)
    {
        fixture_.folder = mountPoint_ + "/" + name + "/";
        std::filesystem::create_directory(fixture_.folder);
        RenameFolder::storeFolder(fixture_.folder);
        for (std::size_t i = 0; i < rows_.before.size(); ++i)
            writeShot(fixture_.folder + rows_.before[i], static_cast<int>(i));
        return fixture_.snapshot();
    }

    // The run as the user starts it, in a window of its own; `ready` is
    // told when the folder is listed and the run is about to start.
    void run(WorkRunner* runner = nullptr, const std::function<void()>& ready = {})
    {
        MemoryForm form;
        Engine engine(form, fixture_.journal);
        if (runner)
            engine.setWorkRunner(*runner);
        engine.ReadRegDir();
        form.before = rows_.before;
        form.after = rows_.after;
        if (ready)
            ready();
        engine.Button1Click();
        lastNote_ = form.statusNote;
    }

    // The undo as the user reaches it after a restart.
    void undo(WorkRunner* runner = nullptr, const std::function<void()>& ready = {})
    {
        Restarted window(fixture_);
        if (!window.form.undo)
            throw std::runtime_error("the undo is not offered");
        if (runner)
            window.engine.setWorkRunner(*runner);
        if (ready)
            ready();
        window.engine.Undo1Click();
    }

    // Which shots the folder holds, by their original names: after a kill
    // on the link + unlink step one may be there twice, none may be gone.
    std::set<std::string> shotsIn(const FolderSnapshot& snapshot, const FolderSnapshot& original) const
    {
        std::map<std::string, std::string> shotOf;
        for (const auto& [name, contents] : original)
            shotOf[contents] = name;
        std::set<std::string> shots;
        for (const auto& [name, contents] : snapshot)
            shots.insert(shotOf.count(contents) ? shotOf.at(contents) : "something else: " + name);
        return shots;
    }

    // The first few names that differ, each shot named by its original name.
    std::string differencesFrom(const FolderSnapshot& expected, const FolderSnapshot& original) const
    {
        std::map<std::string, std::string> shotOf;
        for (const auto& [name, contents] : original)
            shotOf[contents] = name;
        const auto named = [&](const FolderSnapshot& snapshot) {
            FolderSnapshot result;
            for (const auto& [name, contents] : snapshot)
                result[name] = shotOf.count(contents) ? "shot " + shotOf.at(contents) : "something else";
            return result;
        };
        return differences(named(fixture_.snapshot()), named(expected));
    }

    // The files now at their new names, each holding its own shot.
    std::size_t atNewNames(const FolderSnapshot& original) const
    {
        const FolderSnapshot now = fixture_.snapshot();
        std::size_t renamed = 0;
        for (std::size_t i = 0; i < rows_.before.size(); ++i) {
            const auto at = now.find(rows_.after[i]);
            renamed += at != now.end() && at->second == original.at(rows_.before[i]);
        }
        return renamed;
    }

    // The restart after whatever happened: the undo is offered when the
    // folder is not as it was, puts every shot back, says nothing failed,
    // and is not offered again.
    void restartAndUndo(const FolderSnapshot& original)
    {
        const FolderSnapshot cut = fixture_.snapshot();
        EXPECT_EQ(shotsIn(cut, original), shotsIn(original, original));
        Restarted window(fixture_);
        if (cut != original) {
            EXPECT_TRUE(window.form.undo) << "the folder was changed and no undo is offered";
        }
        if (window.form.undo)
            window.engine.Undo1Click();
        EXPECT_EQ(differencesFrom(original, original), "");
        EXPECT_EQ(window.form.statusNote, StatusNote{});
        Restarted again(fixture_);
        EXPECT_FALSE(again.form.undo);
    }

    const Rows rows_ = burstRows(GetParam().scale);
    RenameFolder fixture_;
    std::string mountPoint_;
    std::optional<MountedImage> disk_;
    StatusNote lastNote_;
};

TEST_P(RawBurst, KilledRunOrUndoIsUndoneExactly)
{
    // How long a whole run and a whole undo take here, in the same children.
    Clock::duration wholeRun{}, wholeUndo{};
    {
        const FolderSnapshot original = makeBurst("whole");
        wholeRun = runChild([&](const auto& ready) { run(nullptr, ready); }, std::nullopt);
        ASSERT_EQ(atNewNames(original), rows_.before.size());
        wholeUndo = runChild([&](const auto& ready) { undo(nullptr, ready); }, std::nullopt);
        ASSERT_EQ(differencesFrom(original, original), "");
    }
    // Killed by another process at a moment into the work (which may land
    // inside a rename, between the link and the unlink of one), or by
    // itself between two renames, so that some kills surely cut it part way.
    struct Trial {
        bool inUndo;
        bool fromOutside;
        double at;  // of the whole work's time, or of its renames
    };
    int cut = 0;
    int number = 0;
    for (const Trial trial : {Trial{false, true, 0.5}, Trial{false, false, 0.3}, Trial{false, false, 0.8},
                              Trial{true, true, 0.5}, Trial{true, false, 0.6}}) {
        SCOPED_TRACE(std::string(trial.inUndo ? "undo" : "run") + (trial.fromOutside ? " killed at " : " killed after ")
                     + std::to_string(trial.at));
        const FolderSnapshot original = makeBurst("killed" + std::to_string(number++));
        if (trial.inUndo)
            run();
        const Clock::duration whole = trial.inUndo ? wholeUndo : wholeRun;
        const auto renames = static_cast<int>(trial.at * static_cast<double>(rows_.before.size()));
        KillAfter killer(renames);
        WorkRunner* const runner = trial.fromOutside ? nullptr : &killer;
        runChild(
            [&](const auto& ready) { trial.inUndo ? undo(runner, ready) : run(runner, ready); },
            trial.fromOutside ? std::optional(std::chrono::duration_cast<Clock::duration>(whole * trial.at))
                              : std::nullopt,
            !trial.fromOutside);
        const std::size_t moved = atNewNames(original);
        cut += moved > 0 && moved < rows_.before.size();
        restartAndUndo(original);
        if (HasFailure())
            break;
    }
    std::printf("%s: run of %zu shots %.0f ms, undo %.0f ms; %d of 5 kills cut the work part way\n",
                GetParam().name, rows_.before.size(), std::chrono::duration<double, std::milli>(wholeRun).count(),
                std::chrono::duration<double, std::milli>(wholeUndo).count(), cut);
}

TEST_P(RawBurst, StoppedRunOrUndoSaysHowFarItGotAndIsUndoneExactly)
{
    struct Trial {
        bool inUndo;
        int stopAfter;  // renames
    };
    int number = 0;
    for (const Trial trial : {Trial{false, 0}, Trial{false, 12}, Trial{false, 45}, Trial{true, 7}, Trial{true, 40}}) {
        SCOPED_TRACE(std::string(trial.inUndo ? "undo" : "run") + " stopped after "
                     + std::to_string(trial.stopAfter));
        const FolderSnapshot original = makeBurst("stopped" + std::to_string(number++));
        StopAfter esc(trial.stopAfter);
        if (!trial.inUndo) {
            run(&esc);
            EXPECT_EQ(lastNote_, (StatusNote{StatusNote::Kind::RunStopped, atNewNames(original)}));
            EXPECT_LT(atNewNames(original), rows_.before.size());
        } else {
            run();
            ASSERT_EQ(atNewNames(original), rows_.before.size());
            Restarted window(fixture_);
            ASSERT_TRUE(window.form.undo);
            window.engine.setWorkRunner(esc);
            window.engine.Undo1Click();
            std::size_t restored = 0;
            for (const auto& [name, contents] : fixture_.snapshot())
                restored += original.count(name) && original.at(name) == contents;
            EXPECT_EQ(window.form.statusNote, (StatusNote{StatusNote::Kind::UndoStopped, restored}));
            EXPECT_LT(restored, rows_.before.size());
        }
        restartAndUndo(original);
        if (HasFailure())
            break;
    }
}

// After a finished run two shots of one size and time are swapped by hand:
// the undo cannot put either back where it belongs by its names, so it
// leaves both as they are and counts them, as it does where inodes last.
TEST_P(RawBurst, ShotsSwappedByHandAfterTheRunAreNotSwappedBack)
{
    const FolderSnapshot original = makeBurst("swapped");
    run();
    ASSERT_EQ(atNewNames(original), rows_.before.size());
    const std::string& a = rows_.after.back();
    const std::string& b = rows_.after[rows_.after.size() - 2];
    const std::string& folder = fixture_.folder;
    std::filesystem::rename(folder + a, folder + "x");
    std::filesystem::rename(folder + b, folder + a);
    std::filesystem::rename(folder + "x", folder + b);
    const FolderSnapshot swapped = fixture_.snapshot();

    Restarted window(fixture_);
    ASSERT_TRUE(window.form.undo);
    window.engine.Undo1Click();
    FolderSnapshot expected = original;
    expected.erase(rows_.before.back());
    expected.erase(rows_.before[rows_.before.size() - 2]);
    expected[a] = swapped.at(a);
    expected[b] = swapped.at(b);
    EXPECT_EQ(differencesFrom(expected, original), "");
    EXPECT_EQ(window.form.statusNote, (StatusNote{StatusNote::Kind::NotRestored, 2}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RawBurst, testing::ValuesIn(fileSystems),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
