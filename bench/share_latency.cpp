// The run and its undo on a share over a slow line, beside a plain loop of
// rename calls, with the requests each costs on the server. Meant to be
// started by bench/share_latency.sh, which mounts an sshfs share through a
// delaying proxy and names it in KIRABO_MOUNTED_FOLDER, and the server's
// request log in KIRABO_SFTP_LOG:
//
//   bench/share_latency.sh [files [delay-ms [rounds [pause-s]]]]
//
// With a pause, the window waits that many seconds after the listing before
// OK, and after the run before Ctrl+Z, as a user looking at the list does
// (sshfs forgets what a directory read told it after 20 s); the pauses are
// not counted in the figures.
// Figures (the median of the rounds' times, and of each round's time over
// the plain loop of its own round, with the lowest and highest of those;
// the requests are those of the first round):
//   look-up of a missing name - one stat through the mount: a round trip
//   plain loop, forward/back  - rename(2) of each file in name order, the
//                               names known beforehand, nothing listed
//   run                       - the window's listing of the folder, the run
//                               from OK, and the re-listing that ends it
//   undo                      - the undo of that run in the same window,
//                               with the re-listing that ends it
// Each figure prints its time beside the plain loop's and the SFTP requests
// the server answered during it, per file, by kind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Engine.h"
#include "LongWork.h"
#include "MemoryForm.h"
#include "SftpRequestLog.h"

using namespace kirabo;
using namespace kirabo::bench;

namespace {

using kirabo::test::RequestLog;
using Requests = RequestLog::Counts;

using kirabo::test::total;

void add(Requests& into, const Requests& from)
{
    for (const auto& [name, count] : from)
        into[name] += count;
}

// Does the work where it is asked, like the window's worker, and keeps the
// time and the requests of each piece: the listing, the renaming and the
// re-listing.
class SegmentRunner final : public WorkRunner {
public:
    explicit SegmentRunner(RequestLog& log) : log_(log) {}

    struct Segment {
        WorkKind kind;
        double ms;
        Requests requests;
    };

    bool run(WorkKind kind, std::function<void(const WorkControl&)> work) override
    {
        between_.push_back(log_.take());
        const Clock::time_point start = Clock::now();
        work(WorkControl{});
        segments.push_back({kind, millisecondsSince(start), log_.take()});
        return true;
    }

    // Starts a new command; what is logged before it is not counted.
    void begin()
    {
        segments.clear();
        between_.clear();
        log_.skip();
    }
    // The requests outside the pieces of work (the journal's checks, the
    // plan) until now.
    Requests outside()
    {
        between_.push_back(log_.take());
        Requests all;
        for (const Requests& r : between_)
            add(all, r);
        return all;
    }

    std::vector<Segment> segments;

private:
    RequestLog& log_;
    std::vector<Requests> between_;
};

const char* kindName(WorkKind kind, bool first)
{
    switch (kind) {
    case WorkKind::Listing:
        return first ? "listing" : "re-listing";
    case WorkKind::Renaming:
        return "renaming";
    case WorkKind::Restoring:
        return "restoring";
    }
    return "?";
}

std::string oldName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
    return name;
}

std::string newName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "NEW%02d.jpg", i);
    return name;
}

// The plain loop: rename(2) of each file, as a small C program would do it.
double plainLoop(const std::string& folder, int count, bool back)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t failures = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string from = back ? newName(i) : oldName(i), to = back ? oldName(i) : newName(i);
        failures += renameat(fd, from.c_str(), fd, to.c_str()) != 0;
    }
    const double ms = millisecondsSince(start);
    close(fd);
    if (failures)
        std::printf("  (plain loop: %zu renames failed)\n", failures);
    return ms;
}

