#include "IniFile.h"

#include "AsciiText.h"
#include "DirHandle.h"
#include "FileReplacement.h"
#include "IntegerReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace kirabo {
namespace {

// ---- The line grammar ------------------------------------------------------

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The reading rule for a value: blanks around it dropped, then one pair of
// surrounding quotes.
std::string_view valueOf(std::string_view raw)
{
    raw = trimmed(raw);
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    return raw;
}

// A value that valueOf would change is stored in quotes.
bool needsQuotes(std::string_view value)
{
    return valueOf(value) != value;
}

// Appends the text that valueOf turns back into `value`.
void appendStoredForm(std::string& out, std::string_view value)
{
    const bool quoted = needsQuotes(value);
    if (quoted)
        out += '"';
    out += value;
    if (quoted)
        out += '"';
}

bool isCommentOrEmpty(std::string_view stripped)
{
    return stripped.empty() || stripped.front() == ';' || stripped.front() == '#';
}

// "[name]" gives name; anything else is not a section header.
std::optional<std::string_view> sectionNameOf(std::string_view line)
{
    const std::string_view stripped = trimmed(line);
    if (stripped.empty() || stripped.front() != '[')
        return std::nullopt;
    const auto close = stripped.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trimmed(stripped.substr(1, close - 1));
}

// A line "key=value" that is neither a comment nor a section header.
struct KeyLine {
    std::string_view key;
    std::size_t valueStart;  // just after the "="
};

std::optional<KeyLine> keyLineOf(std::string_view line)
{
    const std::string_view stripped = trimmed(line);
    if (isCommentOrEmpty(stripped) || stripped.front() == '[')
        return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine{trimmed(line.substr(0, equals)), equals + 1};
}
// ---- The file in memory ----------------------------------------------------
//
// The file is kept as it was read, byte for byte, and described by spans:
// one for each section header and each key line that can be read, and one
// for each run of everything else between them (comments, blank lines,
// repeated keys, repeated sections, lines that mean nothing). A file of a
// million blank lines is then one span, and what the profile costs grows
// with the keys it holds, not with the lines around them. Saving writes the
// spans in order, so what was not written to comes back byte for byte,
// line ends and a leading byte-order mark included.

// CR LF, LF and a lone CR each end a line, as editors read them; a value
// can therefore never hold a CR, and what is read can always be written.
enum class LineEnd : std::uint8_t { none, lf, crlf, cr };

std::string_view lineEndText(LineEnd end)
{
    switch (end) {
    case LineEnd::lf: return "\n";
    case LineEnd::crlf: return "\r\n";
    case LineEnd::cr: return "\r";
    case LineEnd::none: break;
    }
    return {};
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

struct Span {
    std::uint32_t start = 0;
    std::uint32_t length = 0;      // without the line end
    std::uint32_t valueStart = 0;  // just after the "="; 0: not a key line
    std::uint32_t section = 0;     // of a header or key line
    LineEnd end = LineEnd::none;   // a run holds its own line ends
    std::uint32_t page = 0;        // 0: the loaded file; n: page n - 1 of the text written since

    bool isKey() const { return valueStart != 0; }
};

// Items in blocks that never move: growing copies nothing, so a file of
// many keys never has its spans in memory twice while they are collected.
template <typename T>
class BlockList {
public:
    std::size_t size() const { return size_; }
    T& operator[](std::size_t at) { return blocks_[at >> shift][at & (blockSize - 1)]; }
    const T& operator[](std::size_t at) const { return blocks_[at >> shift][at & (blockSize - 1)]; }
    void push_back(const T& item)
    {
        if ((size_ >> shift) == blocks_.size())
            blocks_.push_back(std::make_unique<T[]>(blockSize));
        (*this)[size_++] = item;
    }

private:
    static constexpr std::size_t shift = 10;
    static constexpr std::size_t blockSize = std::size_t{1} << shift;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

struct SectionInfo {
    std::uint32_t header = 0;    // span of the "[name]" line
    std::uint32_t end = 0;       // the loaded spans of the section are (header, end)
    std::uint32_t insertAt = none;  // new keys are written before this loaded span; none: a section added by a write
    std::uint32_t firstAdded = none;  // new keys, in the order written
    std::uint32_t lastAdded = none;
};

std::uint32_t hashIgnoringCase(std::string_view text, std::uint64_t seed = 0)
{
    std::uint64_t hash = 14695981039346656037ull ^ (seed * 0x9e3779b97f4a7c15ull);  // FNV-1a, then a final mix
    for (char c : text) {
        hash ^= static_cast<unsigned char>(asciiLower(c));
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return static_cast<std::uint32_t>(hash);
}

// An open-addressing table of ids that compares them through the caller.
// Each slot keeps its id's hash, so a miss and a regrowth never have to look
// at the text behind an id.
class HashIndex {
public:
    template <typename Equal>
    std::optional<std::uint32_t> find(std::uint32_t hash, Equal equal) const
    {
        if (slots_.empty())
            return std::nullopt;
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.id == 0)
                return std::nullopt;
            if (slot.hash == hash && equal(slot.id - 1))
                return slot.id - 1;
        }
    }

    // Records `id` under `hash`; find() must not have found it.
    void insert(std::uint32_t hash, std::uint32_t id)
    {
        if ((count_ + 1) * 2 > slots_.size())
            rehash(slots_.empty() ? 16 : slots_.size() * 2);
        place(Slot{hash, id + 1});
        ++count_;
    }

    // The id already recorded that `equal` accepts, or else `id`, recorded
    // now: one probe where find() and insert() would make two.
    template <typename Equal>
    std::optional<std::uint32_t> findOrInsert(std::uint32_t hash, std::uint32_t id, Equal equal)
    {
        if ((count_ + 1) * 2 > slots_.size())
            rehash(slots_.empty() ? 16 : slots_.size() * 2);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& slot = slots_[at];
            if (slot.id == 0) {
                slot = Slot{hash, id + 1};
                ++count_;
                return std::nullopt;
            }
            if (slot.hash == hash && equal(slot.id - 1))
                return slot.id - 1;
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t id = 0;  // id + 1; 0 when free
    };

    std::size_t mask() const { return slots_.size() - 1; }

    void place(Slot slot)
    {
        std::size_t at = slot.hash & mask();
        while (slots_[at].id != 0)
            at = (at + 1) & mask();
        slots_[at] = slot;
    }

    void rehash(std::size_t size)
    {
        const std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        for (const Slot& slot : old)
            if (slot.id != 0)
                place(slot);
    }

    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t count_ = 0;
};

[[noreturn]] void throwError(int error, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), path);
}

} // namespace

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
    else if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > IniFile::maximumFileSize)
        error = EFBIG;
    if (error != 0) {
        close(fd);
        throwError(error, path);
    }
    return fd;
}

