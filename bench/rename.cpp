// The rename run and its undo over a large folder, beside a bare loop of
// renameat2 calls doing the same renames in the same folder.
//
//   bench_rename [files [rounds]]      (default 100000 files, 3 rounds)
//
// The run and the undo are timed whole and without the re-listing of the
// folder they end with; the ratios compare them with the bare loop.
// Then a run of 1 000 files, made after the journal of a 1 000 000-file run
// was left behind, beside the same run made with no journal at all.

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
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

// Processor time of the whole process in milliseconds: less disturbed than
// the wall clock when other programs load the machine, but blind to waiting
// for the disk.
double processorMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Just enough window for the engine, and a clock: the engine's own wait
// cursor goes up first, the re-listing's second, so the second one marks
// where the renaming ended.
class BenchForm : public FormState {
public:
    void setPathLabel(const std::string&, const std::string&) override {}
    bool sortByName() const override { return true; }
    const std::vector<std::string>& beforeRows() const override { return before; }
    void setBeforeRows(std::vector<std::string> rows) override { before = std::move(rows); }
    const std::vector<std::string>& afterRows() const override { return after; }
    void setAfterRows(std::vector<std::string> rows, std::vector<std::size_t>) override { after = std::move(rows); }
    std::string prefixText() const override { return "NEW"; }
    std::string startText() const override { return "0"; }
    void setStartText(const std::string&) override {}
    std::string extensionText() const override { return ""; }
    void setExtensionText(const std::string&) override {}
    ExtensionMode extensionMode() const override { return ExtensionMode::Keep; }
    DigitMode digitMode() const override { return DigitMode::TwoDigits; }
    void setStartEnabled(bool) override {}
    void setStatusCount(const std::string&) override {}
    void setStatusNote(const std::string& text) override { note = text; }
    std::vector<std::string> history() const override { return {}; }
    void setHistory(std::vector<std::string>) override {}
    bool confirm(const std::string&) override { return true; }
    bool undoEnabled() const override { return undo; }
    void setUndoEnabled(bool enabled) override { undo = enabled; }
    void focusExitButton() override {}
    void beginWait() override
    {
        if (++depth == 2 && !relisting) {
            relisting = Clock::now();
            relistingProcessor = processorMilliseconds();
        }
    }
    void endWait() override { --depth; }

    std::vector<std::string> before, after;
    std::string note;
    bool undo = false;
    int depth = 0;
    std::optional<Clock::time_point> relisting;
    double relistingProcessor = 0;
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

struct Timing {
    double whole = 1e300;
    double withoutRelisting = 1e300;
    double processor = 1e300;  // without the re-listing
    void keepBest(const Timing& other)
    {
        whole = std::min(whole, other.whole);
        withoutRelisting = std::min(withoutRelisting, other.withoutRelisting);
        processor = std::min(processor, other.processor);
    }
};

Timing bareLoop(const std::string& folder, const std::vector<std::string>& from,
                const std::vector<std::string>& to)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const Clock::time_point start = Clock::now();
    const double processorStart = processorMilliseconds();
    std::size_t failures = 0;
    for (std::size_t i = 0; i < from.size(); ++i)
        failures += renameat2(fd, from[i].c_str(), fd, to[i].c_str(), RENAME_NOREPLACE) != 0;
    const double ms = millisecondsSince(start);
    const double processor = processorMilliseconds() - processorStart;
    close(fd);
    if (failures)
        std::printf("  (bare loop: %zu renames failed)\n", failures);
    return {ms, ms, processor};
}

template <typename Action>
Timing timeEngine(BenchForm& form, Action action)
{
    form.relisting.reset();
    const Clock::time_point start = Clock::now();
    const double processorStart = processorMilliseconds();
    action();
    const Clock::time_point end = Clock::now();
    const double processorEnd = form.relisting ? form.relistingProcessor : processorMilliseconds();
    return {millisecondsSince(start, end), millisecondsSince(start, form.relisting.value_or(end)),
            processorEnd - processorStart};
}

// The journal a run over `rows` files leaves behind, written as the engine
// writes its rows; the run afterwards works in another folder.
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
        best = std::min(best, millisecondsSince(start));
    }
    return best;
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
    Engine engine(form, journal);
    engine.ReadRegDir();
    const std::vector<std::string> oldNames = form.before, newNames = form.after;

    Timing bareForward, bareBack, run, undo;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        bareForward.keepBest(bareLoop(folder, oldNames, newNames));
        sync();
        bareBack.keepBest(bareLoop(folder, newNames, oldNames));
        sync();

        engine.ReadRegDir();
        const Timing r = timeEngine(form, [&] { engine.Button1Click(); });
        complete = complete && form.note.empty() && form.before == newNames;
        sync();
        const Timing u = timeEngine(form, [&] { engine.Undo1Click(); });
        complete = complete && form.note.empty() && form.before == oldNames;
        sync();
        run.keepBest(r);
        undo.keepBest(u);
    }

    std::printf("                                ms     x bare loop   processor ms  x bare loop\n");
    std::printf("bare renameat2 loop, forward  %8.1f                %8.1f\n", bareForward.whole, bareForward.processor);
    std::printf("bare renameat2 loop, back     %8.1f                %8.1f\n", bareBack.whole, bareBack.processor);
    std::printf("run, without re-listing       %8.1f   %5.3f        %8.1f     %5.3f\n", run.withoutRelisting,
                run.withoutRelisting / bareForward.whole, run.processor, run.processor / bareForward.processor);
    std::printf("run, whole                    %8.1f   %5.3f\n", run.whole, run.whole / bareForward.whole);
    std::printf("undo, without re-listing      %8.1f   %5.3f        %8.1f     %5.3f\n", undo.withoutRelisting,
                undo.withoutRelisting / bareBack.whole, undo.processor, undo.processor / bareBack.processor);
    std::printf("undo, whole                   %8.1f   %5.3f\n", undo.whole, undo.whole / bareBack.whole);
    if (!complete)
        std::printf("warning: a run or an undo did not rename every file (%s)\n", form.note.c_str());

    const std::string small = root + "/small/";
    const double afterNone = smallRunAfter(small, journal, rounds, [](const std::string& path) {
        std::filesystem::remove(path);
    });
    const double afterLarge = smallRunAfter(small, journal, rounds, [](const std::string& path) {
        writeLargeJournal(path, 1000000);
    });
    std::printf("run of 1000 files, no journal before       %8.1f\n", afterNone);
    std::printf("run of 1000 files, after a 1000000-file run %7.1f   %5.3f\n", afterLarge, afterLarge / afterNone);

    std::filesystem::remove_all(root);
    return 0;
}
