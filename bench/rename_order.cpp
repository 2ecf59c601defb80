// The order of the renames, and what a run and an undo cost beside a bare
// loop of renameat2(RENAME_NOREPLACE) calls, with the peak memory of each.
//
//   bench_rename_order [--in FOLDER] [--rounds N] [--bare-only] [files ...]
//
// Default 1000 and 100000 files (name 1000000 to add it), 5 rounds, in a
// fresh folder under FOLDER (default the temporary folder). The files are
// created in random order. Each figure is measured in a child process of its
// own, forked before this process holds any name, so its peak resident
// memory (ru_maxrss) is its own, and after a sync, so that it starts with
// nothing of the figure before waiting to be written:
//   bare, sorted order  - read the folder, sort by name, rename in that order
//   bare, folder order  - the same renames in the order readdir yields them
//   run                 - the program's run, without the re-listing it ends with
//   undo                - the program's undo of that run, likewise
// Both bare loops carry the names they need; the figures print the median
// of the rounds, the median of each round's ratio to its bare sorted loop
// and the load average of the moment. The peak memory is the whole child's,
// the listing before and the re-listing after included; beside it the run
// and the undo show their peak up to the end of their renames, to tell
// whether the re-listing is what sets it. --bare-only measures the two bare
// loops alone.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Engine.h"
#include "MemoryForm.h"
#include "NamePlan.h"
#include "SettingsStore.h"
#include "UserFolders.h"

using namespace kirabo;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void makeFiles(const std::string& folder, int count)
{
    std::vector<int> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(20261215));
    char name[64];
    for (int i : numbers) {
        std::snprintf(name, sizeof name, "IMG_%07d.jpg", i);
        const int fd = open((folder + name).c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || close(fd) != 0) {
            std::perror(name);
            std::exit(1);
        }
    }
    sync();
}

std::vector<std::string> readFolder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

// What a child measured: the time, and whether every file ended where it
// should.
struct Figure {
    double ms = 0;
    bool complete = true;
    double peakMiB = 0;
    double workPeakMiB = 0;  // up to the end of the renames; 0 where the same
};

// The peak resident memory of this process so far.
double peakSoFarMiB()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib / 1024.0;
}

// Runs `work` in a fresh child and takes its figure and peak memory.
Figure inChild(const std::function<Figure()>& work)
{
    // What the figure before left unwritten is written now, untimed: a
    // flush in this figure must not pay for the renames of the one before.
    sync();
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const Figure figure = work();
        const bool written = write(pipeFds[1], &figure, sizeof figure) == static_cast<ssize_t>(sizeof figure);
        _exit(written ? 0 : 1);
    }
    close(pipeFds[1]);
    Figure figure;
    const bool read = ::read(pipeFds[0], &figure, sizeof figure) == static_cast<ssize_t>(sizeof figure);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measuring child failed\n");
        std::exit(1);
    }
    figure.peakMiB = usage.ru_maxrss / 1024.0;
    return figure;
}

// The bare loop as a small C program would do it: the new name of the k-th
// file in name order is "NEW" + k (at least two digits) + its extension.
// Renames everything back afterwards, untimed.
Figure bareLoop(const std::string& folder, bool folderOrder)
{
    const std::vector<std::string> names = readFolder(folder);
    std::vector<std::uint32_t> byName(names.size());
    std::iota(byName.begin(), byName.end(), 0u);
    std::sort(byName.begin(), byName.end(),
              [&](std::uint32_t a, std::uint32_t b) { return naturalLess(names[a], names[b]); });
    std::vector<std::string> targets(names.size());
    char number[32];
    for (std::size_t k = 0; k < byName.size(); ++k) {
        std::snprintf(number, sizeof number, "NEW%02zu", k);
        const std::string& name = names[byName[k]];
        targets[byName[k]] = number + name.substr(name.rfind('.'));
    }

    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t failures = 0;
    const Clock::time_point start = Clock::now();
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::size_t i = folderOrder ? k : byName[k];
        failures += renameat2(fd, names[i].c_str(), fd, targets[i].c_str(), RENAME_NOREPLACE) != 0;
    }
    const double ms = millisecondsSince(start);
    for (std::size_t i = 0; i < names.size(); ++i)
        failures += renameat2(fd, targets[i].c_str(), fd, names[i].c_str(), RENAME_NOREPLACE) != 0;
    close(fd);
    return {ms, failures == 0};
}

// Does the work where it is asked and notes when the renaming ended, so the
// re-listing that follows is not counted.
class TimedInPlace final : public WorkRunner {
public:
    bool run(WorkKind kind, std::function<void(const WorkControl&)> work) override
    {
        work(WorkControl{});
        if (kind != WorkKind::Listing && !renamingEnded) {
            renamingEnded = Clock::now();
            peakAtEnd = peakSoFarMiB();
        }
        return true;
    }
    std::optional<Clock::time_point> renamingEnded;
    double peakAtEnd = 0;
};

