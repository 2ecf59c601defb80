// The date-reading helper's loop and the limits it takes on before it reads
// a byte of any file.

#include "DateReaderService.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DateReaderProtocol.h"

namespace kirabo {

namespace {

template <typename Number> bool readNumber(const char* text, Number& value)
{
    const std::string_view digits = text;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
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

// The calls that change the file system, start a program or reach the
// network, refused (EPERM) to whatever runs in the helper from here on;
// openat and open only where their flags ask for more than reading. A
// denylist rather than a list of the calls allowed: the libraries' own
// needs (memory, threads, clocks, loading the video library) stay as they
// are, so no file is lost to a call nobody foresaw.
bool refuseWriting()
{
#if defined(__x86_64__)
    constexpr std::uint32_t architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t architecture = AUDIT_ARCH_AARCH64;
#else
    return true;  // elsewhere the limits alone
#endif
    constexpr std::uint32_t writingFlags =
        O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
    const sock_filter refuse = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA));
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const sock_filter loadCall = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    // The low half of an argument (little-endian).
    const auto loadArgument = [](unsigned index) -> sock_filter {
        return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offsetof(seccomp_data, args) + 8 * index));
    };
    static constexpr long refused[] = {
#ifdef __NR_creat
        __NR_creat,
        __NR_unlink,
        __NR_rename,
        __NR_mkdir,
        __NR_rmdir,
        __NR_link,
        __NR_symlink,
        __NR_chmod,
        __NR_chown,
        __NR_lchown,
        __NR_utimes,
        __NR_mknod,
        __NR_fork,
        __NR_vfork,
#endif
        __NR_unlinkat,
        __NR_renameat,
        __NR_renameat2,
        __NR_mkdirat,
        __NR_linkat,
        __NR_symlinkat,
        __NR_fchmod,
        __NR_fchmodat,
        __NR_fchown,
        __NR_fchownat,
        __NR_utimensat,
        __NR_mknodat,
        __NR_truncate,
        __NR_ftruncate,
        __NR_fallocate,
        __NR_setxattr,
        __NR_lsetxattr,
        __NR_fsetxattr,
        __NR_removexattr,
        __NR_lremovexattr,
        __NR_fremovexattr,
        __NR_execve,
        __NR_execveat,
        __NR_socket,
        __NR_connect,
        __NR_openat2,
        __NR_name_to_handle_at,
        __NR_open_by_handle_at,
        __NR_mount,
        __NR_umount2,
        __NR_ptrace,
        __NR_kill};
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    program.push_back(loadCall);
    for (const long call : refused) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 1));
        program.push_back(refuse);
    }
    // openat(folder, path, flags): flags are its third argument; open's
    // its second.
    const auto checkFlags = [&](long call, unsigned flagsArgument) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 4));
        program.push_back(loadArgument(flagsArgument));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, writingFlags, 0, 1));
        program.push_back(refuse);
        program.push_back(loadCall);
    };
    checkFlags(__NR_openat, 2);
#ifdef __NR_open
    checkFlags(__NR_open, 1);
#endif
    program.push_back(allow);
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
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
    // Nothing of the program's but the folder and the socket: no other
    // descriptor it may have left open to programs it starts.
    close_range(dateReader::folderDescriptor + 1, ~0U, 0);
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
    if (!refuseWriting())
        return 1;

    // Requests are read as they come, many at a time; their answers go
    // together once no more requests are waiting, so that a batch of files
    // costs the program one wake-up, not one a file. (A batch the helper
    // dies in is sent again a file at a time, to learn which file it was.)
    std::string input, answers;
    std::size_t at = 0;
    for (;;) {
        std::uint32_t length = 0;
        if (input.size() - at >= sizeof length)
            std::memcpy(&length, input.data() + at, sizeof length);
        if (input.size() - at >= sizeof length && (length == 0 || length > dateReader::maxNameBytes))
            return 2;
        if (input.size() - at < sizeof length || input.size() - at - sizeof length < length) {
            if (!answers.empty() && !writeAll(STDOUT_FILENO, answers.data(), answers.size()))
                return 0;
            answers.clear();
            input.erase(0, at);
            at = 0;
            char bytes[16384];
            const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return 0;
            input.append(bytes, std::size_t(got));
            continue;
        }
        const std::string name = input.substr(at + sizeof length, length);
        at += sizeof length + length;
        allowProcessorTime(cpuSeconds);
        unsigned char answer[dateReader::answerBytes];
        dateReader::encode(reader(dateReader::folderDescriptor, name), answer);
        answers.append(reinterpret_cast<const char*>(answer), sizeof answer);
    }
}

}  // namespace kirabo
