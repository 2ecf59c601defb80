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

#include "Engine.h"
#include "FormState.h"
#include "SettingsStore.h"
#include "UserFolders.h"

using namespace kirabo;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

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

// Just enough window for the engine.
class BenchForm : public FormState {
public:
    void setPathLabel(const std::string&, const std::string&) override {}
    MenuOptions options() const override { return {ExtensionMode::Keep, DigitMode::TwoDigits, true, false}; }
    const std::vector<std::string>& beforeRows() const override { return before; }
    void setBeforeRows(std::vector<std::string> rows) override { before = std::move(rows); }
    const std::vector<std::string>& afterRows() const override { return after; }
    void setAfterRows(std::vector<std::string> rows, std::vector<std::size_t>, std::vector<RefusalReason>) override
    {
        after = std::move(rows);
    }
    std::string prefixText() const override { return "NEW"; }
    std::string startText() const override { return "0"; }
    void setStartText(const std::string&) override {}
    std::string extensionText() const override { return ""; }
    void setExtensionText(const std::string&) override {}
    void setStartEnabled(bool) override {}
    void setStatusCount(const std::string&) override {}
    void setStatusNote(const std::string& text) override { note = text; }
    std::vector<std::string> history() const override { return {}; }
    void setHistory(std::vector<std::string>) override {}
    bool confirm(const std::string&) override { return true; }
    void setUndoEnabled(bool enabled) override { undo = enabled; }
    void focusExitButton() override {}
    void beginWait() override {}
    void endWait() override {}

    std::vector<std::string> before, after;
    std::string note;
    bool undo = false;
};

void makeFiles(const std::string& folder, int count)
{
    std::filesystem::create_directories(folder);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        const int fd = open((folder + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0 || close(fd) != 0) {
            std::perror(name);
            std::exit(1);
        }
    }
    sync();
}

// The folder the next ReadRegDir lists.
void storeFolder(const std::string& folder)
{
    SettingsStore store;
    store.writeText("Data", "RootDir", folder);
    store.close();
}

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
    std::string pattern = (std::filesystem::temp_directory_path() / "kirabo-bench-rename-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::string root = pattern;
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    const std::string journal = journalFilePath("/usr/bin/kirabo");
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
        complete = complete && form.note.empty() && form.before == newNames;
        sync();
        const Timing u = timeEngine(runner, [&] { engine.Undo1Click(); });
        complete = complete && form.note.empty() && form.before == oldNames;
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
        std::printf("warning: a run or an undo did not rename every file (%s)\n", form.note.c_str());

    std::filesystem::remove_all(root);
    return 0;
}
