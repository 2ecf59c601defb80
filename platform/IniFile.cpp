#include "IniFile.h"

#include "IntegerReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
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

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = lowerAscii(c);
    return result;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// A plain scan: find_first_of would search the two-byte set once per byte.
bool hasLineBreak(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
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
// The undo journal holds a hundred thousand names per section and is loaded,
// written and saved on every run, so lines are not separate strings: a line
// is a span of a page, the first page being the loaded file itself and the
// others holding lines written since. Pages are filled up to their reserved
// size and never grown, so writing a line copies only that line.

struct Line {
    std::uint32_t page = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t keyStart = 0;    // relative to start
    std::uint32_t keyLength = 0;
    std::uint32_t valueStart = 0;  // relative to start; 0: not a key line ("=" comes first)

    bool isKey() const { return valueStart != 0; }
};

class LineStore {
public:
    std::string_view text(const Line& line) const
    {
        return std::string_view(pages_[line.page]).substr(line.start, line.length);
    }
    std::string_view key(const Line& line) const { return text(line).substr(line.keyStart, line.keyLength); }
    std::string_view rawValue(const Line& line) const { return text(line).substr(line.valueStart); }

    // The loaded file becomes page 0; its lines are then spans of it.
    std::string_view adopt(std::string bytes)
    {
        pages_.clear();
        pages_.push_back(std::move(bytes));  // moved, not copied: it can be megabytes
        return pages_.front();
    }

    Line span(std::uint32_t page, std::size_t start, std::size_t length) const
    {
        Line line{page, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)};
        if (const auto keyLine = keyLineOf(text(line))) {
            line.keyStart = static_cast<std::uint32_t>(keyLine->key.data() - text(line).data());
            line.keyLength = static_cast<std::uint32_t>(keyLine->key.size());
            line.valueStart = static_cast<std::uint32_t>(keyLine->valueStart);
        }
        return line;
    }

    // Adds "<head><stored form of value>" and returns it as a line.
    // `head` must not point into the store.
    Line append(std::string_view head, std::optional<std::string_view> value = std::nullopt)
    {
        std::string& page = pageWithRoomFor(head.size() + (value ? value->size() + 2 : 0));
        const std::size_t start = page.size();
        page += head;
        if (value)
            appendStoredForm(page, *value);
        return span(static_cast<std::uint32_t>(pages_.size() - 1), start, page.size() - start);
    }

    // `line` with `value` in place of its own; the key part keeps its
    // spelling. A line that gets no longer is written over where it is, so a
    // journal written again with names of the same length needs no new pages.
    Line rewrite(const Line& line, std::string_view value)
    {
        const bool quoted = needsQuotes(value);
        const std::size_t length = line.valueStart + value.size() + (quoted ? 2 : 0);
        if (length <= line.length) {
            char* out = pages_[line.page].data() + line.start + line.valueStart;
            if (quoted)
                *out++ = '"';
            out = std::copy(value.begin(), value.end(), out);
            if (quoted)
                *out = '"';
            Line shorter = line;
            shorter.length = static_cast<std::uint32_t>(length);
            return shorter;
        }
        std::string& page = pageWithRoomFor(length);
        // Taken only now: adding a page may move a short page 0 held inside its string.
        const std::string_view head = text(line).substr(0, line.valueStart);
        const std::size_t start = page.size();
        page += head;  // fits without reallocating, so reading from the same page is safe
        appendStoredForm(page, value);
        return span(static_cast<std::uint32_t>(pages_.size() - 1), start, page.size() - start);
    }

private:
    static constexpr std::size_t pageSize = 256 * 1024;

    // The page written to, with at least `length` bytes to spare.
    std::string& pageWithRoomFor(std::size_t length)
    {
        if (pages_.size() < 2 || pages_.back().capacity() - pages_.back().size() < length) {
            pages_.emplace_back().reserve(std::max<std::size_t>(length, pageSize));
            if (pages_.size() > std::numeric_limits<std::uint32_t>::max())
                throw std::length_error("profile too large");
        }
        return pages_.back();
    }

    std::vector<std::string> pages_;
};

// The keys of one section: an open-addressing table of line numbers that
// compares keys in place. Each slot keeps its key's hash, so a miss and a
// regrowth never have to visit the lines themselves.
class KeyTable {
public:
    struct Probe {
        std::uint32_t hash;
        std::optional<std::size_t> line;  // the line holding the key, when there is one
    };

