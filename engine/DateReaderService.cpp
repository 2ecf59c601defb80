// The date-reading helper's loop and the limits it takes on before it reads
// a byte of any file.

#include "DateReaderService.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "DateReaderProtocol.h"

namespace kirabo {

namespace {

template <typename Number> bool readNumber(const char* text, Number& value)
{
    const std::string_view digits = text;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

bool readAll(int fd, void* into, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(into);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* from, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(from);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool setLimit(int resource, rlim_t value)
{
    const rlimit limit{value, value};
    return setrlimit(resource, &limit) == 0;
}

// The processor time used so far, in whole seconds rounded up.
rlim_t cpuSecondsUsed()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const std::int64_t micro = std::int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000
                               + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return rlim_t((micro + 999999) / 1000000);
}

// The file about to be read may use `seconds` of processor time more; past
// that, the kernel ends the helper.
void allowProcessorTime(unsigned seconds)
{
    const rlim_t until = cpuSecondsUsed() + seconds;
    const rlimit limit{until, until + 1};
    setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace

int serveDateRequests(int argc, char** argv, const DateReader& reader)
{
    pid_t parent = 0;
    std::uint64_t memoryBytes = 0;
    unsigned cpuSeconds = 0;
    if (argc != 5 || std::string_view(argv[1]) != "--serve" || !readNumber(argv[2], parent)
        || !readNumber(argv[3], memoryBytes) || !readNumber(argv[4], cpuSeconds) || cpuSeconds == 0)
        return 2;
    // Ended with the thread that started it; and if that has ended already,
    // at once.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        return 1;
    // Nothing it does may write a file: no core dump of a crash, no file
    // grown by a byte. Its files are opened only to read them.
    if (chdir("/") != 0 || !setLimit(RLIMIT_CORE, 0) || !setLimit(RLIMIT_FSIZE, 0))
        return 1;
    if (memoryBytes > 0 && !setLimit(RLIMIT_AS, rlim_t(memoryBytes)))
        return 1;
    // A write to the program that has gone away ends the helper quietly.
    std::signal(SIGPIPE, SIG_DFL);

    std::string name;
    for (;;) {
        std::uint32_t length = 0;
        if (!readAll(STDIN_FILENO, &length, sizeof length))
            return 0;
        if (length == 0 || length > dateReader::maxNameBytes)
            return 2;
        name.resize(length);
        if (!readAll(STDIN_FILENO, name.data(), length))
            return 0;
        allowProcessorTime(cpuSeconds);
        unsigned char answer[dateReader::answerBytes];
        dateReader::encode(reader(dateReader::folderDescriptor, name), answer);
        if (!writeAll(STDOUT_FILENO, answer, sizeof answer))
            return 0;
    }
}

}  // namespace kirabo
