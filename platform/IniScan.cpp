#include "IniScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_set>

#include "AsciiText.h"
#include "IniText.h"

namespace kirabo {

namespace {

using namespace ini;

[[noreturn]] void throwError(int error, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), path);
}

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Only a regular file is read, and never more than the cap: a FIFO, a device
// or a link to one must not hang the program or fill its memory. The file is
// opened without blocking so that a FIFO is refused rather than waited on.
int openProfile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1;
        throwError(errno, path);
    }
    struct stat status;
    int error = 0;
    if (fstat(fd, &status) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    else if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maximumProfileSize)
        error = EFBIG;
    if (error != 0) {
        close(fd);
        throwError(error, path);
    }
    return fd;
}

ProfileShape scanProfile(int fd, const std::string& path, const std::function<void(const ProfileLine&)>& visit)
{
    return scanProfileWhile(fd, path, [&](const ProfileLine& line) {
        visit(line);
        return true;
    });
}

ProfileShape scanProfileWhile(int fd, const std::string& path, const std::function<bool(const ProfileLine&)>& visit)
{
    constexpr std::size_t chunk = 1 << 20;
    ProfileShape shape;
    bool lineEndSeen = false;
    std::string buffer;  // the bytes from file offset `base` on
    std::uint64_t base = 0;
    std::size_t position = 0;  // where the next line starts in `buffer`
    bool atEnd = false;
    std::unordered_set<std::string> sectionNames;  // lowered
    std::uint32_t current = none;
    ProfileLine line;

    std::size_t searched = 0;  // the bytes of the next line already searched for its end
    struct stat status;
    const std::uint64_t fileSize = fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    const auto readMore = [&] {
        buffer.erase(0, position);
        base += position;
        position = 0;
        const std::size_t had = buffer.size();
        // A line longer than a read gets room for the rest of the file at
        // once, rather than being copied again each time the buffer grows.
        if (had >= chunk && had + chunk > buffer.capacity() && fileSize > base + had)
            buffer.reserve(static_cast<std::size_t>(std::min(fileSize - base, maximumProfileSize)) + chunk);
        // No more room than the rest of the file takes (and a little, to see
        // its end or what was added since): a small file, such as the
        // settings or the journal of a small run, is read without clearing
        // a whole chunk first. A file whose size says nothing (0, as some
        // drivers give) is read a chunk at a time.
        const std::uint64_t left = fileSize > base + had ? fileSize - (base + had) : 0;
        const std::size_t room =
            fileSize == 0
                ? chunk
                : static_cast<std::size_t>(std::min<std::uint64_t>(chunk, std::max<std::uint64_t>(left + 1, 4096)));
        buffer.resize(had + room);
        ssize_t got;
        do
            got = read(fd, buffer.data() + had, room);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throwError(errno, path);
        buffer.resize(had + static_cast<std::size_t>(got));
        atEnd = got == 0;
        if (base + buffer.size() > maximumProfileSize)
            throwError(EFBIG, path);  // grown since it was opened
    };

    for (;;) {
        // A line ends at LF, CR LF or a lone CR; a CR last in the buffer may
        // be the first half of a CR LF.
        // A line longer than what is read at once is searched on from where
        // the search stopped, never again from its start.
        std::size_t end = position + searched;
        while (end < buffer.size() && buffer[end] != '\n' && buffer[end] != '\r')
            ++end;
        const bool complete = end < buffer.size() && !(buffer[end] == '\r' && end + 1 == buffer.size() && !atEnd);
        if (!complete && !atEnd) {
            searched = end - position;
            readMore();
            continue;
        }
        searched = 0;
        if (position == buffer.size())
            break;  // the end of the file
        LineEnd lineEnd = LineEnd::none;
        if (end < buffer.size()) {
            lineEnd = lineEndAt(buffer, end);
            if (!lineEndSeen)
                shape.lineEnd = lineEndText(lineEnd);
            lineEndSeen = true;
        }
        const std::size_t next = end + lineEndText(lineEnd).size();
        // The byte-order mark some editors write is not part of the first line.
        std::size_t start = position;
        if (base + position == 0 && std::string_view(buffer).starts_with(byteOrderMark))
            start = byteOrderMark.size();
        const std::string_view text = std::string_view(buffer).substr(start, end - start);
        line.end = base + next;
        if (text.empty()) {
        } else if (const auto name = sectionNameOf(text)) {
            current = none;
            if (sectionNames.insert(asciiLowered(*name)).second) {
                current = static_cast<std::uint32_t>(sectionNames.size() - 1);
                line.isSection = true;
                line.section = current;
                line.name = *name;
                line.value = line.rawValue = {};
                line.valueStart = line.valueEnd = 0;
                if (!visit(line))
                    break;
            }
        } else if (current != none) {
            if (const auto keyLine = keyLineOf(text)) {
                line.isSection = false;
                line.section = current;
                line.name = keyLine->key;
                line.rawValue = text.substr(keyLine->valueStart);
                line.value = profileValue(line.rawValue);
                line.valueStart = base + start + keyLine->valueStart;
                line.valueEnd = base + end;
                if (!visit(line))
                    break;
            }
        }
        position = next;
    }
    shape.size = base + buffer.size();
    const std::string_view all = buffer;
    shape.endsOpen = !all.empty() && all.back() != '\n' && all.back() != '\r'
                     && !(shape.size == byteOrderMark.size() && all == byteOrderMark);
    return shape;
}

}  // namespace kirabo