    Probe probe(const LineStore& store, const std::deque<Line>& lines, std::string_view key) const
    {
        const std::uint32_t hash = hashIgnoringCase(key);
        if (slots_.empty())
            return {hash, std::nullopt};
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.line == 0)
                return {hash, std::nullopt};
            if (slot.hash == hash && equalIgnoringCase(store.key(lines[slot.line - 1]), key))
                return {hash, slot.line - 1};
        }
    }

    // Room for `count` keys without regrowing.
    void reserve(std::size_t count)
    {
        if (count == 0)
            return;
        std::size_t size = 16;
        while (size < count * 2)
            size *= 2;
        if (size > slots_.size())
            rehash(size);
    }

    // Records line `index` for a key that probe() did not find.
    void insert(std::uint32_t hash, std::size_t index)
    {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        place(Slot{hash, static_cast<std::uint32_t>(index + 1)});
        ++count_;
    }

    // Calls `visit` with the line number of every key held, in no order.
    template <typename Visit>
    void forEachLine(Visit visit) const
    {
        for (const Slot& slot : slots_)
            if (slot.line != 0)
                visit(std::size_t{slot.line} - 1);
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t line = 0;  // line number + 1; 0 when free
    };

    static std::uint32_t hashIgnoringCase(std::string_view text)
    {
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, then a final mix
        for (char c : text) {
            hash ^= static_cast<unsigned char>(lowerAscii(c));
            hash *= 1099511628211ull;
        }
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        return static_cast<std::uint32_t>(hash);
    }

    std::size_t mask() const { return slots_.size() - 1; }

    void place(Slot slot)
    {
        std::size_t at = slot.hash & mask();
        while (slots_[at].line != 0)
            at = (at + 1) & mask();
        slots_[at] = slot;
    }

    void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

    void rehash(std::size_t size)
    {
        const std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        for (const Slot& slot : old)
            if (slot.line != 0)
                place(slot);
    }

    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t count_ = 0;
};

struct Section {
    std::deque<Line> lines;  // the header, then the lines after it, in file order
    KeyTable keys;
    bool hasHeader = true;    // false for the lines before the first header
    bool repeatsAKey = false;  // some key has a second line, one that is never read
    std::size_t afterLastWrite = 0;  // the line after the one written last

    // The line of `key` when it is the one after the line written last: a
    // section written again in file order (the journal, on every run) finds
    // its lines there without a table look-up. Where a key is repeated that
    // line might be one that is never read, so only the table can tell.
    std::optional<std::size_t> nextInOrder(const LineStore& store, std::string_view key) const
    {
        if (repeatsAKey || afterLastWrite >= lines.size())
            return std::nullopt;
        const Line& line = lines[afterLastWrite];
        if (!line.isKey() || !equalIgnoringCase(store.key(line), key))
            return std::nullopt;
        return afterLastWrite;
    }
};

