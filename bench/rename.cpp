// The rename run and its undo over a large folder, beside a bare loop of
// renameat2 calls doing the same renames in the same folder.
//
//   bench_rename [files [rounds]]      (default 100000 files, 3 rounds)
//
// The run and the undo are timed whole and without the re-listing of the
// folder they end with; the ratios compare them with the bare loop. They run
// as in the window: on a worker thread, reporting progress after every
// rename and looking at a stop flag before it.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Engine.h"
#include "FormState.h"
#include "SettingsStore.h"
#include "UserFolders.h"

using namespace kirabo;
using namespace kirabo::bench;

namespace {

// Does the engine's work on a thread of its own, with progress and a stop
// flag as the window gives them, and notes when the renaming work ended.
class WorkerRunner final : public WorkRunner {
public:
    bool run(WorkKind kind, std::function<void(const WorkControl&)> work) override
    {
        std::thread worker([&] {
            WorkControl control;
            control.stop = &stop_;
            control.progress = [this](std::size_t done, std::size_t total, WorkKind) {
                done_.store(done, std::memory_order_relaxed);
                total_.store(total, std::memory_order_relaxed);
            };
            work(control);
        });
        worker.join();
        if (kind != WorkKind::Listing && !renamingEnded)
            renamingEnded = Clock::now();
        return true;
    }

    std::optional<Clock::time_point> renamingEnded;

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> done_{0}, total_{0};
};

double bareLoop(const std::string& folder, const std::vector<std::string>& from,
                const std::vector<std::string>& to)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const Clock::time_point start = Clock::now();
    std::size_t failures = 0;
    for (std::size_t i = 0; i < from.size(); ++i)
        failures += renameat2(fd, from[i].c_str(), fd, to[i].c_str(), RENAME_NOREPLACE) != 0;
    const double ms = millisecondsSince(start);
    close(fd);
    if (failures)
        std::printf("  (bare loop: %zu renames failed)\n", failures);
    return ms;
}

struct Timing {
    double whole;
    double withoutRelisting;
};

template <typename Action>
Timing timeEngine(WorkerRunner& runner, Action action)
{
    runner.renamingEnded.reset();
    const Clock::time_point start = Clock::now();
    action();
    const Clock::time_point end = Clock::now();
    return {millisecondsSince(start, end), millisecondsSince(start, runner.renamingEnded.value_or(end))};
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const BenchHome home = makeBenchHome("kirabo-bench-rename");
    const std::string& root = home.root;
    const std::string& journal = home.journal;
    const std::string folder = root + "/files/";

    std::printf("%d files in %s, best of %d rounds\n", count, folder.c_str(), rounds);
    makeFiles(folder, count);
    storeFolder(folder);

    // Every round renames the same folder four times over: the bare loop
    // there and back, then the run and its undo doing the very same renames.
    BenchForm form;
    WorkerRunner runner;
    Engine engine(form, journal);
    engine.setWorkRunner(runner);
    engine.ReadRegDir();
    const std::vector<std::string> oldNames = form.before, newNames = form.after;

    double bareForward = 1e300, bareBack = 1e300;
    Timing run{1e300, 1e300}, undo{1e300, 1e300};
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        bareForward = std::min(bareForward, bareLoop(folder, oldNames, newNames));
        sync();
        bareBack = std::min(bareBack, bareLoop(folder, newNames, oldNames));
        sync();

        engine.ReadRegDir();
        const Timing r = timeEngine(runner, [&] { engine.Button1Click(); });
        complete = complete && form.noteEmpty() && form.before == newNames;
        sync();
        const Timing u = timeEngine(runner, [&] { engine.Undo1Click(); });
        complete = complete && form.noteEmpty() && form.before == oldNames;
        sync();
        run = {std::min(run.whole, r.whole), std::min(run.withoutRelisting, r.withoutRelisting)};
        undo = {std::min(undo.whole, u.whole), std::min(undo.withoutRelisting, u.withoutRelisting)};
    }

    std::printf("                                ms     x bare loop\n");
    std::printf("bare renameat2 loop, forward  %8.1f\n", bareForward);
    std::printf("bare renameat2 loop, back     %8.1f\n", bareBack);
    std::printf("run, without re-listing       %8.1f   %5.3f\n", run.withoutRelisting,
                run.withoutRelisting / bareForward);
    std::printf("run, whole                    %8.1f   %5.3f\n", run.whole, run.whole / bareForward);
    std::printf("undo, without re-listing      %8.1f   %5.3f\n", undo.withoutRelisting,
                undo.withoutRelisting / bareBack);
    std::printf("undo, whole                   %8.1f   %5.3f\n", undo.whole, undo.whole / bareBack);
    if (!complete)
        std::printf("warning: a run or an undo did not rename every file (%s)\n", form.noteSaid().c_str());

    std::filesystem::remove_all(root);
    return 0;
}
