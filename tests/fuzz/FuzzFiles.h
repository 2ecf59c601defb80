#pragma once
// What the fuzz targets share: the folder each input is written to as a
// file, writing it there, and stopping on a broken property.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kirabo::fuzz {

// run.sh makes the folder, on tmpfs where there is one (so that the saves'
// fsync costs nothing), and removes it afterwards; run by hand, a target
// makes its own.
inline const std::string& scratchFolder()
{
    static const std::string folder = [] {
        if (const char* given = std::getenv("KIRABO_FUZZ_SCRATCH"))
            return std::string(given);
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kirabo-fuzz-XXXXXX" : "/tmp/kirabo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return folder;
}

// Writes the input as the whole of the file at `path`.
inline void putFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        std::abort();
}

// Stops the fuzzer on this input, saying which property broke.
inline void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace kirabo::fuzz
