// Listing and planning a folder of 100 000 files, beside a bare readdir loop
// over the same folder. Prints best-of-N times, ratios to the bare loop and
// peak memory; it never passes or fails.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Engine.h"
#include "MemoryForm.h"

namespace fs = std::filesystem;
using namespace kirabo;

namespace {

constexpr int fileCount = 100000;
constexpr int rounds = 7;

// A mix of camera names, names with blanks and numbers, long names and bare ones.
std::string fileName(int i)
{
    char name[96];
    switch (i % 5) {
    case 0: std::snprintf(name, sizeof name, "IMG_%05d.JPG", i); break;
    case 1: std::snprintf(name, sizeof name, "photo %d.jpg", i); break;
    case 2: std::snprintf(name, sizeof name, "DSC%07d.jpeg", i); break;
    case 3: std::snprintf(name, sizeof name, "Summer holiday at the lake, day %d (copy).png", i); break;
    default: std::snprintf(name, sizeof name, "x%d", i); break;
    }
    return name;
}

void makeFolder(const std::string& folder)
{
    for (int i = 0; i < fileCount; ++i) {
        const int fd = open((folder + fileName(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        close(fd);
    }
}

std::size_t bareReaddir(const std::string& folder)
{
    std::size_t count = 0;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

double bestMs(const std::function<void()>& run)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

// Peak resident memory, in MiB, of a child process that runs `work` once.
double childPeakMiB(const std::function<void()>& work)
{
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main()
{
    std::string root = (fs::temp_directory_path() / "kirabo-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = root + "/";
    std::printf("making %d files in %s ...\n", fileCount, folder.c_str());
    makeFolder(folder);

    // Each in a child forked before this process holds any list, so one
    // figure does not carry the other's peak.
    const double bareMiB = childPeakMiB([&] { bareReaddir(folder); });
    const double listMiB = childPeakMiB([&] {
        test::MemoryForm childForm;
        childForm.order = ListingOrder::ByName;
        Engine childEngine(childForm, "");
        childEngine.ListF(folder);
    });

    test::MemoryForm form;
    form.prefix = "Holiday ";
    form.start = "1";
    form.digits = DigitMode::ThreeDigits;
    Engine engine(form, "");

    std::size_t listed = 0;
    const double bare = bestMs([&] { listed = bareReaddir(folder); });
    form.order = ListingOrder::ByName;
    const double sorted = bestMs([&] { engine.ListF(folder); });
    const std::size_t rows = form.after.size();
    const double planOnly = bestMs([&] { engine.ListB(); });
    form.order = ListingOrder::FileSystem;
    const double unsorted = bestMs([&] { engine.ListF(folder); });

    std::printf("files: %zu seen by readdir, %zu planned; best of %d runs\n", listed, rows, rounds);
    std::printf("  %-28s %9.2f ms   1.00x\n", "bare readdir loop", bare);
    std::printf("  %-28s %9.2f ms %6.2fx\n", "ListF sorted (with ListB)", sorted, sorted / bare);
    std::printf("  %-28s %9.2f ms %6.2fx\n", "ListF unsorted (with ListB)", unsorted, unsorted / bare);
    std::printf("  %-28s %9.2f ms %6.2fx\n", "ListB alone", planOnly, planOnly / bare);

    std::printf("peak resident memory (ru_maxrss of a fresh child)\n");
    std::printf("  %-28s %9.1f MiB\n", "bare readdir loop", bareMiB);
    std::printf("  %-28s %9.1f MiB (%.1f MiB above the bare loop)\n", "ListF sorted (with ListB)", listMiB,
                listMiB - bareMiB);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("  %-28s %9.1f MiB\n", "this process, all runs", self.ru_maxrss / 1024.0);

    fs::remove_all(root);
    return 0;
}
