// A run or an undo killed at random moments, and the restart after it: no
// file is lost, the start-up check offers the undo whenever the folder is
// not as it was, and that undo puts every file back under its old name and
// is then not offered again.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CutShort.h"
#include "Engine.h"
#include "MemoryForm.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

using namespace kirabo;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::Restarted;
using kirabo::test::RenameFolder;

namespace {

using kirabo::test::Clock;
using kirabo::test::runChild;

std::string numbered(const char* stem, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d.dat", stem, n);
    return text;
}

// One long cycle, a long shift (each file takes its neighbour's name), many
// swaps and plain renames to free names: every kind of waiting the run
// knows. Row 0's new name is the first the folder lists after the run, so a
// finished run passes the start-up check.
struct Rows {
    std::vector<std::string> before, after;
};

Rows crashRows()
{
    Rows rows;
    for (int i = 0; i < 1000; ++i) {
        rows.before.push_back(numbered("c", (i + 1) % 1000));
        rows.after.push_back(numbered("c", i));
    }
    for (int i = 0; i < 1500; ++i) {
        rows.before.push_back(numbered("s", i));
        rows.after.push_back(numbered("s", i + 1));
    }
    for (int i = 0; i < 1000; ++i) {
        rows.before.push_back(numbered("w", i));
        rows.after.push_back(numbered("w", i ^ 1));
    }
    for (int i = 0; i < 500; ++i) {
        rows.before.push_back(numbered("p", i));
        rows.after.push_back(numbered("q", i));
    }
    return rows;
}

// The run as the user starts it, on the given rows.
std::function<void(const std::function<void()>&)> theRun(const RenameFolder& folder, const Rows& rows)
{
    return [&folder, &rows](const std::function<void()>& ready) {
        MemoryForm form;
        Engine engine(form, folder.journal);
        engine.ReadRegDir();
        form.before = rows.before;
        form.after = rows.after;
        ready();
        engine.Button1Click();
    };
}

// The undo as the user reaches it after a restart.
std::function<void(const std::function<void()>&)> theUndo(const RenameFolder& folder)
{
    return [&folder](const std::function<void()>& ready) {
        Restarted window(folder);
        if (!window.form.undo)
            throw std::runtime_error("undo not offered");
        ready();
        window.engine.Undo1Click();
    };
}

TEST(RenameCrash, KilledRunOrUndoIsOfferedAgainAndRestoresAll)
{
    const Rows rows = crashRows();
    Clock::duration wholeRun, wholeUndo;
    {
        RenameFolder folder;
        folder.makeFiles(rows.before);
        const FolderSnapshot original = folder.snapshot();
        wholeRun = runChild(theRun(folder, rows), std::nullopt);
        const FolderSnapshot done = folder.snapshot();
        ASSERT_EQ(done.at(numbered("c", 0)), original.at(numbered("c", 1)));
        ASSERT_EQ(done.at(numbered("s", 1500)), original.at(numbered("s", 1499)));
        ASSERT_EQ(done.at(numbered("w", 0)), original.at(numbered("w", 1)));
        wholeUndo = runChild(theUndo(folder), std::nullopt);
        ASSERT_EQ(kirabo::test::differences(folder.snapshot(), original), "");
    }

    enum Phase { InRun, BetweenRunAndUndo, InUndo };
    const char* const phaseNames[] = {"killed in the run", "killed after the run", "killed in the undo"};
    int interrupted = 0;
    for (unsigned seed = 1; seed <= 15; ++seed) {
        const Phase phase = static_cast<Phase>(seed % 3);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + phaseNames[phase]);
        std::mt19937 random(seed);
        const double at = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        const auto fraction = [at](Clock::duration whole) {
            return std::chrono::duration_cast<Clock::duration>(whole * at);
        };

        RenameFolder folder;
        folder.makeFiles(rows.before);
        const FolderSnapshot original = folder.snapshot();
        switch (phase) {
        case InRun:
            runChild(theRun(folder, rows), fraction(wholeRun));
            break;
        case BetweenRunAndUndo:
            runChild(theRun(folder, rows), std::nullopt);
            break;
        case InUndo:
            runChild(theRun(folder, rows), std::nullopt);
            runChild(theUndo(folder), fraction(wholeUndo));
            break;
        }

        const FolderSnapshot killed = folder.snapshot();
        EXPECT_EQ(kirabo::test::contentsOf(killed), kirabo::test::contentsOf(original));
        interrupted += phase != BetweenRunAndUndo && killed != original;

        Restarted window(folder);
        if (killed != original) {
            EXPECT_TRUE(window.form.undo) << "the folder was changed and no undo is offered";
        }
        if (window.form.undo)
            window.engine.Undo1Click();
        EXPECT_EQ(kirabo::test::differences(folder.snapshot(), original), "");
        EXPECT_EQ(window.form.statusNote, StatusNote{});

        // Undone once is undone for good.
        Restarted again(folder);
        EXPECT_FALSE(again.form.undo);
        if (HasFailure())
            break;
    }
    std::printf("run of %zu files took %.1f ms, its undo %.1f ms; %d of 10 kills left files moved\n",
                rows.before.size(), std::chrono::duration<double, std::milli>(wholeRun).count(),
                std::chrono::duration<double, std::milli>(wholeUndo).count(), interrupted);
}

