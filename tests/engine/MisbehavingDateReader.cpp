// A date reader's helper that misbehaves on the files named for it, as a
// parser might on a hostile file: "crash…" takes it down, "loop…" spins
// for ever, "hog…" allocates without end, "sleep…" stops answering,
// "write…" tries to make, change and remove files in its folder, then
// answers. Any other file is read as the real helper reads it. (Under the
// address sanitizer, the crash prints the sanitizer's report of it.)

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <list>
#include <string>

#include "DateReaderService.h"
#include "DateTaken.h"

namespace {

kirabo::DateTaken misbehave(int folderFd, const std::string& name)
{
    if (name.starts_with("crash"))
        std::raise(SIGSEGV);
    if (name.starts_with("loop"))
        for (static std::atomic<unsigned long> spin;;)
            spin.fetch_add(1, std::memory_order_relaxed);
    if (name.starts_with("hog")) {
        std::list<std::string> eaten;
        for (;;) {
            eaten.emplace_back(std::size_t(1) << 20, 'x');
            std::memset(eaten.back().data(), int(eaten.size()), eaten.back().size());
        }
    }
    if (name.starts_with("write")) {
        const int made = openat(folderFd, "made-by-the-helper", O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (made >= 0)
            (void)!write(made, "x", 1);
        const int changed = openat(folderFd, name.c_str(), O_WRONLY | O_APPEND);
        if (changed >= 0)
            (void)!write(changed, "x", 1);
        (void)!unlinkat(folderFd, "a.jpg", 0);
        (void)!renameat(folderFd, "b.jpg", folderFd, "renamed.jpg");
    }
    if (name.starts_with("sleep"))
        for (;;)
            pause();
    return kirabo::dateTaken(folderFd, name);
}

}  // namespace

int main(int argc, char** argv) { return kirabo::serveDateRequests(argc, argv, misbehave); }
