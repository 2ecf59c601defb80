#pragma once
// An open directory stream that closes itself.

#include <dirent.h>

#include <memory>

namespace kirabo {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

} // namespace kirabo