// Each rung of the rename ladder, killed right after each call of a step:
// the folder holds what the ladder says a step cut short there leaves (a
// file under two names, or every file under one), and the undo the restart
// offers puts every file back from it.
TEST(RenameCrash, EachRungCutShortLeavesWhatItsRowSaysAndIsUndone)
{
    // A shift (the first step moves file02 to file03) and a swap through a
    // temporary name.
    const Rows rows{{"file01", "file02", "x.jpg", "y.jpg"}, {"file02", "file03", "y.jpg", "x.jpg"}};
    for (const RenameRung& rung : renameLadder()) {
        // The rungs above this one are refused, as a file system refuses them.
        std::vector<FaultAnswer> reachRung;
        for (const RenameRung& above : renameLadder()) {
            if (above.method == rung.method)
                break;
            reachRung.push_back({above.calls.front(), above.refusedBy.front()});
        }
        for (std::size_t call = 0; call < rung.calls.size(); ++call) {
            SCOPED_TRACE("rung " + std::to_string(static_cast<int>(rung.method)) + ", killed after call "
                         + std::to_string(call));
            RenameFolder folder;
            folder.makeFiles(rows.before);
            const FolderSnapshot original = folder.snapshot();
            runChild(
                [&](const std::function<void()>& ready) {
                    std::vector<FaultAnswer> faults = reachRung;
                    faults.push_back({rung.calls[call], endProcessAfterCall});
                    const ScopedRenameFaults cutShort(faults);
                    theRun(folder, rows)(ready);
                },
                std::nullopt, true);

            const FolderSnapshot killed = folder.snapshot();
            const std::multiset<std::string> contents = kirabo::test::contentsOf(killed);
            const std::multiset<std::string> originalContents = kirabo::test::contentsOf(original);
            EXPECT_EQ(std::set<std::string>(contents.begin(), contents.end()),
                      std::set<std::string>(originalContents.begin(), originalContents.end()))
                << "a file was lost";
            const bool partWay = call + 1 < rung.calls.size();
            const bool twoNames = contents.size() > originalContents.size();
            EXPECT_EQ(twoNames, partWay && rung.cutShortLeaves == CutShortLeaves::TwoNames)
                << kirabo::test::differences(killed, original);
            EXPECT_NE(killed, original) << "the kill came before the first step";

            Restarted window(folder);
            ASSERT_TRUE(window.form.undo) << "the folder was changed and no undo is offered";
            window.engine.Undo1Click();
            EXPECT_EQ(kirabo::test::differences(folder.snapshot(), original), "");
            EXPECT_EQ(window.form.statusNote, StatusNote{});
        }
    }
}

} // namespace
