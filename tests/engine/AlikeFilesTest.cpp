// Files that agree in size, time and the print of their first and last
// bytes, on the file systems whose inode numbers do not last (exFAT through
// FUSE, NTFS through ntfs-3g): scans with white margins and copies of one
// photo. The undo never takes one for another: after a run finished,
// stopped or killed, and an undo stopped or killed, each file is back under
// its own name, identical copies fill every name, no temporary name is left,
// and what it could not decide it leaves alone and counts. Each file system
// is a fresh image on a loop device; needs root, loop devices and /dev/fuse,
// and skips with the reason elsewhere.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
using kirabo::test::ntfsImage;
using kirabo::test::RenameFolder;
using kirabo::test::Restarted;
using kirabo::test::runChild;
using kirabo::test::StopAfter;

namespace {

using Names = std::vector<std::string>;

const FileSystem fileSystems[] = {
    exfatImage,
    ntfsImage,
};

std::string numbered(int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "SCAN%04d.TIF", n);
    return text;
}

// A 20 KiB scan: white margins of 8 KiB at each end, alike in every scan,
// and 4 KiB of its own between them (nothing of its own for a copy). Every
// scan has the same modification time.
void writeScan(const std::string& path, std::optional<int> own, bool small = false)
{
    std::string bytes(small ? 0 : 8 * 1024, '\xff');
    std::string middle;
    while (middle.size() < 4 * 1024)
        middle += own ? "scan " + std::to_string(*own) + " " : std::string("the same page ");
    middle.resize(small ? 100 : 4 * 1024);
    bytes += middle + std::string(small ? 0 : 8 * 1024, '\xff');
    writeFile(path, bytes);
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class AlikeFiles : public testing::TestWithParam<FileSystem> {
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

    // A fresh folder of `count` scans on the image, stored as the folder
    // the window lists: each with a page of its own, or all copies of one.
    FolderSnapshot makeScans(const std::string& name, int count, bool copies, bool small = false)
    {
        fixture_.folder = mountPoint_ + "/" + name + "/";
        std::filesystem::create_directory(fixture_.folder);
        RenameFolder::storeFolder(fixture_.folder);
        before_.clear();
        for (int i = 0; i < count; ++i) {
            before_.push_back(numbered(i));
            writeScan(fixture_.folder + before_.back(), copies ? std::nullopt : std::optional(i), small);
        }
        return fixture_.snapshot();
    }

    // The run as the user starts it, in a window of its own, of the scans
    // to `after`; `ready` is told when the run is about to start.
    StatusNote run(const Names& after, WorkRunner* runner = nullptr, const std::function<void()>& ready = {})
    {
        MemoryForm form;
        Engine engine(form, fixture_.journal);
        if (runner)
            engine.setWorkRunner(*runner);
        engine.ReadRegDir();
        form.before = before_;
        form.after = after;
        if (ready)
            ready();
        engine.Button1Click();
        return form.statusNote;
    }

    // The undo as the user reaches it after a restart.
    StatusNote undo(WorkRunner* runner = nullptr, const std::function<void()>& ready = {})
    {
        Restarted window(fixture_);
        if (!window.form.undo)
            return StatusNote(StatusNote::Kind::RenamesUnsupported, 0, "the undo is not offered");
        if (runner)
            window.engine.setWorkRunner(*runner);
        if (ready)
            ready();
        window.engine.Undo1Click();
        return window.form.statusNote;
    }

    // The scans in a new order among their own names: each takes another's.
    Names permutation() const
    {
        Names after = before_;
        std::mt19937 random(31);
        std::shuffle(after.begin(), after.end(), random);
        return after;
    }

    // The restart after whatever cut the work short: the undo is offered,
    // puts every file back (the copies: fills every name), says nothing
    // failed, leaves no temporary name and is not offered again.
    void restartAndUndo(const FolderSnapshot& original)
    {
        EXPECT_EQ(undo(), StatusNote{});
        EXPECT_EQ(differences(fixture_.snapshot(), original), "");
        EXPECT_FALSE(Restarted(fixture_).form.undo);
    }

    RenameFolder fixture_;
    std::string mountPoint_;
    std::optional<MountedImage> disk_;
    Names before_;
};

// After a finished run two scans alike in everything the print reads are
// swapped by hand: the undo tells them apart by all of their content and
// puts each back under its own name.
TEST_P(AlikeFiles, ScansSwappedByHandAfterTheRunGoBackWhereTheyBelong)
{
    const FolderSnapshot original = makeScans("swapped", 6, false);
    Names after;
    for (int i = 0; i < 6; ++i)
        after.push_back("NEW" + std::to_string(i) + ".TIF");
    ASSERT_EQ(run(after), StatusNote{});
    const std::string& folder = fixture_.folder;
    std::filesystem::rename(folder + after[1], folder + "x");
    std::filesystem::rename(folder + after[4], folder + after[1]);
    std::filesystem::rename(folder + "x", folder + after[4]);
    EXPECT_EQ(undo(), StatusNote{});
    EXPECT_EQ(differences(fixture_.snapshot(), original), "");
}

// 300 scans alike but for their middle, in a plan that only reorders them
// among their own names, stopped by Esc or killed in the run or in the undo.
TEST_P(AlikeFiles, PermutedScansCutShortAreEachPutBack)
{
    struct Trial {
        const char* what;
        bool inUndo;
        bool kill;  // else Esc
        int after;  // renames
    };
    const Trial trials[] = {
        {"run stopped before any rename", false, false, 0},
        {"run stopped part way", false, false, 58},
        {"run killed part way", false, true, 140},
        {"undo killed part way", true, true, 90},
        {"undo stopped part way", true, false, 200},
    };
    int number = 0;
    for (const Trial& trial : trials) {
        SCOPED_TRACE(trial.what);
        const FolderSnapshot original = makeScans("permuted" + std::to_string(number++), 300, false);
        const Names after = permutation();
        StopAfter esc(trial.after);
        KillAfter killer(trial.after);
        WorkRunner* const cut = trial.kill ? static_cast<WorkRunner*>(&killer) : &esc;
        if (trial.inUndo) {
            ASSERT_EQ(run(after), StatusNote{});
            if (trial.kill)
                runChild([&](const auto& ready) { undo(cut, ready); }, std::nullopt, true);
            else
                EXPECT_EQ(undo(cut).kind, StatusNote::Kind::UndoStopped);
        } else if (trial.kill) {
            runChild([&](const auto& ready) { run(after, cut, ready); }, std::nullopt, true);
        } else {
            EXPECT_EQ(run(after, cut), (StatusNote{StatusNote::Kind::RunStopped, std::size_t(trial.after)}));
        }
        restartAndUndo(original);
        if (HasFailure())
            break;
    }
}

// Copies of one page, identical in every byte, killed part way through a
// run of a chain, new names and a cycle among them, and through its undo:
// any copy may take any of their names, but every name is filled again and
// none is left at a temporary name. Copies of 100 bytes, which their print
// reads whole, the same.
TEST_P(AlikeFiles, IdenticalCopiesKilledPartWayFillEveryName)
{
    for (const bool small : {false, true})
    for (const bool inUndo : {false, true}) {
        SCOPED_TRACE(std::string(inUndo ? "undo killed" : "run killed") + (small ? ", small copies" : ""));
        const FolderSnapshot original =
            makeScans(std::string(inUndo ? "copies-undo" : "copies-run") + (small ? "-small" : ""), 40, true, small);
        Names after;
        for (int i = 0; i < 20; ++i)
            after.push_back(numbered(i + 1));  // a chain, each copy into the next one's name
        for (int i = 20; i < 30; ++i)
            after.push_back("COPY" + std::to_string(i) + ".TIF");
        for (int i = 30; i < 40; ++i)
            after.push_back(numbered(30 + (i - 30 + 1) % 10));  // a cycle
        after[19] = "LAST.TIF";
        KillAfter killer(inUndo ? 5 : 23);  // the undo moves only the 11 names left empty
        if (inUndo) {
            ASSERT_EQ(run(after), StatusNote{});
            runChild([&](const auto& ready) { undo(&killer, ready); }, std::nullopt, true);
        } else {
            runChild([&](const auto& ready) { run(after, &killer, ready); }, std::nullopt, true);
        }
        restartAndUndo(original);
        if (HasFailure())
            break;
    }
}

// What the undo cannot decide it leaves alone and counts: a journal that
// does not tell apart scans alike at both ends (written before it could),
// and one scan of many deleted after the run.
TEST_P(AlikeFiles, WhatTheUndoCannotTellApartIsLeftAndCounted)
{
    {
        SCOPED_TRACE("journal without the content of the scans");
        makeScans("unhashed", 4, false);
        const Names after = {numbered(1), numbered(2), numbered(3), numbered(0)};
        ASSERT_EQ(run(after), StatusNote{});
        std::string journal = fixture_.journalText();
        const std::size_t at = journal.find("[ContentHash]");
        ASSERT_NE(at, std::string::npos);
        journal.resize(at);
        fixture_.writeJournal(journal);
        const FolderSnapshot renamed = fixture_.snapshot();
        EXPECT_EQ(undo(), (StatusNote{StatusNote::Kind::NotRestored, 4}));
        EXPECT_EQ(differences(fixture_.snapshot(), renamed), "");
    }
    {
        SCOPED_TRACE("copies without the content recorded still fill every name");
        const FolderSnapshot original = makeScans("unhashed-copies", 4, true);
        ASSERT_EQ(run({numbered(1), numbered(2), numbered(3), numbered(0)}), StatusNote{});
        std::string journal = fixture_.journalText();
        journal.resize(journal.find("[ContentHash]"));
        fixture_.writeJournal(journal);
        EXPECT_EQ(undo(), StatusNote{});
        EXPECT_EQ(differences(fixture_.snapshot(), original), "");
    }
    {
        SCOPED_TRACE("a copy deleted");
        FolderSnapshot original = makeScans("deleted", 5, true);
        Names after;
        for (int i = 0; i < 5; ++i)
            after.push_back("NEW" + std::to_string(i) + ".TIF");
        ASSERT_EQ(run(after), StatusNote{});
        std::filesystem::remove(fixture_.folder + after[2]);
        EXPECT_EQ(undo(), (StatusNote{StatusNote::Kind::NotRestored, 1}));
        // Four names filled with the page; which one stays empty is not the point.
        const FolderSnapshot now = fixture_.snapshot();
        EXPECT_EQ(now.size(), 4u);
        for (const auto& [name, contents] : now) {
            EXPECT_TRUE(original.count(name)) << name;
            EXPECT_EQ(contents, original.begin()->second) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, AlikeFiles, testing::ValuesIn(fileSystems),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