// The run (or, with `undo`, the undo of the run before, after a restart) as
// the window does it.
Figure engineCommand(const std::string& journal, bool undo)
{
    test::MemoryForm form;
    form.order = ListingOrder::ByName;
    TimedInPlace runner;
    Engine engine(form, journal);
    engine.setWorkRunner(runner);
    engine.ReadRegDir();
    // The undo runs in a process of its own, as after a restart: the
    // start-up check offers it.
    if (undo)
        engine.startupUndoCheck("");
    const std::size_t files = form.before.size();
    const Clock::time_point start = Clock::now();
    if (undo)
        engine.Undo1Click();
    else
        engine.Button1Click();
    const double ms = millisecondsSince(start, runner.renamingEnded.value_or(Clock::now()));
    const std::string renamedPrefix = "NEW";
    const bool allMoved = form.before.size() == files && form.statusNote == StatusNote{}
                          && std::all_of(form.before.begin(), form.before.end(), [&](const std::string& name) {
                                 return (name.rfind(renamedPrefix, 0) == 0) != undo;
                             });
    return {ms, allMoved, 0, runner.peakAtEnd};
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Series {
    std::vector<double> ms, peak, workPeak, load;
    bool complete = true;

    void add(const Figure& f)
    {
        ms.push_back(f.ms);
        peak.push_back(f.peakMiB);
        workPeak.push_back(f.workPeakMiB);
        load.push_back(loadAverage());
        complete = complete && f.complete;
    }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

// The ratio is the median of the rounds' own ratios: each figure beside the
// bare sorted loop of its round, so that the machine's drift over the rounds
// does not count.
void printRow(const char* what, const Series& s, const Series& sorted)
{
    const double ms = Series::median(s.ms);
    std::vector<double> ratios;
    for (std::size_t r = 0; r < s.ms.size() && r < sorted.ms.size(); ++r)
        ratios.push_back(s.ms[r] / sorted.ms[r]);
    const double ratio = Series::median(ratios);
    const auto [lo, hi] = std::minmax_element(s.load.begin(), s.load.end());
    const double workPeak = Series::median(s.workPeak);
    char work[32] = "";
    if (workPeak > 0)
        std::snprintf(work, sizeof work, "%8.1f MiB", workPeak);
    std::printf("  %-20s %10.1f ms  %6.3fx  %8.1f MiB  %12s   load %.2f-%.2f%s\n", what, ms, ratio,
                Series::median(s.peak), work, *lo, *hi, s.complete ? "" : "   (NOT every file renamed)");
}

} // namespace

int main(int argc, char** argv)
{
    std::string base = std::filesystem::temp_directory_path().string();
    int rounds = 5;
    bool bareOnly = false;
    std::vector<int> sizes;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--in" && a + 1 < argc)
            base = argv[++a];
        else if (arg == "--rounds" && a + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--bare-only")
            bareOnly = true;
        else if (std::atoi(arg.c_str()) > 0)
            sizes.push_back(std::atoi(arg.c_str()));
        else {
            std::fprintf(stderr, "usage: %s [--in FOLDER] [--rounds N] [--bare-only] [files ...]\n", argv[0]);
            return 2;
        }
    }
    if (sizes.empty())
        sizes = {1000, 100000};

    std::string root = base + "/kirabo-bench-order-XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        std::perror(root.c_str());
        return 1;
    }
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    const std::string journal = journalFilePath("/usr/bin/kirabo");

    std::printf("in %s, median of %d rounds, each figure in a child of its own\n", root.c_str(), rounds);
    for (const int count : sizes) {
        const std::string folder = root + "/files-" + std::to_string(count) + "/";
        std::filesystem::create_directories(folder);
        makeFiles(folder, count);
        {
            SettingsStore store;  // the folder the run's ReadRegDir lists
            store.writeText("Data", "RootDir", folder);
            store.close();
        }

        Series sorted, folderOrder, run, undo;
        for (int r = 0; r < rounds; ++r) {
            // Alternated, so that neither loop always meets the folder first.
            if (r % 2 == 0) {
                sorted.add(inChild([&] { return bareLoop(folder, false); }));
                folderOrder.add(inChild([&] { return bareLoop(folder, true); }));
            } else {
                folderOrder.add(inChild([&] { return bareLoop(folder, true); }));
                sorted.add(inChild([&] { return bareLoop(folder, false); }));
            }
            if (bareOnly)
                continue;
            run.add(inChild([&] { return engineCommand(journal, false); }));
            undo.add(inChild([&] { return engineCommand(journal, true); }));
        }

        std::printf("%d files                    median      x sorted   peak memory  to renames' end\n", count);
        printRow("bare, sorted order", sorted, sorted);
        printRow("bare, folder order", folderOrder, sorted);
        if (!bareOnly) {
            printRow("run", run, sorted);
            printRow("undo", undo, sorted);
        }
        std::fflush(stdout);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::remove_all(root);
    return 0;
}
