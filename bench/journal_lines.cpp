// Reading a journal whose lines are very long: the start-up check's reader
// and the undo's reader on a journal that is one line of 32 to 256 MiB (a
// comment, before a run's head), beside the same size in lines of ordinary
// length, measured in the same run. Both must grow with the size alone.
//
//   bench_journal_lines [rounds]      (default 3 rounds, best of them)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Journal.h"

using namespace kirabo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* head =
    "[Run]\nId=r\nState=Finished\n[ItemCount]\nCount=0\n[NewName]\nName0=a\n[OldName]\nName0=b\n";

// A journal of `size` bytes before its head: one line, or lines of 80 bytes.
void writeJournal(const std::string& path, std::size_t size, bool oneLine)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::string line = oneLine ? std::string(1 << 20, 'x') : "; " + std::string(77, 'x') + "\n";
    if (oneLine)
        line.front() = ';';
    for (std::size_t written = 0; written < size; written += line.size()) {
        std::fwrite(line.data(), 1, line.size(), out);
        if (oneLine)
            line.front() = 'x';
    }
    std::fputs(oneLine ? "\n" : "", out);
    std::fputs(head, out);
    std::fclose(out);
}

template <typename Read>
double bestSeconds(int rounds, Read&& read)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        read();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char pattern[] = "/tmp/kirabo-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string path = std::string(pattern) + "/journal.ini";
    std::printf("%10s  %26s  %26s\n", "size", "head: short lines / one", "whole: short lines / one");
    for (const std::size_t mib : {32u, 64u, 128u, 256u - 1}) {
        double seconds[2][2];
        for (const bool oneLine : {false, true}) {
            writeJournal(path, mib << 20, oneLine);
            seconds[oneLine][0] = bestSeconds(rounds, [&] {
                const std::optional<JournalHead> read = readJournalHead(path, "");
                if (!read || read->state != RunState::Finished)
                    std::exit(1);
            });
            seconds[oneLine][1] = bestSeconds(rounds, [&] {
                if (readJournal(path).oldNames.size() != 1)
                    std::exit(1);
            });
        }
        std::printf("%6zu MiB  %11.2f s / %8.2f s  %11.2f s / %8.2f s\n", mib, seconds[0][0], seconds[1][0],
                    seconds[0][1], seconds[1][1]);
    }
    std::filesystem::remove_all(pattern);
    return 0;
}