namespace {

std::optional<std::string> readWholeFile(const std::string& path)
{
    const int fd = openProfile(path);
    if (fd < 0)
        return std::nullopt;
    const FdCloser closer{fd};
    struct stat status;
    if (fstat(fd, &status) != 0)
        throwError(errno, path);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwError(errno, path);
        }
        if (got == 0)
            break;
        // The file may have grown since it was looked at.
        if (bytes.size() + static_cast<std::size_t>(got) > IniFile::maximumFileSize)
            throwError(EFBIG, path);
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace

struct IniFile::Impl {
    std::string path;
    std::string loaded;   // the file as read; values written over in place where they fit
    // The lines written since loading, in pages filled up to their reserved
    // size and never grown, so that writing a line copies only that line.
    std::vector<std::string> pages;
    BlockList<Span> spans;  // the loaded file in order, then the lines added by writes
    std::uint32_t loadedSpans = 0;
    std::vector<std::uint32_t> nextAdded;  // per added key line: the next one of its section
    std::vector<SectionInfo> sections;     // the first of each name in file order, then those added
    HashIndex sectionIndex;
    HashIndex keyIndex;  // key lines by section and key
    LineEnd newLineEnd = LineEnd::lf;  // the file's own, for the lines a write adds

    // Writes come in long runs to one section: the section last written to,
    // spelled exactly as it was then, is checked and looked up only once.
    std::string lastWrittenName;
    std::optional<std::uint32_t> lastWritten;
    std::string keyHead;  // "<key>=" of the current write, reused from write to write
    std::string scratch;

