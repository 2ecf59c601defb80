// A run killed at random moments: no file is lost, and the undo from the
// journal puts every file back under its old name.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Engine.h"
#include "MemoryForm.h"
#include "RenameFixture.h"

using namespace kirabo;
using kirabo::test::FolderSnapshot;
using kirabo::test::MemoryForm;
using kirabo::test::RenameFolder;

namespace {

using Clock = std::chrono::steady_clock;

std::string numbered(const char* stem, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d.dat", stem, n);
    return text;
}

// A long chain (each file takes its neighbour's name), one long cycle and
// many swaps: every kind of waiting the run knows.
struct Rows {
    std::vector<std::string> before, after;
};

Rows crashRows()
{
    Rows rows;
    for (int i = 0; i < 2000; ++i) {
        rows.before.push_back(numbered("s", i));
        rows.after.push_back(numbered("s", i + 1));
    }
    for (int i = 0; i < 1000; ++i) {
        rows.before.push_back(numbered("c", i));
        rows.after.push_back(numbered("c", (i + 1) % 1000));
    }
    for (int i = 0; i < 1000; ++i) {
        rows.before.push_back(numbered("w", i));
        rows.after.push_back(numbered("w", i ^ 1));
    }
    return rows;
}

// Runs the rename in a child process and kills it `killAfter` after it is
// ready to start (never, when not given). Returns how long it ran.
Clock::duration runChild(const RenameFolder& folder, const Rows& rows,
                         std::optional<Clock::duration> killAfter)
{
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        int status = 0;
        try {
            MemoryForm form;
            Engine engine(form, folder.journal);
            engine.ReadRegDir();
            form.before = rows.before;
            form.after = rows.after;
            const char byte = 'r';
            if (write(ready[1], &byte, 1) != 1)
                _exit(2);
            engine.Button1Click();
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    close(ready[1]);
    char byte;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    const Clock::time_point start = Clock::now();
    if (started && killAfter) {
        std::this_thread::sleep_for(*killAfter);
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!killAfter) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return Clock::now() - start;
}

TEST(RenameCrash, KilledRunLosesNothingAndUndoRestoresAll)
{
    const Rows rows = crashRows();
    Clock::duration whole;
    std::multiset<std::string> finished;  // "name=contents" of a run left alone
    {
        RenameFolder folder;
        folder.makeFiles(rows.before);
        const FolderSnapshot original = folder.snapshot();
        whole = runChild(folder, rows, std::nullopt);
        const FolderSnapshot done = folder.snapshot();
        ASSERT_EQ(done.at(numbered("s", 2000)), original.at(numbered("s", 1999)));
        ASSERT_EQ(done.at(numbered("c", 0)), original.at(numbered("c", 999)));
        ASSERT_EQ(done.at(numbered("w", 0)), original.at(numbered("w", 1)));
        for (const auto& [name, contents] : done)
            finished.insert(name + "=" + contents);
    }

    int interrupted = 0;
    for (unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto killAfter = std::chrono::duration_cast<Clock::duration>(
            whole * std::uniform_real_distribution<double>(0.0, 1.0)(random));

        RenameFolder folder;
        folder.makeFiles(rows.before);
        const FolderSnapshot original = folder.snapshot();
        runChild(folder, rows, killAfter);

        const FolderSnapshot killed = folder.snapshot();
        EXPECT_EQ(killed.size(), original.size());
        EXPECT_EQ(kirabo::test::contentsOf(killed), kirabo::test::contentsOf(original));
        std::multiset<std::string> state;
        for (const auto& [name, contents] : killed)
            state.insert(name + "=" + contents);
        interrupted += killed != original && state != finished;

        MemoryForm form;
        Engine engine(form, folder.journal);
        engine.ReadRegDir();
        engine.Undo1Click();
        EXPECT_EQ(kirabo::test::differences(folder.snapshot(), original), "");
        if (HasFailure())
            break;
    }
    std::printf("run of %zu files took %.1f ms; %d of 12 kills landed among the renames\n",
                rows.before.size(), std::chrono::duration<double, std::milli>(whole).count(), interrupted);
}

} // namespace
