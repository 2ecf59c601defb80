// The rename run and its undo on a mounted file system, beside a bare loop of
// plain rename calls doing the same renames in the same folder. Meant for
// file systems that refuse the safer calls, such as exFAT through FUSE,
// where the run falls back to a checked rename (one look-up more per file):
//
//   tests/mount/mounted.sh exfat-fuse build/bench/bench_rename_mounted [files [rounds [kind]]]
//
// The files are empty, or of 20 KiB each with the kind "photos" (content of
// their own from the first byte) or "alike" (the same first and last 8 KiB
// and one modification time, as scans with white margins: each is then
// also read whole by the run and the undo).
//
// mounted.sh mounts a fresh image and names it in KIRABO_MOUNTED_FOLDER;
// a folder given as KIRABO_MOUNTED_FOLDER by hand works as well.
// Default 10000 files, 3 rounds; the best round counts.

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Engine.h"
#include "FormState.h"
#include "RenameNoReplace.h"
#include "SettingsStore.h"
#include "UserFolders.h"

using namespace kirabo;
using namespace kirabo::bench;

namespace {

// Just enough window for the engine, and a clock: the engine's own wait
// cursor goes up first, the re-listing's second, so the second one marks
// where the renaming ended.
class TimedForm final : public BenchForm {
public:
    void beginWait() override
    {
        if (++depth == 2 && !relisting)
            relisting = Clock::now();
    }
    void endWait() override { --depth; }

    int depth = 0;
    std::optional<Clock::time_point> relisting;
};

// Plain renames, which could replace a file: the least a file system that
// refuses both safer calls can be asked to do.
double bareLoop(const std::string& folder, const std::vector<std::string>& from,
                const std::vector<std::string>& to)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const Clock::time_point start = Clock::now();
    std::size_t failures = 0;
    for (std::size_t i = 0; i < from.size(); ++i)
        failures += renameat(fd, from[i].c_str(), fd, to[i].c_str()) != 0;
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
Timing timeEngine(TimedForm& form, Action action)
{
    form.relisting.reset();
    const Clock::time_point start = Clock::now();
    action();
    const Clock::time_point end = Clock::now();
    return {millisecondsSince(start, end), millisecondsSince(start, form.relisting.value_or(end))};
}

// Files of 20 KiB, each with content of its own: in the middle only, and
// all of one time, where `alike`.
void makeSizedFiles(const std::string& folder, int count, bool alike)
{
    std::filesystem::create_directories(folder);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        std::string own;
        while (own.size() < 4 * 1024)
            own += "photo " + std::to_string(i) + " ";
        own.resize(4 * 1024);
        const std::string bytes = alike ? std::string(8 * 1024, '\xff') + own + std::string(8 * 1024, '\xff')
                                        : own + std::string(16 * 1024, '\x20');
        const std::string path = folder + name;
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || close(fd) != 0) {
            std::perror(name);
            std::exit(1);
        }
        if (alike) {
            const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    }
    sync();
}

const char* methodName(RenameMethod method)
{
    switch (method) {
    case RenameMethod::NoReplaceFlag: return "rename with no-replace flag";
    case RenameMethod::LinkThenUnlink: return "link + unlink";
    case RenameMethod::CheckedRename: return "checked rename";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    const char* mounted = std::getenv("KIRABO_MOUNTED_FOLDER");
    if (mounted == nullptr || *mounted == '\0') {
        std::fprintf(stderr, "KIRABO_MOUNTED_FOLDER names no folder; run through tests/mount/mounted.sh\n");
        return 2;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string kind = argc > 3 ? argv[3] : "empty";
    const BenchHome home = makeBenchHome("kirabo-bench-mounted");
    const std::string& root = home.root;
    const std::string& journal = home.journal;
    const std::string folder = std::string(mounted) + "/bench-files/";

    std::printf("%d %s files in %s, best of %d rounds\n", count, kind.c_str(), folder.c_str(), rounds);
    if (kind == "photos" || kind == "alike")
        makeSizedFiles(folder, count, kind == "alike");
    else
        makeFiles(folder, count);
    storeFolder(folder);

    TimedForm form;
    Engine engine(form, journal);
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
        const Timing r = timeEngine(form, [&] { engine.Button1Click(); });
        complete = complete && form.noteEmpty() && form.before == newNames;
        sync();
        const Timing u = timeEngine(form, [&] { engine.Undo1Click(); });
        complete = complete && form.noteEmpty() && form.before == oldNames;
        sync();
        run = {std::min(run.whole, r.whole), std::min(run.withoutRelisting, r.withoutRelisting)};
        undo = {std::min(undo.whole, u.whole), std::min(undo.withoutRelisting, u.withoutRelisting)};
    }

    {
        const FolderHandle handle(folder);
        const FolderRules rules = folderRules(handle.fd());
        std::printf("step used: %s; folder %s case\n", methodName(rules.method),
                    rules.ignoresCase ? "ignores" : "respects");
    }
    std::printf("                                ms     x bare loop\n");
    std::printf("bare rename loop, forward     %8.1f\n", bareForward);
    std::printf("bare rename loop, back        %8.1f\n", bareBack);
    std::printf("run, without re-listing       %8.1f   %5.3f\n", run.withoutRelisting,
                run.withoutRelisting / bareForward);
    std::printf("run, whole                    %8.1f   %5.3f\n", run.whole, run.whole / bareForward);
    std::printf("undo, without re-listing      %8.1f   %5.3f\n", undo.withoutRelisting,
                undo.withoutRelisting / bareBack);
    std::printf("undo, whole                   %8.1f   %5.3f\n", undo.whole, undo.whole / bareBack);
    if (!complete)
        std::printf("warning: a run or an undo did not rename every file (%s)\n", form.noteSaid().c_str());

    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(root);
    return 0;
}
