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
//   bare + flushes      - the sorted loop with the durable writes a run
//                         makes, of the same sizes: a journal of every pair
//                         written to a new file, synced, put in place and its
//                         folder synced; the renames; the folder synced; the
//                         closing mark written in place and sent to the disk
//   bare + undo flushes - the same with an undo's: the journal's mark
//                         written in place and synced, the renames, the
//                         folder synced, the closing mark
//   run                 - the program's run, without the re-listing it ends with
//   undo                - the program's undo of that run, likewise
// Both bare loops carry the names they need; the figures print the median
// of the rounds, the median of each round's ratio to its bare sorted loop
// and the load average of the moment; run and undo also beside the bare
// loop with their own flushes. The second pair of columns times each whole
// command as the user waits for it: the bare loops with reading and sorting
// the folder, the run and the undo from the window's listing of the folder
// (the undo's start-up check included) to the end of the re-listing that
// follows. The peak memory is the whole child's, the listing before and the
// re-listing after included; beside it the run and the undo show their peak
// up to the end of their renames, to tell whether the re-listing is what
// sets it. --bare-only measures the bare loops alone.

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

std::vector<std::string> readFolder(const std::string& folder, std::vector<ino_t>* inodes = nullptr)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
            if (inodes != nullptr)
                inodes->push_back(entry->d_ino);
        }
    closedir(dir);
    return names;
}

