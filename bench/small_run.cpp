// A run of 1 000 files made right after the journal of a 1 000 000-file run
// was left behind, beside the same run made with no journal at all: each run
// writes its journal afresh, so what an earlier run recorded must cost
// nothing.
//
//   bench_small_run [rounds]      (default 5 rounds, best of them)

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Engine.h"
#include "UserFolders.h"

using namespace kirabo;
using namespace kirabo::bench;

namespace {

// The journal a run over `rows` files leaves behind, as the engine writes
// its rows; the measured run works in another folder.
void writeLargeJournal(const std::string& path, int rows)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(out, "[ItemCount]\nCount=%d\n[NewName]\n", rows - 1);
    for (int i = 0; i < rows; ++i)
        std::fprintf(out, "Name%d=NEW%07d.jpg\n", i, i);
    std::fprintf(out, "[OldName]\n");
    for (int i = 0; i < rows; ++i)
        std::fprintf(out, "Name%d=IMG_%07d.jpg\n", i, i);
    std::fprintf(out, "[Identity]\n");
    for (int i = 0; i < rows; ++i)
        std::fprintf(out, "Name%d=%d:123456:1700000000.123456789\n", i, 4000000 + i);
    // On disk, as the program leaves its journal.
    if (std::fflush(out) != 0 || fsync(fileno(out)) != 0)
        std::perror(path.c_str());
    std::fclose(out);
}

// Best of `rounds` runs of 1 000 files, each after `prepare` set the journal up.
template <typename Prepare>
double smallRunAfter(const std::string& folder, const std::string& journal, int rounds, Prepare prepare)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        std::filesystem::remove_all(folder);
        makeFiles(folder, 1000);
        storeFolder(folder);
        prepare(journal);
        BenchForm form;
        Engine engine(form, journal);
        engine.ReadRegDir();
        const Clock::time_point start = Clock::now();
        engine.Button1Click();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!form.noteEmpty() || form.before.empty() || form.before.front() != "NEW00.jpg")
            std::printf("warning: the run did not rename every file (%s)\n", form.noteSaid().c_str());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const BenchHome home = makeBenchHome("kirabo-bench-small");
    const std::string& root = home.root;
    const std::string& journal = home.journal;
    const std::string folder = root + "/files/";

    const double afterNone = smallRunAfter(folder, journal, rounds, [](const std::string& path) {
        std::filesystem::remove(path);
    });
    const double afterLarge = smallRunAfter(folder, journal, rounds, [](const std::string& path) {
        writeLargeJournal(path, 1000000);
    });
    std::printf("best of %d rounds                              ms    x no journal\n", rounds);
    std::printf("run of 1000 files, no journal before       %8.1f\n", afterNone);
    std::printf("run of 1000 files, after a 1000000-file run %7.1f   %5.3f\n", afterLarge, afterLarge / afterNone);
    std::filesystem::remove_all(root);
    return 0;
}
