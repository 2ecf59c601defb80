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

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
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

// Appends the text that valueOf turns back into `value`.
void appendStoredForm(std::string& out, std::string_view value)
{
    const bool quoted = valueOf(value) != value;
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
        pages_.assign(1, std::move(bytes));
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
    Line append(std::string_view head, std::optional<std::string_view> value = std::nullopt)
    {
        const std::size_t longest = head.size() + (value ? value->size() + 2 : 0);
        if (pages_.size() < 2 || pages_.back().capacity() - pages_.back().size() < longest) {
            pages_.emplace_back().reserve(std::max<std::size_t>(longest, pageSize));
            if (pages_.size() > std::numeric_limits<std::uint32_t>::max())
                throw std::length_error("profile too large");
        }
        std::string& page = pages_.back();
        const std::size_t start = page.size();
        page += head;
        if (value)
            appendStoredForm(page, *value);
        return span(static_cast<std::uint32_t>(pages_.size() - 1), start, page.size() - start);
    }

private:
    static constexpr std::size_t pageSize = 256 * 1024;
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

    // Records line `index` for a key that probe() did not find.
    void insert(std::uint32_t hash, std::size_t index)
    {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        place(Slot{hash, static_cast<std::uint32_t>(index + 1)});
        ++count_;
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

    void grow()
    {
        const std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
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

    void load(std::string bytes);
    void addLine(Line line);
    std::optional<std::string_view> rawValue(std::string_view section, std::string_view key) const;
    std::string serialised() const;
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
}

void IniFile::Impl::addLine(Line line)
{
    if (const auto name = sectionNameOf(store.text(line))) {
        sectionIndex.try_emplace(lowered(*name), sections.size());
        sections.emplace_back().lines.push_back(Line{line.page, line.start, line.length});
        return;
    }
    Section& section = sections.back();
    section.lines.push_back(line);
    if (line.isKey() && section.hasHeader) {
        // A repeated key stays in the file but is not read: the first one wins.
        const auto found = section.keys.probe(store, section.lines, store.key(line));
        if (!found.line)
            section.keys.insert(found.hash, section.lines.size() - 1);
    }
}

std::optional<std::string_view> IniFile::Impl::rawValue(std::string_view section, std::string_view key) const
{
    const auto s = sectionIndex.find(lowered(section));
    if (s == sectionIndex.end())
        return std::nullopt;
    const Section& found = sections[s->second];
    const auto index = found.keys.probe(store, found.lines, key).line;
    if (!index)
        return std::nullopt;
    return store.rawValue(found.lines[*index]);
}

std::string IniFile::Impl::serialised() const
{
    std::size_t size = 0;
    for (const Section& section : sections)
        for (const Line& line : section.lines)
            size += line.length + 1;
    std::string bytes;
    bytes.reserve(size);
    for (const Section& section : sections)
        for (const Line& line : section.lines) {
            bytes += store.text(line);
            bytes += '\n';
        }
    return bytes;
}

IniFile::IniFile(std::string path) : impl_(std::make_unique<Impl>())
{
    impl_->path = std::move(path);
    impl_->load(readWholeFile(impl_->path).value_or(std::string()));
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

void IniFile::writeText(std::string_view section, std::string_view key, std::string_view value)
{
    if (hasLineBreak(value))
        throw std::invalid_argument("a profile value cannot hold a line break");
    // Names are checked by reading back the lines they would make.
    const std::string header = "[" + std::string(section) + "]";
    const auto headerName = sectionNameOf(header);
    if (hasLineBreak(section) || !headerName || *headerName != section)
        throw std::invalid_argument("not a usable section name: " + std::string(section));
    const std::string keyHead = std::string(key) + "=";
    const auto keyLine = keyLineOf(keyHead);
    if (hasLineBreak(key) || !keyLine || keyLine->key != key)
        throw std::invalid_argument("not a usable key name: " + std::string(key));

    Impl& impl = *impl_;
    std::string sectionKey = lowered(section);
    auto s = impl.sectionIndex.find(sectionKey);
    if (s == impl.sectionIndex.end()) {
        const Line headerLine = impl.store.append(header);
        s = impl.sectionIndex.emplace(std::move(sectionKey), impl.sections.size()).first;
        impl.sections.emplace_back().lines.push_back(Line{headerLine.page, headerLine.start, headerLine.length});
    }
    Section& target = impl.sections[s->second];

    const auto found = target.keys.probe(impl.store, target.lines, key);
    if (found.line) {
        // The key keeps its spelling and place; its line is rewritten.
        Line& line = target.lines[*found.line];
        const std::string head(impl.store.text(line).substr(0, line.valueStart));
        line = impl.store.append(head, value);
        return;
    }

    // A new key goes after the section's last key, ahead of any blank or
    // comment lines that lead into the next section. Only lines that are not
    // keys move, so the key table stays valid.
    std::size_t at = target.lines.size();
    while (at > 1 && !target.lines[at - 1].isKey())
        --at;
    target.lines.insert(target.lines.begin() + static_cast<std::ptrdiff_t>(at),
                        impl.store.append(keyHead, value));
    target.keys.insert(found.hash, at);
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
    const std::string bytes = impl_->serialised();
    bool written = writeAll(fd, bytes) && fsync(fd) == 0;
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