    std::string_view text(const Span& span) const
    {
        return std::string_view(span.page == 0 ? loaded : pages[span.page - 1]).substr(span.start, span.length);
    }
    std::string_view keyOf(const Span& span) const { return trimmed(text(span).substr(0, span.valueStart - 1)); }
    std::string_view nameOf(const SectionInfo& section) const { return *sectionNameOf(text(spans[section.header])); }

    std::optional<std::uint32_t> findSection(std::string_view name) const
    {
        return sectionIndex.find(hashIgnoringCase(name),
                                 [&](std::uint32_t id) { return equalIgnoringAsciiCase(nameOf(sections[id]), name); });
    }
    std::optional<std::uint32_t> findKey(std::uint32_t hash, std::uint32_t section, std::string_view key) const
    {
        return keyIndex.find(hash, [&](std::uint32_t id) {
            return spans[id].section == section && equalIgnoringAsciiCase(keyOf(spans[id]), key);
        });
    }

    void load(std::string bytes);
    std::optional<std::string_view> rawValue(std::string_view section, std::string_view key) const;
    void checkSectionName(std::string_view section) const;
    void setKeyHead(std::string_view key);
    std::uint32_t sectionForWrite(std::string_view section);
    Span appendLine(std::string_view head, std::optional<std::string_view> value, std::uint32_t section);
    void rewrite(Span& span, std::string_view value);
    void writeSpans(FileReplacement& out) const;
};

void IniFile::Impl::load(std::string bytes)
{
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("profile too large");
    loaded = std::move(bytes);  // moved, not copied: it can be megabytes
    const std::string_view text = loaded;

    std::size_t runStart = 0;  // the run of lines not yet given a span
    std::uint32_t current = none;  // none before the first header and in a repeated section
    std::size_t afterRepeatedKey = 0;  // just after the last repeated key line of the current section
    bool lineEndSeen = false;

    const auto flush = [&](std::size_t end) {
        if (end > runStart)
            spans.push_back(Span{static_cast<std::uint32_t>(runStart), static_cast<std::uint32_t>(end - runStart)});
        runStart = end;
    };
    // A new key goes after the section's last key line, ahead of the blank
    // and comment lines that lead into the next section.
    const auto closeSection = [&](std::size_t end) {
        if (current == none)
            return;
        SectionInfo& section = sections[current];
        if (afterRepeatedKey > runStart) {
            flush(afterRepeatedKey);
            section.insertAt = static_cast<std::uint32_t>(spans.size());
        }
        flush(end);
        section.end = static_cast<std::uint32_t>(spans.size());
        current = none;
    };
    const auto ownSpan = [&](std::size_t start, std::size_t end, std::uint32_t valueStart, std::uint32_t section,
                             LineEnd lineEnd) {
        flush(start);
        spans.push_back(Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start), valueStart,
                             section, lineEnd});
    };

    const std::size_t size = text.size();
    std::size_t position = 0;
    while (position < size) {
        // The byte-order mark some editors write is not part of the first line.
        const std::size_t start = position == 0 && text.starts_with(byteOrderMark) ? byteOrderMark.size() : position;
        std::size_t end = start;
        while (end < size && text[end] != '\n' && text[end] != '\r')
            ++end;
        LineEnd lineEnd = LineEnd::none;
        std::size_t next = end;
        if (end < size) {
            lineEnd = text[end] == '\n' ? LineEnd::lf : end + 1 < size && text[end + 1] == '\n' ? LineEnd::crlf : LineEnd::cr;
            next = end + lineEndText(lineEnd).size();
            if (!lineEndSeen)
                newLineEnd = lineEnd;
            lineEndSeen = true;
        }
        const std::string_view line = text.substr(start, end - start);

        if (line.empty()) {
            // Nothing to look at: a blank line joins the run it is in.
        } else if (const auto name = sectionNameOf(line)) {
            closeSection(start);
            const std::uint32_t hash = hashIgnoringCase(*name);
            // A repeated section stays in the file, unread, in the run of lines around it.
            if (!sectionIndex.find(hash, [&](std::uint32_t id) { return equalIgnoringAsciiCase(nameOf(sections[id]), *name); })) {
                const auto id = static_cast<std::uint32_t>(sections.size());
                ownSpan(start, end, 0, id, lineEnd);
                runStart = next;
                sections.push_back(SectionInfo{static_cast<std::uint32_t>(spans.size() - 1), 0,
                                               static_cast<std::uint32_t>(spans.size())});
                sectionIndex.insert(hash, id);
                current = id;
                afterRepeatedKey = 0;
            }
        } else if (current != none) {
            if (const auto keyLine = keyLineOf(line)) {
                const std::uint32_t hash = hashIgnoringCase(keyLine->key, current + 1);
                const auto id = static_cast<std::uint32_t>(spans.size() + (start > runStart ? 1 : 0));
                const auto repeated = keyIndex.findOrInsert(hash, id, [&](std::uint32_t other) {
                    return spans[other].section == current && equalIgnoringAsciiCase(keyOf(spans[other]), keyLine->key);
                });
                // A repeated key stays in the file but is not read: the first one wins.
                if (repeated) {
                    afterRepeatedKey = next;
                } else {
                    ownSpan(start, end, static_cast<std::uint32_t>(keyLine->valueStart), current, lineEnd);
                    runStart = next;
                    sections[current].insertAt = static_cast<std::uint32_t>(spans.size());
                }
            }
        }
        position = next;
    }
    closeSection(size);
    flush(size);
    loadedSpans = static_cast<std::uint32_t>(spans.size());
}

