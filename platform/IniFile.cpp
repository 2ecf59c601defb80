#include "IniFile.h"

#include "AsciiText.h"
#include "DirHandle.h"
#include "FileReplacement.h"
#include "IniIndex.h"
#include "IniText.h"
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

using namespace ini;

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

struct SectionInfo {
    std::uint32_t header = 0;         // span of the "[name]" line
    std::uint32_t end = 0;            // the loaded spans of the section are (header, end)
    std::uint32_t insertAt = none;    // new keys are written before this loaded span; none: a section added by a write
    std::uint32_t firstAdded = none;  // new keys, in the order written
    std::uint32_t lastAdded = none;
};

[[noreturn]] void throwError(int error, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), path);
}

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

}  // namespace

struct IniFile::Impl {
    std::string path;
    std::string loaded;  // the file as read; values written over in place where they fit
    // The lines written since loading, in pages filled up to their reserved
    // size and never grown, so that writing a line copies only that line.
    std::vector<std::string> pages;
    BlockList<Span> spans;  // the loaded file in order, then the lines added by writes
    std::uint32_t loadedSpans = 0;
    std::vector<std::uint32_t> nextAdded;  // per added key line: the next one of its section
    std::vector<SectionInfo> sections;     // the first of each name in file order, then those added
    HashIndex sectionIndex;
    HashIndex keyIndex;                // key lines by section and key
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

    std::size_t runStart = 0;          // the run of lines not yet given a span
    std::uint32_t current = none;      // none before the first header and in a repeated section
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
            lineEnd = lineEndAt(text, end);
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
            if (!sectionIndex.find(
                    hash, [&](std::uint32_t id) { return equalIgnoringAsciiCase(nameOf(sections[id]), *name); })) {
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
        appendStored(page, *value);
    return Span{static_cast<std::uint32_t>(start),
                static_cast<std::uint32_t>(page.size() - start),
                static_cast<std::uint32_t>(value ? head.size() : 0),
                section,
                newLineEnd,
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
            lineOpen = bytes.back() != '\n' && bytes.back() != '\r'
                       && !(span.page == 0 && span.start == 0 && bytes == byteOrderMark);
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

const std::string& IniFile::path() const { return impl_->path; }

bool IniFile::contains(std::string_view section, std::string_view key) const
{
    return impl_->rawValue(section, key).has_value();
}

std::string IniFile::readText(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    const auto raw = impl_->rawValue(section, key);
    return std::string(raw ? profileValue(*raw) : defaultValue);
}

std::int32_t IniFile::readNumber(std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    const auto raw = impl_->rawValue(section, key);
    if (!raw)
        return defaultValue;
    return readProfileNumber(profileValue(*raw)).value_or(defaultValue);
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
        visit(impl.keyOf(span), profileValue(impl.text(span).substr(span.valueStart)));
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

}  // namespace kirabo
