// A run stopped on request between two renames, at points across its chains,
// its cycles and the closing of its cycles: nothing is lost, the window is
// told how many files were renamed, and after a restart the undo is offered
// and puts every file back under its old name, once.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "CutShort.h"
#include "Engine.h"
#include "LongWork.h"
#include "MemoryForm.h"
#include "RenameFixture.h"

using namespace kirabo;
using kirabo::test::contentsOf;
using kirabo::test::differences;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::StopAfter;
using kirabo::test::RenameFolder;

namespace {

std::string numbered(const char* stem, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%03d.dat", stem, n);
    return text;
}

// A chain of 20 (each file takes its neighbour's name), a cycle of 10 and
// five swaps: 40 files that move, 46 renames.
struct Rows {
    std::vector<std::string> before, after;
};

Rows mixedRows()
{
    Rows rows;
    for (int i = 0; i < 20; ++i) {
        rows.before.push_back(numbered("s", i));
        rows.after.push_back(numbered("s", i + 1));
    }
    for (int i = 0; i < 10; ++i) {
        rows.before.push_back(numbered("c", i));
        rows.after.push_back(numbered("c", (i + 1) % 10));
    }
    for (int i = 0; i < 10; ++i) {
        rows.before.push_back(numbered("w", i));
        rows.after.push_back(numbered("w", i ^ 1));
    }
    return rows;
}

TEST(StoppedRun, LosesNothingSaysHowFarItGotAndIsUndoneExactlyAfterRestart)
{
    const Rows rows = mixedRows();
    // Before the first rename, in the chain, among the cycles, among the
    // closing renames of the cycles.
    for (const int stopAfter : {0, 1, 10, 25, 38, 42}) {
        SCOPED_TRACE("stopped after " + std::to_string(stopAfter) + " renames");
        RenameFolder folder;
        folder.makeFiles(rows.before);
        const FolderSnapshot original = folder.snapshot();
        {
            MemoryForm form;
            Engine engine(form, folder.journal);
            StopAfter runner(stopAfter);
            engine.setWorkRunner(runner);
            ASSERT_TRUE(engine.ReadRegDir());
            form.before = rows.before;
            form.after = rows.after;
            engine.Button1Click();

            const FolderSnapshot stopped = folder.snapshot();
            EXPECT_EQ(contentsOf(stopped), contentsOf(original));
            std::size_t renamed = 0;
            for (std::size_t i = 0; i < rows.before.size(); ++i) {
                const auto at = stopped.find(rows.after[i]);
                renamed += at != stopped.end() && at->second == original.at(rows.before[i]);
            }
            EXPECT_LT(renamed, rows.before.size());
            EXPECT_EQ(form.statusNote, (StatusNote{StatusNote::Kind::RunStopped, renamed}));
            EXPECT_TRUE(form.undo);
            EXPECT_EQ(form.waitDepth, 0);
        }
        {
            MemoryForm form;
            Engine engine(form, folder.journal);
            ASSERT_TRUE(engine.ReadRegDir());
            engine.startupUndoCheck("NEW");
            ASSERT_TRUE(form.undo);
            engine.Undo1Click();
            EXPECT_EQ(differences(folder.snapshot(), original), "");
            EXPECT_EQ(form.statusNote, StatusNote{});
            EXPECT_FALSE(form.undo);
        }
        MemoryForm form;
        Engine engine(form, folder.journal);
        ASSERT_TRUE(engine.ReadRegDir());
        engine.startupUndoCheck("NEW");
        EXPECT_FALSE(form.undo);
    }
}

TEST(StoppedRun, AStoppedUndoIsTakenUpAgainAfterRestartAndEndsExact)
{
    const Rows rows = mixedRows();
    // The undo's chain comes first (20 renames), then its cycles; it records
    // its own temporary names first, so it can stop inside a cycle too.
    struct Case {
        int stopAfter;
        bool stops;
    };
    for (const Case c : {Case{0, true}, Case{7, true}, Case{18, true}, Case{30, true}, Case{1000, false}}) {
        SCOPED_TRACE("undo stopped after " + std::to_string(c.stopAfter) + " renames");
        RenameFolder folder;
        folder.makeFiles(rows.before);
        const FolderSnapshot original = folder.snapshot();
        {
            MemoryForm form;
            Engine engine(form, folder.journal);
            ASSERT_TRUE(engine.ReadRegDir());
            form.before = rows.before;
            form.after = rows.after;
            engine.Button1Click();
            ASSERT_EQ(form.statusNote, StatusNote{});

            StopAfter runner(c.stopAfter);
            engine.setWorkRunner(runner);
            engine.Undo1Click();
            const FolderSnapshot stopped = folder.snapshot();
            EXPECT_EQ(contentsOf(stopped), contentsOf(original));
            if (!c.stops) {
                EXPECT_EQ(differences(stopped, original), "");
                EXPECT_EQ(form.statusNote, StatusNote{});
                EXPECT_FALSE(form.undo);
                continue;
            }
            std::size_t restored = 0;
            for (const auto& [name, contents] : stopped)
                restored += original.count(name) && original.at(name) == contents;
            EXPECT_LT(restored, rows.before.size());
            EXPECT_EQ(form.statusNote, (StatusNote{StatusNote::Kind::UndoStopped, restored}));
            EXPECT_TRUE(form.undo);
        }
        {
            MemoryForm form;
            Engine engine(form, folder.journal);
            ASSERT_TRUE(engine.ReadRegDir());
            engine.startupUndoCheck("NEW");
            ASSERT_TRUE(form.undo);
            engine.Undo1Click();
            EXPECT_EQ(differences(folder.snapshot(), original), "");
            EXPECT_EQ(form.statusNote, StatusNote{});
        }
        MemoryForm form;
        Engine engine(form, folder.journal);
        ASSERT_TRUE(engine.ReadRegDir());
        engine.startupUndoCheck("NEW");
        EXPECT_FALSE(form.undo);
    }
}

} // namespace