std::optional<std::string_view> IniFile::Impl::rawValue(std::string_view section, std::string_view key) const
{
    const auto found = findSection(section);
    if (!found)
        return std::nullopt;
    const auto line = findKey(hashIgnoringCase(key, *found + 1), *found, key);
    if (!line)
        return std::nullopt;
    const Span& span = spans[*line];
    return text(span).substr(span.valueStart);
}

// Names are checked by reading back the lines they would make.
void IniFile::Impl::checkSectionName(std::string_view section) const
{
    const std::string header = "[" + std::string(section) + "]";
    const auto headerName = sectionNameOf(header);
    if (hasLineBreak(section) || !headerName || *headerName != section)
        throw std::invalid_argument("not a usable section name: " + std::string(section));
}

void IniFile::Impl::setKeyHead(std::string_view key)
{
    keyHead.assign(key);
    keyHead += '=';
    const auto keyLine = keyLineOf(keyHead);
    if (hasLineBreak(key) || !keyLine || keyLine->key != key)
        throw std::invalid_argument("not a usable key name: " + std::string(key));
}

// "<head><stored form of value>" ending in the file's line end, added to the
// written pages. `head` must not point into them.
Span IniFile::Impl::appendLine(std::string_view head, std::optional<std::string_view> value, std::uint32_t section)
{
    constexpr std::size_t pageSize = 256 * 1024;
    const std::size_t length = head.size() + (value ? value->size() + 2 : 0);
    if (length > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("profile too large");
    if (pages.empty() || pages.back().capacity() - pages.back().size() < length)
        pages.emplace_back().reserve(std::max(length, pageSize));
    std::string& page = pages.back();
    const std::size_t start = page.size();
    page += head;
    if (value)
        appendStoredForm(page, *value);
    return Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(page.size() - start),
                static_cast<std::uint32_t>(value ? head.size() : 0), section, newLineEnd,
                static_cast<std::uint32_t>(pages.size())};
}

