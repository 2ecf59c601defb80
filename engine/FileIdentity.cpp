/*
 * Tells whether a file met again is the one recorded, and turns such records into text and back.
 * entryStatus takes inode, size and modification time from a directory entry, isSameFile compares
 * two of these records, and the text functions write and parse them. Where that is not enough,
 * contentPrint hashes at most 16 KiB of a file and wholeContentHash all of it, both opening the
 * entry through openForPrint. Failed system calls and malformed text give an empty optional.
 */
#include "FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <vector>

#include "DirHandle.h"

namespace kirabo {

namespace {

// Takes a decimal number off the front of `text`, which moves past it only on success.
// std::from_chars skips no spaces, takes no plus sign and reports a number too large for the type
// as an error.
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
        // pread may give fewer bytes than asked for, so each turn asks for the rest at the offset
        // that follows.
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

// The entry `name` opened for reading, without changing the file's access
// time where the file is the user's and never waiting on something that is
// not a file: its descriptor (-1 where it is not a file that can be read),
// or, for a symbolic link, nothing but its target hashed into `hash`. The
// file's status goes into `status`.
template <typename Hash>
int openForPrint(int folderFd, const std::string& name, Hash& hash, bool& isLink, struct stat& status)
{
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    isLink = false;
    int fd = openat(folderFd, name.c_str(), flags | O_NOATIME);
    // Linux refuses O_NOATIME with EPERM to a caller that neither owns the file nor has the
    // privilege for it, so the open is tried once more without the flag.
    if (fd < 0 && errno == EPERM)
        fd = openat(folderFd, name.c_str(), flags);
    if (fd >= 0) {
        // The type is checked on the open descriptor, not by name beforehand, so the entry cannot
        // be swapped between the check and the open.
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
            return fd;
        close(fd);
        return -1;
    }
    // With O_NOFOLLOW a symbolic link fails to open with ELOOP; any other error means there is
    // nothing to hash.
    if (errno != ELOOP)
        return -1;
    char target[PATH_MAX];
    const ssize_t length = readlinkat(folderFd, name.c_str(), target, sizeof target);
    if (length < 0)
        return -1;
    // The prefix sets a link apart from a file holding just the target's path: a link to a.jpg is
    // hashed as link:a.jpg.
    hash.add(reinterpret_cast<const unsigned char*>("link:"), 5);
    hash.add(reinterpret_cast<const unsigned char*>(target), static_cast<std::size_t>(length));
    // A link also returns -1, so callers must test `isLink` before they take -1 for a failure.
    isLink = true;
    return -1;
}

// A hash of many bytes, eight at a time: the whole of a large file is read
// at the speed of its disk.
class WholeHash {
public:
    void add(const unsigned char* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            // The first byte goes lowest, as memcpy in addWords places it on a little-endian
            // machine. There a file hashes the same however its reads were cut.
            pending_ |= std::uint64_t{bytes[i]} << (8 * filled_);
            if (++filled_ == 8)
                flush();
        }
    }
    void addWords(const unsigned char* bytes, std::size_t count)  // `count` a multiple of 8, nothing pending
    {
        for (std::size_t i = 0; i < count; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, 8);
            mix(word);
        }
        length_ += count;
    }
    // Closes the hash: the last partial word and the length are mixed into the state, so a second
    // call would give another value.
    ContentPrint value()
    {
        if (filled_ > 0)
            flush();
        // The length tells apart contents that differ only in zero bytes at the end: the byte 61
        // alone and 61 00 fill the same word, but count 1 and 2.
        mix(length_);
        std::uint64_t h = state_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h;
    }
    bool aligned() const { return filled_ == 0; }

private:
    void flush()
    {
        mix(pending_);
        length_ += filled_;
        pending_ = 0;
        filled_ = 0;
    }
    void mix(std::uint64_t word)
    {
        state_ = (state_ ^ (word * 0x9e3779b97f4a7c15ULL)) * 0x100000001b3ULL;
        state_ ^= state_ >> 29;
    }
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
    std::uint64_t pending_ = 0;
    std::uint64_t length_ = 0;
    unsigned filled_ = 0;
};

}  // namespace

std::optional<ContentPrint> contentPrint(int folderFd, const std::string& name)
{
    constexpr std::size_t part = 8 * 1024;
    PrintHash hash;
    bool isLink = false;
    struct stat status;
    const int fd = openForPrint(folderFd, name, hash, isLink, status);
    if (isLink)
        return hash.value();
    if (fd < 0)
        return std::nullopt;
    const FdCloser file{fd};
    unsigned char bytes[2 * part];
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // The head, and the tail where it does not overlap the head.
    const std::optional<std::size_t> head = readAt(fd, bytes, part, 0);
    if (!head)
        return std::nullopt;
    std::size_t got = *head;
    if (size > part) {
        // A 10 KiB file has its tail start at 8 KiB, so all of it is hashed; for 100 KiB the tail
        // starts at 92 KiB and the middle goes unread. The tail never exceeds one part, so it fits
        // behind the head in `bytes`.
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

// Mixes differently from contentPrint, so a value of one must not be compared with a value of the
// other.
std::optional<ContentPrint> wholeContentHash(int folderFd, const std::string& name)
{
    WholeHash hash;
    bool isLink = false;
    struct stat status;
    const int fd = openForPrint(folderFd, name, hash, isLink, status);
    if (isLink)
        return hash.value();
    if (fd < 0)
        return std::nullopt;
    const FdCloser file{fd};
    std::vector<unsigned char> bytes(256 * 1024);
    for (off_t at = 0;;) {
        const std::optional<std::size_t> got = readAt(fd, bytes.data(), bytes.size(), at);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            break;
        // Whole words go the fast way and the rest byte by byte: 21 bytes split into 16 and 5. If
        // the file grows after such a short read, bytes are pending and the next read goes through
        // add alone.
        const std::size_t words = hash.aligned() ? *got / 8 * 8 : 0;
        hash.addWords(bytes.data(), words);
        hash.add(bytes.data() + words, *got - words);
        at += static_cast<off_t>(*got);
    }
    return hash.value();
}

// Fills the text from the right, four bits a digit, keeping leading zeros: 0x1f gives
// 000000000000001f. parseContentPrint accepts no other length.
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
    // A time of 10.9 s matches 12.8 s, but 10.0 s does not match 12.1 s. The inode plays no part.
    return a.size == b.size && (at > bt ? at - bt : bt - at) <= twoSeconds;
}

// IdentityBy::Content compares size and time only; no bytes are read here.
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
    // A symbolic link is described itself, not its target, in keeping with openForPrint.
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

// Inode 42, size 1024 and a time of 17 s and 5000 ns give 42:1024:17.000005000, the form
// parseIdentity reads.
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
    // Each step eats its part of `text`, so the order of the conditions is the format. The
    // fraction must have exactly nine characters, as .5 would otherwise read as 5 ns.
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
    // A negative descriptor is accepted and gives nothing, so the result of a failed open can be
    // passed straight in.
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
    // Leftover text refuses the whole: 20:31x gives nothing, not inode 31.
    if (readNumber(text, identity.device) && readSeparator(text, ':') && readNumber(text, identity.inode)
        && text.empty())
        return identity;
    return std::nullopt;
}

}  // namespace kirabo
