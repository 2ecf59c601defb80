// Starting the date-reading helper, handing it file names and taking its
// answers, and ending it.

#include "DateReaderProcess.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include "DateReaderProtocol.h"
#include "DateTaken.h"

extern char** environ;

namespace kirabo {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

// Names sent at once: one round trip for each so many files.
constexpr std::size_t namesPerRequest = 32;
// How often a wait for an answer looks at the stop flag.
constexpr int stopLookMilliseconds = 20;

// What tests set, made on first use: a test program sets it while its
// own statics are made.
struct Settings {
    std::mutex mutex;
    std::string program;      // under `mutex`
    DateReaderLimits limits;  // under `mutex`
};

Settings& settings()
{
    static Settings shared;
    return shared;
}

// The helper installed with the program: beside it (as built), else in
// the libexec folder beside its bin folder.
std::string installedProgram()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string self(path, std::size_t(length));
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    for (const std::string& candidate :
         {folder + "kirabo-date-reader", folder + "../libexec/kirabo/kirabo-date-reader"})
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

std::string helperProgram()
{
    {
        const std::lock_guard<std::mutex> lock(settings().mutex);
        if (!settings().program.empty())
            return settings().program;
    }
    static const std::string installed = installedProgram();
    return installed;
}

DateReaderLimits helperLimits()
{
    const std::lock_guard<std::mutex> lock(settings().mutex);
    DateReaderLimits limits = settings().limits;
    // The sanitizer reserves terabytes of address space for its shadow:
    // there the helper's memory goes unlimited.
    if (addressSanitizer)
        limits.memoryBytes = 0;
    return limits;
}

bool sendAll(int socket, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A helper that has gone away is no signal to the program.
        const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

struct Answer {
    std::optional<DateTaken> date;  // none: the helper crashed, hung or went wrong
    bool stopped = false;
};

// The next answer, from `received` (what came with an answer before it,
// kept) or the socket.
Answer receive(int socket, std::string& received, unsigned wallSeconds, const std::function<bool()>& stopped)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(wallSeconds);
    while (received.size() < dateReader::answerBytes) {
        if (stopped && stopped())
            return {std::nullopt, true};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {};
        pollfd ready{socket, POLLIN, 0};
        const int polled = poll(&ready, 1, int(std::min<long long>(left, stopLookMilliseconds)));
        if (polled < 0 && errno != EINTR)
            return {};
        if (polled <= 0)
            continue;
        char bytes[4096];
        const ssize_t n = recv(socket, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        received.append(bytes, std::size_t(n));
    }
    unsigned char answer[dateReader::answerBytes];
    std::memcpy(answer, received.data(), sizeof answer);
    received.erase(0, sizeof answer);
    return {dateReader::decode(answer), false};
}

}  // namespace

void setDateReaderProgram(std::string path)
{
    const std::lock_guard<std::mutex> lock(settings().mutex);
    settings().program = std::move(path);
}

void setDateReaderLimits(const DateReaderLimits& limits)
{
    const std::lock_guard<std::mutex> lock(settings().mutex);
    settings().limits = limits;
}

DateReaderProcess::DateReaderProcess(int folderFd) : folderFd_(folderFd) {}

DateReaderProcess::~DateReaderProcess() { end(); }

bool DateReaderProcess::start()
{
    const std::string program = helperProgram();
    if (program.empty())
        return false;
    const DateReaderLimits limits = helperLimits();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // Moved above the descriptors the helper is given theirs at.
    const int helperEnd = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    const int folder = fcntl(folderFd_, F_DUPFD_CLOEXEC, 10);
    close(pair[1]);

    const std::string parent = std::to_string(getpid());
    const std::string memory = std::to_string(limits.memoryBytes);
    const std::string cpu = std::to_string(std::max(1u, limits.cpuSecondsPerFile));
    const char* const arguments[] = {program.c_str(), "--serve", parent.c_str(), memory.c_str(), cpu.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, helperEnd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, helperEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, folder, dateReader::folderDescriptor);
    // Every signal as a new program has it, whatever this thread blocks.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = helperEnd < 0 || folder < 0 ? EBADF
                                                  : posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                                                const_cast<char* const*>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (helperEnd >= 0)
        close(helperEnd);
    if (folder >= 0)
        close(folder);
    if (error != 0) {
        close(pair[0]);
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    ++starts_;
    return true;
}

void DateReaderProcess::end()
{
    if (socket_ >= 0) {
        close(socket_);
        socket_ = -1;
    }
    received_.clear();
    if (pid_ > 0) {
        // Whatever it is doing, it is not worth waiting for.
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

bool DateReaderProcess::readDates(const std::vector<std::string>& names, std::size_t first, std::size_t last,
                                  std::vector<DateTaken>& dates, const std::function<void()>& read,
                                  const std::function<bool()>& stopped)
{
    const unsigned wallSeconds = std::max(1u, helperLimits().wallSecondsPerFile);
    const auto done = [&](std::size_t i, const DateTaken& date) {
        dates[i] = date;
        if (read)
            read();
    };
    std::size_t next = first;
    // Up to here, files go one to a request: the batch a helper died in,
    // sent again to learn which of its files it died on.
    std::size_t oneByOneUntil = first;
    while (next < last) {
        if (stopped && stopped()) {
            end();
            return false;
        }
        if (socket_ < 0 && !start()) {
            // No helper to be had: no file's metadata is read here.
            for (; next < last; ++next)
                done(next, modificationDate(folderFd_, names[next]));
            return true;
        }
        const std::size_t batchEnd = std::min(last, next < oneByOneUntil ? next + 1 : next + namesPerRequest);
        std::string requests;
        for (std::size_t i = next; i < batchEnd; ++i) {
            const auto length = std::uint32_t(std::min<std::size_t>(names[i].size(), UINT32_MAX));
            requests.append(reinterpret_cast<const char*>(&length), sizeof length);
            requests += names[i];
        }
        bool failed = !sendAll(socket_, requests);
        while (!failed && next < batchEnd) {
            const Answer answer = receive(socket_, received_, wallSeconds, stopped);
            if (answer.stopped || (stopped && stopped())) {
                end();
                return false;
            }
            if (!answer.date)
                failed = true;
            else
                done(next++, *answer.date);
        }
        if (!failed)
            continue;
        end();
        if (batchEnd - next > 1) {
            oneByOneUntil = batchEnd;
            continue;
        }
        // The file being read took the helper down, or was read past a
        // limit: its modification time places it, and a new helper goes
        // on with the files after it.
        done(next, modificationDate(folderFd_, names[next]));
        ++next;
    }
    return true;
}

}  // namespace kirabo
