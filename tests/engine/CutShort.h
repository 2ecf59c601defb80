#pragma once
// Work cut short as a crash, the user's kill or Esc cuts it, and the window
// started again afterwards.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "Engine.h"
#include "LongWork.h"
#include "MemoryForm.h"
#include "RenameFixture.h"

namespace kirabo::test {

using Clock = std::chrono::steady_clock;

// Runs `work` in a child process and kills it `killAfter` after it is ready
// to start (never, when not given; `killsItself` when it is to die on its
// own). Returns how long it ran.
inline Clock::duration runChild(const std::function<void(const std::function<void()>& ready)>& work,
                                std::optional<Clock::duration> killAfter, bool killsItself = false)
{
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        int status = 0;
        try {
            work([&] {
                const char byte = 'r';
                if (write(ends[1], &byte, 1) != 1)
                    _exit(2);
            });
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    close(ends[1]);
    char byte;
    const bool started = read(ends[0], &byte, 1) == 1;
    close(ends[0]);
    const Clock::time_point start = Clock::now();
    if (started && killAfter) {
        std::this_thread::sleep_for(*killAfter);
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (killsItself) {
        EXPECT_TRUE(WIFSIGNALED(status)) << "the work ended before it was killed";
    } else if (!killAfter) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return Clock::now() - start;
}

// The window as it starts: lists the stored folder and runs the start-up check.
struct Restarted {
    explicit Restarted(const RenameFolder& folder) : engine(form, folder.journal)
    {
        engine.ReadRegDir();
        engine.startupUndoCheck("");
    }
    MemoryForm form;
    Engine engine;
};

// Does the work in place and asks it to stop once it has reported `steps`
// steps, as Esc does.
class StopAfter final : public WorkRunner {
public:
    explicit StopAfter(int steps) : steps_(steps) {}
    bool run(WorkKind, std::function<void(const WorkControl&)> work) override
    {
        std::atomic<bool> stop{false};
        int reports = 0;
        WorkControl control;
        control.stop = &stop;
        control.progress = [&](std::size_t, std::size_t, WorkKind) {
            if (++reports > steps_)
                stop = true;
        };
        work(control);
        return true;
    }

private:
    int steps_;
};

// Does the work in place and kills its own process once it has reported
// `steps` steps: a kill between two renames.
class KillAfter final : public WorkRunner {
public:
    explicit KillAfter(int steps) : steps_(steps) {}
    bool run(WorkKind, std::function<void(const WorkControl&)> work) override
    {
        int reports = 0;
        WorkControl control;
        control.progress = [&](std::size_t, std::size_t, WorkKind) {
            if (++reports > steps_)
                raise(SIGKILL);
        };
        work(control);
        return true;
    }

private:
    int steps_;
};

} // namespace kirabo::test
