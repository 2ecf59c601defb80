/*
 * Collects new contents in a temporary file and renames it over the target on commit(). append()
 * and copy() may be mixed freely: both go through one buffer and one descriptor, and copy()
 * empties the buffer first so the bytes keep their order. The first failure is held in error_,
 * which turns later writes into no-ops until commit() throws it. Destruction without a commit
 * leaves the target as it was.
 */
#include "FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kirabo {
namespace {

constexpr std::size_t bufferSize = 256 * 1024;

[[noreturn]] void throwError(int error, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), path);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file a replacement replaces: `path` itself, or, when it is a symbolic
// link, the file the link leads to, so that the link stays a link. A link
// that leads nowhere names the file to create.
std::string fileBehindLinks(const std::string& path)
{
    std::string target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return target;
        // One byte more than the link's stated length, so that a result filling the whole buffer
        // shows the text may be cut off. A link that states no size gets room for 255.
        std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size())
            return target;  // the rename then reports what is wrong
        link.resize(static_cast<std::size_t>(length));
        if (link.front() == '/') {
            target = std::move(link);
        } else {
            // A relative link counts from the folder holding it: "/a/b" leading to "c/d" gives
            // "/a/c/d".
            const auto slash = target.rfind('/');
            target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
        }
    }
    throwError(ELOOP, path);
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) : path_(path), target_(fileBehindLinks(path))
{
    const auto slash = target_.rfind('/');
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // In the target's own folder, since rename() cannot cross file systems: "/a/b.txt" gives
    // "/a/.b.txt." and six characters that mkostemp fills in, in place.
    temporary_ = target_.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." + name + ".XXXXXX";
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);  // mode 0600
    if (fd_ < 0)
        throwError(errno, path_);
    buffer_.reserve(bufferSize);
}

FileReplacement::~FileReplacement()
{
    if (fd_ >= 0)
        close(fd_);
    if (!committed_)
        unlink(temporary_.c_str());
}

bool FileReplacement::flushBuffer()
{
    if (error_ == 0 && !writeAll(fd_, buffer_))
        error_ = errno;
    // Cleared after a failure too, so the buffer does not grow while later bytes are dropped.
    buffer_.clear();
    return error_ == 0;
}

void FileReplacement::append(std::string_view bytes)
{
    size_ += bytes.size();
    if (buffer_.size() + bytes.size() > bufferSize && !buffer_.empty())
        flushBuffer();
    // The buffer is empty by now, so a piece too large for it can go straight to the file without
    // overtaking earlier bytes.
    if (bytes.size() > bufferSize) {
        if (error_ == 0 && !writeAll(fd_, bytes))
            error_ = errno;
    } else {
        buffer_ += bytes;
    }
}

void FileReplacement::copy(int fd, std::uint64_t offset, std::uint64_t length)
{
    // Buffered bytes come before the copied ones, and the kernel copy below bypasses the buffer.
    if (!flushBuffer())
        return;
    size_ += length;
    auto in = static_cast<off_t>(offset);
    // In the kernel where it can (on some file systems a shared extent),
    // else through the buffer.
    while (length > 0) {
        const ssize_t copied = copy_file_range(fd, &in, fd_, nullptr, length, 0);
        if (copied > 0) {
            length -= static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied == 0) {
            error_ = EIO;  // the file ended early
            return;
        }
        break;
    }
    // Carries on where the kernel copy stopped: `in` has moved past the bytes already copied and
    // `length` holds what is still missing.
    while (length > 0) {
        buffer_.resize(bufferSize);
        const ssize_t got = pread(fd, buffer_.data(), std::min<std::uint64_t>(length, bufferSize), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error_ = got < 0 ? errno : EIO;
            // Drops the filler that resize() put there, which would otherwise count as data.
            buffer_.clear();
            return;
        }
        buffer_.resize(static_cast<std::size_t>(got));
        in += got;
        length -= static_cast<std::uint64_t>(got);
        if (!flushBuffer())
            return;
    }
}

void FileReplacement::commit()
{
    bool written = flushBuffer() && fsync(fd_) == 0;
    // A write failure was kept in error_; if that is 0, fsync() failed and errno still holds its
    // reason.
    int error = written ? 0 : error_ != 0 ? error_ : errno;
    if (written && rename(temporary_.c_str(), target_.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        close(fd_);
        // Keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
        unlink(temporary_.c_str());
        committed_ = true;  // nothing left to remove
        throwError(error, path_);
    }
    // The temporary name is gone after the rename, so the destructor must not unlink it; it still
    // closes fd_.
    committed_ = true;
    // Make the rename itself durable too; the file is whole either way.
    const auto slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    if (const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
}

}  // namespace kirabo
