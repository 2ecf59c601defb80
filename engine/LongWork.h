#pragma once
// Long work of the engine, as the window hands it to a worker: listing a
// folder with its plan, the renames of a run, the renames of an undo. The
// work reports how far it has got and looks at a stop flag between renames;
// it never touches the window. Where the work runs is the window's choice;
// the engine only shares one step (reading dates, looking at files) with a
// second thread for that step's length, and reports from the calling one.

#include <atomic>
#include <cstddef>
#include <functional>

namespace kirabo {

enum class WorkKind { Listing, Renaming, Restoring };

// What the work is given to report progress and to notice a stop. Both are
// used from the thread doing the work.
struct WorkControl {
    // `total` is 0 while it is not known (a listing).
    std::function<void(std::size_t done, std::size_t total, WorkKind what)> progress;
    const std::atomic<bool>* stop = nullptr;
    // A listing's dates are no longer wanted (Esc): it goes on in name order.
    const std::atomic<bool>* stopDates = nullptr;

    void report(std::size_t done, std::size_t total, WorkKind what) const
    {
        if (progress)
            progress(done, total, what);
    }
    bool stopRequested() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

class WorkRunner {
public:
    virtual ~WorkRunner() = default;

    // Runs `work` and returns true once it has ended, or throws what it threw.
    // False means it was not done for the window: refused (the window is
    // closing) or, for a listing only, abandoned while it ran (another folder
    // was chosen). An abandoned listing may still be running, so a listing's
    // work owns everything it touches; a run or an undo is always waited for.
    virtual bool run(WorkKind kind, std::function<void(const WorkControl&)> work) = 0;
};

// Does the work at once on the calling thread, without progress.
class WorkInPlace final : public WorkRunner {
public:
    bool run(WorkKind, std::function<void(const WorkControl&)> work) override
    {
        work(WorkControl{});
        return true;
    }
};

}  // namespace kirabo
