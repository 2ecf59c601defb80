#pragma once
// An open directory stream, and a file descriptor, that close themselves.

#include <dirent.h>
#include <unistd.h>

#include <memory>

namespace kirabo {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Closes `fd`, when it is one, as the scope is left.
struct FdCloser {
    explicit FdCloser(int fd) : fd(fd) {}
    ~FdCloser()
    {
        if (fd >= 0)
            close(fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

    const int fd;
};

}  // namespace kirabo