// The median time of a stat of a name that is not there: what one round
// trip costs through the mount.
double missingLookUp(const std::string& folder)
{
    std::vector<double> ms;
    struct stat st;
    for (int i = 0; i < 21; ++i) {
        const std::string path = folder + "missing-" + std::to_string(i);
        const Clock::time_point start = Clock::now();
        stat(path.c_str(), &st);
        ms.push_back(millisecondsSince(start));
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figure {
    explicit Figure(std::string name) : what(std::move(name)) {}

    std::string what;
    std::vector<double> ms;
    std::vector<double> ratios;  // each round's time over its own plain loop's
    Requests requests;

    void take(double roundMs, double roundBaseline, const Requests& roundRequests)
    {
        if (ms.empty())
            requests = roundRequests;
        ms.push_back(roundMs);
        ratios.push_back(roundMs / roundBaseline);
    }
    void print(const char* indent, int width) const
    {
        std::printf("%s%-*s %9.1f %9.3f", indent, width, what.c_str(), median(ms), median(ratios));
        if (ratios.size() > 1)
            std::printf("   %.3f-%.3f", *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
        std::printf("\n");
    }
};

void printRequests(const Requests& r, int files)
{
    std::printf("      %6.2f requests per file:", static_cast<double>(total(r)) / files);
    for (const auto& [name, count] : r)
        std::printf(" %s %.2f", name.c_str(), static_cast<double>(count) / files);
    std::printf("\n");
}

// The files as photos are: each of its own size (the i-th holds i + 1
// bytes), so that size and time tell them apart as they would a folder of
// real shots.
void makePhotos(const std::string& folder, int count)
{
    std::filesystem::create_directories(folder);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        const std::string contents(static_cast<std::size_t>(i) + 1, 'p');
        const int fd = open((folder + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0 || write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())
            || close(fd) != 0) {
            std::perror(name);
            std::exit(1);
        }
    }
    sync();
}

} // namespace

int main(int argc, char** argv)
{
    const char* mounted = std::getenv("KIRABO_MOUNTED_FOLDER");
    const char* logPath = std::getenv("KIRABO_SFTP_LOG");
    if (mounted == nullptr || *mounted == '\0' || logPath == nullptr || *logPath == '\0') {
        std::fprintf(stderr, "KIRABO_MOUNTED_FOLDER or KIRABO_SFTP_LOG is not set; run bench/share_latency.sh\n");
        return 2;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int pauseSeconds = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    const BenchHome home = makeBenchHome("kirabo-bench-share");
    const std::string folder = std::string(mounted) + "/bench-files/";
    RequestLog log(logPath);

    std::printf("%d files on a share, %s ms each way; median of %d round%s; %d s between listing, OK and undo\n",
                count, std::getenv("KIRABO_SHARE_DELAY_MS") ? std::getenv("KIRABO_SHARE_DELAY_MS") : "?", rounds,
                rounds == 1 ? "" : "s", pauseSeconds);
    // Made on the server's side where it is known: the line would only make
    // the set-up slow.
    const char* exported = std::getenv("KIRABO_SHARE_EXPORT");
    makePhotos(exported && *exported ? std::string(exported) + "/bench-files/" : folder, count);
    storeFolder(folder);
    std::printf("look-up of a missing name: %.2f ms (median of 21)\n", missingLookUp(folder));

    Figure forward("plain rename loop, forward"), back("plain rename loop, back");
    Figure run("run (listing, renaming, re-listing)"), undo("undo (restoring, re-listing)");
    std::vector<std::pair<std::string, Figure>> pieces; // of the first round's run and undo
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        log.skip();
        const double forwardMs = plainLoop(folder, count, false);
        const Requests forwardRequests = log.take();
        forward.take(forwardMs, forwardMs, forwardRequests);
        const double backMs = plainLoop(folder, count, true);
        const Requests backRequests = log.take();
        back.take(backMs, backMs, backRequests);

        // A fresh window on the folder, as the user opens it, then OK, then
        // Ctrl+Z.
        test::MemoryForm form;
        SegmentRunner runner(log);
        double runPerFile = 0, undoPerFile = 0;
        Engine engine(form, home.journal);
        engine.setWorkRunner(runner);
        for (const bool isUndo : {false, true}) {
            runner.begin();
            double ms = 0;
            if (!isUndo) {
                const Clock::time_point start = Clock::now();
                engine.ReadRegDir();
                ms += millisecondsSince(start);
            }
            if (pauseSeconds > 0)
                sleep(static_cast<unsigned>(pauseSeconds));
            const Clock::time_point start = Clock::now();
            if (isUndo)
                engine.Undo1Click();
            else
                engine.Button1Click();
            ms += millisecondsSince(start);
            Requests all = runner.outside();
            for (const auto& s : runner.segments)
                add(all, s.requests);
            (isUndo ? undo : run).take(ms, isUndo ? backMs : forwardMs, all);
            (isUndo ? undoPerFile : runPerFile) = static_cast<double>(total(all)) / count;
            const bool allMoved = form.before.size() == static_cast<std::size_t>(count)
                                  && form.statusNote == StatusNote{}
                                  && (isUndo ? form.before.front() == oldName(0) : form.before.front() == newName(0));
            complete = complete && allMoved;
            if (round == 0) {
                bool firstListing = !isUndo;
                for (const auto& s : runner.segments) {
                    Figure piece(std::string(isUndo ? "undo: " : "run: ") + kindName(s.kind, firstListing));
                    piece.take(s.ms, isUndo ? backMs : forwardMs, s.requests);
                    pieces.emplace_back(piece.what, piece);
                    firstListing = firstListing && s.kind != WorkKind::Listing;
                }
                Figure rest(std::string(isUndo ? "undo" : "run") + ": outside the work (journal, plan)");
                double inWork = 0;
                for (const auto& s : runner.segments)
                    inWork += s.ms;
                rest.take(ms - inWork, isUndo ? backMs : forwardMs, runner.outside());
                pieces.emplace_back(rest.what, rest);
            }
        }
        // The plain loop's look-ups of the names it moves may be answered
        // from what the undo before left in the kernel's cache: fewer
        // requests, shown here round by round.
        const auto perFile = [&](const Requests& r) { return static_cast<double>(total(r)) / count; };
        std::printf("round %d, ms (requests per file): plain loop forward %.0f (%.2f), back %.0f (%.2f); "
                    "run %.0f (%.2f), undo %.0f (%.2f)\n",
                    round + 1, forward.ms.back(), perFile(forwardRequests), back.ms.back(), perFile(backRequests),
                    run.ms.back(), runPerFile, undo.ms.back(), undoPerFile);
        std::fflush(stdout);
    }

    std::printf("%-44s %9s %9s%s\n", "", "ms", "x loop", rounds > 1 ? "   rounds' x loop" : "");
    for (const Figure* f : {&forward, &back, &run, &undo}) {
        f->print("", 44);
        printRequests(f->requests, count);
    }
    std::printf("the pieces of the first round's run and undo:\n");
    for (const auto& [what, f] : pieces) {
        f.print("  ", 42);
        printRequests(f.requests, count);
    }
    if (!complete)
        std::printf("warning: a run or an undo did not rename every file\n");

    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(home.root);
    return 0;
}