// The key part keeps its spelling and the line its line end. A line that
// gets no longer is written over where it is, so a journal written again
// with names of the same length adds nothing.
void IniFile::Impl::rewrite(Span& span, std::string_view value)
{
    const bool quoted = needsQuotes(value);
    const std::size_t length = span.valueStart + value.size() + (quoted ? 2 : 0);
    if (length <= span.length) {
        char* out = (span.page == 0 ? loaded : pages[span.page - 1]).data() + span.start + span.valueStart;
        if (quoted)
            *out++ = '"';
        out = std::copy(value.begin(), value.end(), out);
        if (quoted)
            *out = '"';
        span.length = static_cast<std::uint32_t>(length);
        return;
    }
    scratch.assign(text(span).substr(0, span.valueStart));
    const LineEnd lineEnd = span.end;
    span = appendLine(scratch, value, span.section);
    span.end = lineEnd;
}

// The section a write goes to, added at the end when missing; it becomes
// the one last written to.
std::uint32_t IniFile::Impl::sectionForWrite(std::string_view section)
{
    auto found = findSection(section);
    if (!found) {
        const auto id = static_cast<std::uint32_t>(sections.size());
        spans.push_back(appendLine("[" + std::string(section) + "]", std::nullopt, id));
        nextAdded.push_back(none);
        const auto header = static_cast<std::uint32_t>(spans.size() - 1);
        sections.push_back(SectionInfo{header, header + 1, none});
        sectionIndex.insert(hashIgnoringCase(section), id);
        found = id;
    }
    lastWrittenName.assign(section);
    lastWritten = *found;
    return *found;
}

// Every span in order, new keys at their section's place and new sections
// at the end, through a buffer of moderate size: the journal runs to
// megabytes and need not be copied whole first.
void IniFile::Impl::writeSpans(FileReplacement& out) const
{
    bool lineOpen = false;  // the last line written has no line end yet
    const auto put = [&](std::string_view bytes) { out.append(bytes); };
    const auto putSpan = [&](const Span& span) {
        const std::string_view bytes = text(span);
        put(bytes);
        put(lineEndText(span.end));
        if (span.end != LineEnd::none)
            lineOpen = false;
        else if (!bytes.empty())
            lineOpen = bytes.back() != '\n' && bytes.back() != '\r' && !(span.page == 0 && span.start == 0 && bytes == byteOrderMark);
    };
    // A file that ends without a line end gets one before a line is added.
    const auto putAdded = [&](const Span& span) {
        if (lineOpen)
            put(lineEndText(newLineEnd == LineEnd::none ? LineEnd::lf : newLineEnd));
        putSpan(span);
    };
    const auto putNewKeys = [&](const SectionInfo& section) {
        for (std::uint32_t at = section.firstAdded; at != none; at = nextAdded[at - loadedSpans])
            putAdded(spans[at]);
    };

    std::size_t next = 0;  // sections with a place among the loaded spans come in the order of their places
    for (std::uint32_t at = 0; at <= loadedSpans; ++at) {
        for (; next < sections.size() && sections[next].insertAt == at; ++next)
            putNewKeys(sections[next]);
        if (at < loadedSpans)
            putSpan(spans[at]);
    }
    for (; next < sections.size(); ++next) {
        putAdded(spans[sections[next].header]);
        putNewKeys(sections[next]);
    }
}

IniFile::IniFile(std::string path) : impl_(std::make_unique<Impl>())
{
    impl_->path = std::move(path);
    impl_->load(readWholeFile(impl_->path).value_or(std::string()));
}

IniFile::IniFile(std::string path, Empty) : impl_(std::make_unique<Impl>())
{
    impl_->path = std::move(path);
    impl_->load(std::string());
}

IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

const std::string& IniFile::path() const
{
    return impl_->path;
}

bool IniFile::contains(std::string_view section, std::string_view key) const
{
    return impl_->rawValue(section, key).has_value();
}

std::string IniFile::readText(std::string_view section, std::string_view key,
                              std::string_view defaultValue) const
{
    const auto raw = impl_->rawValue(section, key);
    return std::string(raw ? valueOf(*raw) : defaultValue);
}

std::int32_t IniFile::readNumber(std::string_view section, std::string_view key,
                                 std::int32_t defaultValue) const
{
    const auto raw = impl_->rawValue(section, key);
    if (!raw)
        return defaultValue;
    return readProfileNumber(valueOf(*raw)).value_or(defaultValue);
}

void IniFile::forEachValue(std::string_view section,
                           const std::function<void(std::string_view key, std::string_view value)>& visit) const
{
    const Impl& impl = *impl_;
    const auto found = impl.findSection(section);
    if (!found)
        return;
    // Only keys that can be read have spans of their own: the loaded ones in
    // file order, then those added, which are written after them.
    const SectionInfo& info = impl.sections[*found];
    const auto visitSpan = [&](const Span& span) {
        visit(impl.keyOf(span), valueOf(impl.text(span).substr(span.valueStart)));
    };
    for (std::uint32_t at = info.header + 1; at < info.end; ++at)
        if (impl.spans[at].isKey())
            visitSpan(impl.spans[at]);
    for (std::uint32_t at = info.firstAdded; at != none; at = impl.nextAdded[at - impl.loadedSpans])
        visitSpan(impl.spans[at]);
}

void IniFile::writeText(std::string_view section, std::string_view key, std::string_view value)
{
    Impl& impl = *impl_;
    if (hasLineBreak(value))
        throw std::invalid_argument("a profile value cannot hold a line break");
    const bool sameSection = impl.lastWritten && section == impl.lastWrittenName;
    if (!sameSection)
        impl.checkSectionName(section);
    impl.setKeyHead(key);

    const std::uint32_t target = sameSection ? *impl.lastWritten : impl.sectionForWrite(section);
    const std::uint32_t hash = hashIgnoringCase(key, target + 1);
    if (const auto existing = impl.findKey(hash, target, key)) {
        impl.rewrite(impl.spans[*existing], value);
        return;
    }
    impl.spans.push_back(impl.appendLine(impl.keyHead, value, target));
    impl.nextAdded.push_back(none);
    const auto added = static_cast<std::uint32_t>(impl.spans.size() - 1);
    SectionInfo& info = impl.sections[target];
    if (info.lastAdded == none)
        info.firstAdded = added;
    else
        impl.nextAdded[info.lastAdded - impl.loadedSpans] = added;
    info.lastAdded = added;
    impl.keyIndex.insert(hash, added);
}

void IniFile::save() const
{
    FileReplacement out(impl_->path);
    impl_->writeSpans(out);
    out.commit();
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
    std::string buffer;        // the bytes from file offset `base` on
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
            buffer.reserve(static_cast<std::size_t>(std::min(fileSize - base, IniFile::maximumFileSize)) + chunk);
        buffer.resize(had + chunk);
        ssize_t got;
        do
            got = read(fd, buffer.data() + had, chunk);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throwError(errno, path);
        buffer.resize(had + static_cast<std::size_t>(got));
        atEnd = got == 0;
        if (base + buffer.size() > IniFile::maximumFileSize)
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
            lineEnd = buffer[end] == '\n' ? LineEnd::lf : end + 1 < buffer.size() && buffer[end + 1] == '\n' ? LineEnd::crlf : LineEnd::cr;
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
                line.value = valueOf(line.rawValue);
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

std::string_view profileTrimmed(std::string_view text)
{
    return trimmed(text);
}

std::string_view profileValue(std::string_view raw)
{
    return valueOf(raw);
}

} // namespace kirabo