// What a child measured: the time, and whether every file ended where it
// should.
struct Figure {
    double ms = 0;
    double wholeMs = 0;  // the whole command, listing (and re-listing) included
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

// The durable writes a bare loop may add: none, a run's or an undo's.
enum class Flushes { None, Run, Undo };

// Writes `text` as the file `path` the way a careful C program replaces a
// file: a new file beside it, synced, renamed into place, its folder synced.
void replaceDurably(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                         && fsync(fd) == 0 && close(fd) == 0 && rename(temporary.c_str(), path.c_str()) == 0;
    const int folderFd = open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!written || folderFd < 0 || fsync(folderFd) != 0 || close(folderFd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// The mark a run or an undo writes in place into its journal: eight bytes,
// synced where `wait`, else only sent to the disk.
void markInPlace(const std::string& path, const char* mark, bool wait)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool marked = fd >= 0 && pwrite(fd, mark, 8, 57) == 8
                        && (wait ? fdatasync(fd) == 0 : sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0)
                        && close(fd) == 0;
    if (!marked) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// A journal of the pairs as long as the program's: a head, the new names,
// the old names, and per row its inode, size and time.
std::string journalText(const std::string& folder, const std::vector<std::string>& names,
                        const std::vector<std::string>& targets, const std::vector<ino_t>& inodes)
{
    std::string text = "[Run]\nFormat=2\nId=00000000000000000000000000000000\nState=Planned \nFolder=" + folder
                       + "\nFolderId=2049:1234567:1765000000.123456789\nIdentityBy=inode\n[ItemCount]\nCount="
                       + std::to_string(names.size() - 1) + "\n";
    char line[96];
    text += "[NewName]\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        text.append("Name").append(std::to_string(i)).append("=").append(targets[i]).append("\n");
    text += "[OldName]\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        text.append("Name").append(std::to_string(i)).append("=").append(names[i]).append("\n");
    text += "[Identity]\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::snprintf(line, sizeof line, "Name%zu=%llu:0:1765000000.123456789\n", i,
                      static_cast<unsigned long long>(inodes[i]));
        text += line;
    }
    return text;
}

// The bare loop as a small C program would do it: the new name of the k-th
// file in name order is "NEW" + k (at least two digits) + its extension.
// Renames everything back afterwards, untimed. With `flushes`, the durable
// writes of a run or an undo around the renames, its journal at `journal`.
Figure bareLoop(const std::string& folder, bool folderOrder, Flushes flushes = Flushes::None,
                const std::string& journal = {})
{
    const Clock::time_point wholeStart = Clock::now();
    std::vector<ino_t> inodes;
    const std::vector<std::string> names = readFolder(folder, &inodes);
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
    if (flushes == Flushes::Run)
        replaceDurably(journal, journalText(folder, names, targets, inodes));
    else if (flushes == Flushes::Undo)
        markInPlace(journal, "Undoing ", true);
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::size_t i = folderOrder ? k : byName[k];
        failures += renameat2(fd, names[i].c_str(), fd, targets[i].c_str(), RENAME_NOREPLACE) != 0;
    }
    if (flushes != Flushes::None) {
        failures += fsync(fd) != 0;
        markInPlace(journal, flushes == Flushes::Run ? "Finished" : "Undone  ", false);
    }
    const Clock::time_point end = Clock::now();
    const double ms = millisecondsSince(start, end);
    const double wholeMs = millisecondsSince(wholeStart, end);
    for (std::size_t i = 0; i < names.size(); ++i)
        failures += renameat2(fd, targets[i].c_str(), fd, names[i].c_str(), RENAME_NOREPLACE) != 0;
    close(fd);
    return {ms, wholeMs, failures == 0};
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
    const Clock::time_point wholeStart = Clock::now();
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
    const Clock::time_point end = Clock::now();
    const double ms = millisecondsSince(start, runner.renamingEnded.value_or(end));
    const double wholeMs = millisecondsSince(wholeStart, end);
    const std::string renamedPrefix = "NEW";
    const bool allMoved = form.before.size() == files && form.statusNote == StatusNote{}
                          && std::all_of(form.before.begin(), form.before.end(), [&](const std::string& name) {
                                 return (name.rfind(renamedPrefix, 0) == 0) != undo;
                             });
    return {ms, wholeMs, allMoved, 0, runner.peakAtEnd};
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Series {
    std::vector<double> ms, whole, peak, workPeak, load;
    bool complete = true;

    void add(const Figure& f)
    {
        ms.push_back(f.ms);
        whole.push_back(f.wholeMs);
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

// The median of the rounds' own ratios of `a` to `b`: each figure beside
// the baseline of its round, so that the machine's drift over the rounds
// does not count.
double medianRatio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
        ratios.push_back(a[r] / b[r]);
    return Series::median(ratios);
}

// A row: the renames' median beside the bare sorted loop (and beside
// `flushed`, the bare loop with the same durable writes, where given), then
// the whole command's beside the whole bare sorted loop.
void printRow(const char* what, const Series& s, const Series& sorted, const Series* flushed = nullptr)
{
    const auto [lo, hi] = std::minmax_element(s.load.begin(), s.load.end());
    const double workPeak = Series::median(s.workPeak);
    char work[32] = "";
    if (workPeak > 0)
        std::snprintf(work, sizeof work, "%8.1f MiB", workPeak);
    char besideFlushed[16] = "";
    if (flushed != nullptr)
        std::snprintf(besideFlushed, sizeof besideFlushed, "%6.3fx", medianRatio(s.ms, flushed->ms));
    std::printf("  %-20s %9.1f ms %6.3fx %7s %9.1f ms %6.3fx %8.1f MiB %12s  load %.2f-%.2f%s\n", what,
                Series::median(s.ms), medianRatio(s.ms, sorted.ms), besideFlushed, Series::median(s.whole),
                medianRatio(s.whole, sorted.whole), Series::median(s.peak), work, *lo, *hi,
                s.complete ? "" : "   (NOT every file renamed)");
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
    // The bare loop's own journal, in a folder like the program's.
    std::filesystem::create_directories(root + "/bare-state");
    const std::string bareJournal = root + "/bare-state/journal.ini";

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

        Series sorted, folderOrder, runFlushed, undoFlushed, run, undo;
        for (int r = 0; r < rounds; ++r) {
            // Alternated, so that neither loop always meets the folder first.
            if (r % 2 == 0) {
                sorted.add(inChild([&] { return bareLoop(folder, false); }));
                folderOrder.add(inChild([&] { return bareLoop(folder, true); }));
            } else {
                folderOrder.add(inChild([&] { return bareLoop(folder, true); }));
                sorted.add(inChild([&] { return bareLoop(folder, false); }));
            }
            runFlushed.add(inChild([&] { return bareLoop(folder, false, Flushes::Run, bareJournal); }));
            undoFlushed.add(inChild([&] { return bareLoop(folder, false, Flushes::Undo, bareJournal); }));
            if (bareOnly)
                continue;
            run.add(inChild([&] { return engineCommand(journal, false); }));
            undo.add(inChild([&] { return engineCommand(journal, true); }));
        }

        std::printf("%-7d files          renames  x sorted x flushed  whole command x sorted  peak memory"
                    "  to renames' end\n",
                    count);
        printRow("bare, sorted order", sorted, sorted);
        printRow("bare, folder order", folderOrder, sorted);
        printRow("bare + flushes", runFlushed, sorted);
        printRow("bare + undo flushes", undoFlushed, sorted);
        if (!bareOnly) {
            printRow("run", run, sorted, &runFlushed);
            printRow("undo", undo, sorted, &undoFlushed);
        }
        std::fflush(stdout);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::remove_all(root);
    return 0;
}
