// Loading and saving profile files (the journal and the settings file),
// beside a bare read and a bare durable write of the same bytes: time, and
// the peak memory the step added, as multiples of the bare step and of the
// file's size.
//
//   bench_profile [journal|hostile] [folder]   (default: both, in a fresh folder under /tmp)
//
// Cases: a journal of 100 000 rows (loaded by the undo's reader, replaced
// by a run of 100 000 files, which writes its journal afresh), files of 10 MB that no program of ours
// writes but an editor or another tool might leave, and a journal whose
// sections each end in 20 000 comment lines, replaced by a run of
// 20 000 files.

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "IniFile.h"
#include "Journal.h"

using namespace kirabo;
using Clock = std::chrono::steady_clock;

namespace {

long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

struct Measure {
    double milliseconds = 0;
    double peakMegabytes = 0;  // above what the process held before the step
};

// Best time of three; the peak of the first, with the high-water mark reset
// to the current size before it starts.
// `prepare` runs before each round, untimed.
Measure measure(const std::function<void()>& step, const std::function<void()>& prepare = nullptr)
{
    Measure result;
    for (int round = 0; round < 3; ++round) {
        if (prepare)
            prepare();
        // What earlier steps freed goes back to the system, so that this
        // step's peak shows above the size the process has now.
        malloc_trim(0);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        const long before = statusKilobytes("VmRSS:");
        const auto start = Clock::now();
        step();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const long peak = statusKilobytes("VmHWM:");
        if (round == 0) {
            result.milliseconds = ms;
            result.peakMegabytes = std::max(0L, peak - before) / 1024.0;
        }
        result.milliseconds = std::min(result.milliseconds, ms);
    }
    return result;
}

std::string readBare(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bytes.reserve(std::filesystem::file_size(path));
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

// The same durable replacement a save makes: temporary file, fsync, rename.
void writeBare(const std::string& path, const std::string& bytes)
{
    const std::string temporary = path + ".bare";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t written = write(fd, rest.data(), rest.size());
        if (written <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    fsync(fd);
    close(fd);
    std::filesystem::rename(temporary, path);
}

void put(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string lines(std::size_t bytes, const std::function<std::string(std::size_t)>& line)
{
    std::string text;
    text.reserve(bytes + 64);
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += line(i);
    return text;
}

void printRow(const char* what, const Measure& step, const Measure& bare, double fileMegabytes)
{
    std::printf("  %-34s %9.1f ms  %5.2fx bare   %8.1f MB  %5.2fx file\n", what, step.milliseconds,
                bare.milliseconds > 0 ? step.milliseconds / bare.milliseconds : 0.0, step.peakMegabytes,
                fileMegabytes > 0 ? step.peakMegabytes / fileMegabytes : 0.0);
}

void printBare(const char* what, const Measure& bare, double fileMegabytes)
{
    std::printf("  %-34s %9.1f ms               %8.1f MB  %5.2fx file\n", what, bare.milliseconds, bare.peakMegabytes,
                fileMegabytes > 0 ? bare.peakMegabytes / fileMegabytes : 0.0);
}

std::vector<std::string> names(const char* pattern, std::size_t count)
{
    std::vector<std::string> result;
    result.reserve(count);
    char name[64];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, pattern, i);
        result.emplace_back(name);
    }
    return result;
}

// A journal: loaded by the undo's reader, written by a run of `rows` files.
void journalCase(const char* title, const std::string& path, std::size_t rows)
{
    const std::vector<std::string> oldNames = names("IMG_%06zu.jpg", rows);
    const std::vector<std::string> newNames = names("holiday%06zu.jpg", rows);
    const std::string bytes = readBare(path);
    const double megabytes = double(bytes.size()) / (1 << 20);
    std::printf("%s: %.1f MB\n", title, megabytes);
    const Measure bareRead = measure([&] { (void)readBare(path); });
    printBare("bare read", bareRead, megabytes);
    printRow("undo's reader", measure([&] { (void)readJournal(path); }), bareRead, megabytes);
    const std::string copy = path + ".run";
    const Measure run = measure(
        [&] {
            RunJournal journal(copy);
            journal.record(RunHeader{}, oldNames, newNames, {}, {});
        },
        [&] { std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing); });
    const std::string result = readBare(copy);
    const Measure bareWrite = measure([&] { writeBare(copy, result); });
    printBare("bare write of the result", bareWrite, megabytes);
    printRow("run: record afresh, save", run, bareWrite, megabytes);
}

void hostileCase(const char* title, const std::string& path, const std::string& bytes)
{
    put(path, bytes);
    const double megabytes = double(bytes.size()) / (1 << 20);
    std::printf("%s: %.1f MB\n", title, megabytes);
    const Measure bareRead = measure([&] { (void)readBare(path); });
    const Measure bareWrite = measure([&] { writeBare(path, bytes); });
    printBare("bare read", bareRead, megabytes);
    printBare("bare write", bareWrite, megabytes);
    printRow("load", measure([&] { const IniFile file(path); }), bareRead, megabytes);
    const IniFile file(path);
    printRow("save", measure([&] { file.save(); }), bareWrite, megabytes);
}

} // namespace

int main(int argc, char** argv)
{
    // Large blocks always come from the system and go back to it when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::string only = argc > 1 ? argv[1] : "";
    std::string folder;
    if (argc > 2) {
        folder = argv[2];
        std::filesystem::create_directories(folder);
    } else {
        std::string pattern = "/tmp/kirabo-bench-XXXXXX";
        folder = mkdtemp(pattern.data());
    }

    if (only != "hostile") {
        const std::string path = folder + "/journal.ini";
        RunJournal(path).record(RunHeader{}, names("a%06zu.jpg", 100000), names("IMG_%06zu.jpg", 100000), {}, {});
        journalCase("journal, 100 000 rows", path, 100000);
    }
    if (only != "hostile") {
        const std::string notes = lines(20000 * 10, [](std::size_t) { return std::string("; comment\n"); });
        const std::string path = folder + "/commented.ini";
        put(path, "[ItemCount]\nCount=0\n" + notes + "[OldName]\nName0=a.jpg\n" + notes + "[NewName]\nName0=b.jpg\n" +
                      notes);
        journalCase("journal, 20 000 comment lines after each section", path, 20000);
    }

    if (only == "journal") {
        std::filesystem::remove_all(folder);
        return 0;
    }
    constexpr std::size_t size = 10u << 20;
    const std::string path = folder + "/hostile.ini";
    hostileCase("10 MB of empty section headers", path, lines(size, [](std::size_t) { return std::string("[]\n"); }));
    hostileCase("10 MB of blank lines", path, std::string(size, '\n'));
    hostileCase("10 MB of comment lines", path, lines(size, [](std::size_t) { return std::string("; a note\n"); }));
    hostileCase("10 MB of keys ending CR CR LF", path, "[S]\r\n" + lines(size, [](std::size_t i) {
                    return "k" + std::to_string(i) + "=v\r\r\n";
                }));
    hostileCase("10 MB of short distinct keys", path, "[S]\n" + lines(size, [](std::size_t i) {
                    return std::to_string(i) + "=\n";
                }));
    hostileCase("10 MB on one line", path, "[S]\nk=" + std::string(size, 'x') + "\n");

    std::filesystem::remove_all(folder);
    return 0;
}
