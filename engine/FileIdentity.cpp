#include "FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "DirHandle.h"

namespace kirabo {

namespace {

template <typename Number> bool readNumber(std::string_view& text, Number& number)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

bool readSeparator(std::string_view& text, char separator)
{
    if (text.empty() || text.front() != separator)
        return false;
    text.remove_prefix(1);
    return true;
}

// FNV-1a, 64 bits: quick, and plenty to tell a handful of files apart.
class PrintHash {
public:
    void add(const unsigned char* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            value_ ^= bytes[i];
            value_ *= 0x100000001b3ULL;
        }
    }
    ContentPrint value() const { return value_; }

private:
    ContentPrint value_ = 0xcbf29ce484222325ULL;
};

// Reads `count` bytes at `at`, or fewer at the end of the file; nothing on an error.
std::optional<std::size_t> readAt(int fd, unsigned char* into, std::size_t count, off_t at)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, into + got, count - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

std::optional<ContentPrint> contentPrint(int folderFd, const std::string& name)
{
    constexpr std::size_t part = 8 * 1024;
    // Without changing the file's access time where the file is the user's;
    // never waiting on something that is not a file.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(folderFd, name.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = openat(folderFd, name.c_str(), flags);
    PrintHash hash;
    if (fd < 0) {
        if (errno != ELOOP)
            return std::nullopt;
        char target[PATH_MAX];
        const ssize_t length = readlinkat(folderFd, name.c_str(), target, sizeof target);
        if (length < 0)
            return std::nullopt;
        hash.add(reinterpret_cast<const unsigned char*>("link:"), 5);
        hash.add(reinterpret_cast<const unsigned char*>(target), static_cast<std::size_t>(length));
        return hash.value();
    }
    const FdCloser file{fd};
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    unsigned char bytes[2 * part];
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // The head, and the tail where it does not overlap the head.
    const std::optional<std::size_t> head = readAt(fd, bytes, part, 0);
    if (!head)
        return std::nullopt;
    std::size_t got = *head;
    if (size > part) {
        const std::uint64_t tailStart = size > 2 * part ? size - part : part;
        const std::optional<std::size_t> tail =
            readAt(fd, bytes + got, static_cast<std::size_t>(size - tailStart), static_cast<off_t>(tailStart));
        if (!tail)
            return std::nullopt;
        got += *tail;
    }
    hash.add(bytes, got);
    return hash.value();
}

std::string contentPrintText(ContentPrint print)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, print >>= 4)
        text[static_cast<std::size_t>(i)] = digits[print & 15];
    return text;
}

std::optional<ContentPrint> parseContentPrint(std::string_view text)
{
    ContentPrint print = 0;
    if (text.size() != 16)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), print, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return print;
}

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.inode == b.inode && a.size == b.size && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

bool looksAlike(const FileIdentity& a, const FileIdentity& b)
{
    // FAT keeps modification times to two seconds, and a file system
    // through FUSE may show the finer time it was given until it reads the
    // file back from its disk: times that close count as one.
    constexpr std::int64_t twoSeconds = 2'000'000'000;
    const std::int64_t at = a.seconds * 1'000'000'000 + a.nanoseconds;
    const std::int64_t bt = b.seconds * 1'000'000'000 + b.nanoseconds;
    return a.size == b.size && (at > bt ? at - bt : bt - at) <= twoSeconds;
}

bool isSameFile(const FileIdentity& recorded, const FileIdentity& found, IdentityBy by)
{
    if (by == IdentityBy::Content)
        return looksAlike(recorded, found);
    return recorded.inode == found.inode && recorded.size == found.size && recorded.seconds == found.seconds
           && recorded.nanoseconds == found.nanoseconds;
}

std::optional<EntryStatus> entryStatus(int folderFd, const std::string& name)
{
    struct stat status;
    if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    EntryStatus entry;
    entry.identity.inode = status.st_ino;
    entry.identity.size = static_cast<std::uint64_t>(status.st_size);
    entry.identity.seconds = status.st_mtim.tv_sec;
    entry.identity.nanoseconds = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
    entry.device = status.st_dev;
    entry.links = status.st_nlink;
    return entry;
}

void appendIdentityText(std::string& out, const FileIdentity& identity)
{
    const auto append = [&](auto number, std::size_t width) {
        char digits[24];
        const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        const auto length = static_cast<std::size_t>(end - digits);
        if (length < width)
            out.append(width - length, '0');  // the nanoseconds keep nine digits
        out.append(digits, length);
    };
    append(identity.inode, 0);
    out += ':';
    append(identity.size, 0);
    out += ':';
    append(identity.seconds, 0);
    out += '.';
    append(identity.nanoseconds, 9);
}

std::string identityText(const FileIdentity& identity)
{
    std::string text;
    appendIdentityText(text, identity);
    return text;
}

std::optional<FileIdentity> parseIdentity(std::string_view text)
{
    FileIdentity identity;
    if (readNumber(text, identity.inode) && readSeparator(text, ':') && readNumber(text, identity.size)
        && readSeparator(text, ':') && readNumber(text, identity.seconds) && readSeparator(text, '.')
        && text.size() == 9 && readNumber(text, identity.nanoseconds) && text.empty()
        && identity.nanoseconds < 1000000000)
        return identity;
    return std::nullopt;
}

std::optional<FolderIdentity> folderIdentity(int folderFd)
{
    struct stat status;
    if (folderFd < 0 || fstat(folderFd, &status) != 0)
        return std::nullopt;
    return FolderIdentity{status.st_dev, status.st_ino};
}

std::string folderIdentityText(const FolderIdentity& identity)
{
    return std::to_string(identity.device) + ':' + std::to_string(identity.inode);
}

std::optional<FolderIdentity> parseFolderIdentity(std::string_view text)
{
    FolderIdentity identity;
    if (readNumber(text, identity.device) && readSeparator(text, ':') && readNumber(text, identity.inode)
        && text.empty())
        return identity;
    return std::nullopt;
}

}  // namespace kirabo