[[noreturn]] void throwError(int error, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), path);
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwError(errno, path);
    }
    std::string bytes;
    struct stat status;
    if (fstat(fd, &status) == 0 && status.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(fd);
            throwError(error, path);
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throwError(EFBIG, path);
    return bytes;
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
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

struct IniFile::Impl {
    std::string path;
    LineStore store;
    std::vector<Section> sections;  // the first holds the lines before any header
    std::unordered_map<std::string, std::size_t> sectionIndex;  // lowered name -> first such section

    // Writes come in long runs to one section: the section last written to,
    // spelled exactly as it was then, is checked and looked up only once.
    std::string lastWrittenName;
    std::optional<std::size_t> lastWritten;
    std::string keyHead;  // "<key>=" of the current write, reused from write to write

    void load(std::string bytes);
    void addLine(Line line);
    void indexKeys(Section& section) const;
    const Section* find(std::string_view section) const;
    std::optional<std::string_view> rawValue(std::string_view section, std::string_view key) const;
    void checkSectionName(std::string_view section) const;
    void setKeyHead(std::string_view key);
    std::size_t sectionForWrite(std::string_view section);
    bool writeLines(int fd) const;
};

void IniFile::Impl::load(std::string bytes)
{
    sections.emplace_back().hasHeader = false;
    const std::string_view text = store.adopt(std::move(bytes));
    std::size_t start = 0;
    while (start < text.size()) {
        const auto newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::size_t length = end - start;
        if (length > 0 && text[end - 1] == '\r')
            --length;  // CRLF files read like LF ones; they are written back with LF
        addLine(store.span(0, start, length));
        start = end + 1;
    }
    // Keys are entered once the whole file is read, so that each table is
    // made at its final size and never regrown.
    for (Section& section : sections)
        if (section.hasHeader)
            indexKeys(section);
}

void IniFile::Impl::addLine(Line line)
{
    if (const auto name = sectionNameOf(store.text(line))) {
        sectionIndex.try_emplace(lowered(*name), sections.size());
        sections.emplace_back().lines.push_back(Line{line.page, line.start, line.length});
        return;
    }
    sections.back().lines.push_back(line);
}

void IniFile::Impl::indexKeys(Section& section) const
{
    const auto keyLines = std::count_if(section.lines.begin(), section.lines.end(),
                                        [](const Line& line) { return line.isKey(); });
    section.keys.reserve(static_cast<std::size_t>(keyLines));
    for (std::size_t i = 0; i < section.lines.size(); ++i) {
        const Line& line = section.lines[i];
        if (!line.isKey())
            continue;
        // A repeated key stays in the file but is not read: the first one wins.
        const auto found = section.keys.probe(store, section.lines, store.key(line));
        if (found.line)
            section.repeatsAKey = true;
        else
            section.keys.insert(found.hash, i);
    }
}

const Section* IniFile::Impl::find(std::string_view section) const
{
    const auto s = sectionIndex.find(lowered(section));
    return s == sectionIndex.end() ? nullptr : &sections[s->second];
}

std::optional<std::string_view> IniFile::Impl::rawValue(std::string_view section, std::string_view key) const
{
    const Section* found = find(section);
    if (!found)
        return std::nullopt;
    const auto index = found->keys.probe(store, found->lines, key).line;
    if (!index)
        return std::nullopt;
    return store.rawValue(found->lines[*index]);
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

// The section a write goes to, added at the end when missing; it becomes
// the one last written to.
std::size_t IniFile::Impl::sectionForWrite(std::string_view section)
{
    std::string sectionKey = lowered(section);
    auto s = sectionIndex.find(sectionKey);
    if (s == sectionIndex.end()) {
        const Line headerLine = store.append("[" + std::string(section) + "]");
        s = sectionIndex.emplace(std::move(sectionKey), sections.size()).first;
        sections.emplace_back().lines.push_back(Line{headerLine.page, headerLine.start, headerLine.length});
    }
    lastWrittenName.assign(section);
    lastWritten = s->second;
    return s->second;
}

// Every line, each ending in LF, written through a buffer of moderate size:
// the journal runs to megabytes and need not be copied whole first.
bool IniFile::Impl::writeLines(int fd) const
{
    constexpr std::size_t bufferSize = 256 * 1024;
    std::string buffer;
    buffer.reserve(bufferSize);
    for (const Section& section : sections)
        for (const Line& line : section.lines) {
            if (buffer.size() + line.length + 1 > bufferSize && !buffer.empty()) {
                if (!writeAll(fd, buffer))
                    return false;
                buffer.clear();
            }
            buffer += store.text(line);
            buffer += '\n';
        }
    return writeAll(fd, buffer);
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
    const Section* found = impl_->find(section);
    if (!found)
        return;
    // A repeated key is in the file but cannot be read; the key table holds
    // the line of each key that can. One pass in file order, no look-ups.
    std::vector<bool> readable(found->lines.size(), false);
    found->keys.forEachLine([&](std::size_t line) { readable[line] = true; });
    for (std::size_t i = 0; i < found->lines.size(); ++i)
        if (readable[i]) {
            const Line& line = found->lines[i];
            visit(impl_->store.key(line), valueOf(impl_->store.rawValue(line)));
        }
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

    Section& target = impl.sections[sameSection ? *impl.lastWritten : impl.sectionForWrite(section)];
    std::optional<std::size_t> existing = target.nextInOrder(impl.store, key);
    std::uint32_t hash = 0;
    if (!existing) {
        const auto found = target.keys.probe(impl.store, target.lines, key);
        existing = found.line;
        hash = found.hash;
    }
    if (existing) {
        // The key keeps its spelling and place; its line is rewritten.
        Line& line = target.lines[*existing];
        line = impl.store.rewrite(line, value);
        target.afterLastWrite = *existing + 1;
        return;
    }

    // A new key goes after the section's last key, ahead of any blank or
    // comment lines that lead into the next section. Only lines that are not
    // keys move, so the key table stays valid.
    std::size_t at = target.lines.size();
    while (at > 1 && !target.lines[at - 1].isKey())
        --at;
    target.lines.insert(target.lines.begin() + static_cast<std::ptrdiff_t>(at),
                        impl.store.append(impl.keyHead, value));
    target.keys.insert(hash, at);
    target.afterLastWrite = at + 1;
}

void IniFile::save() const
{
    const std::string& path = impl_->path;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." + name + ".XXXXXX";

    const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        throwError(errno, path);
    bool written = impl_->writeLines(fd) && fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        throwError(error, path);
    }
    // Make the rename itself durable too; the file is whole either way.
    if (const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
}

} // namespace kirabo
