#include "Journal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "AppError.h"
#include "AsciiText.h"
#include "DirHandle.h"
#include "IniFile.h"
#include "IntegerReading.h"
#include "UserFolders.h"

namespace kirabo {

namespace {

constexpr const char* runSection = "Run";
constexpr const char* idKey = "Id";
constexpr const char* stateKey = "State";
constexpr const char* folderKey = "Folder";
constexpr const char* folderIdKey = "FolderId";
constexpr const char* identityByKey = "IdentityBy";
constexpr const char* countSection = "ItemCount";
constexpr const char* countKey = "Count";
constexpr const char* oldSection = "OldName";
constexpr const char* newSection = "NewName";
constexpr const char* identitySection = "Identity";
constexpr const char* contentPrintSection = "ContentPrint";
constexpr const char* temporarySection = "TempName";
constexpr const char* undoTemporarySection = "UndoTempName";
constexpr const char* closingKey = "Closing";

AppError cannotWrite(const std::string& path)
{
    return AppError(ErrorId::FileNotWritable, path);
}

AppError cannotRead(const std::string& path)
{
    return AppError(ErrorId::FileNotReadable, path);
}

const char* stateText(RunState state)
{
    switch (state) {
    case RunState::Planned:
        return "Planned";
    case RunState::Finished:
        return "Finished";
    case RunState::Undoing:
        return "Undoing";
    case RunState::Undone:
        return "Undone";
    }
    return "";
}

// The state's value is written as wide as the widest state, so that each
// later mark fits in its place ("Planned " becomes "Finished"); spaces after
// a value are not part of it.
constexpr std::size_t stateWidth = 8;

std::string stateSlot(RunState state, std::size_t width = stateWidth)
{
    std::string slot = stateText(state);
    slot.resize(std::max(width, slot.size()), ' ');
    return slot;
}

// Writes `text` over the bytes at `at` of the file open as `fd`.
bool writeAt(int fd, std::uint64_t at, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = pwrite(fd, text.data(), text.size(), static_cast<off_t>(at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
        at += static_cast<std::uint64_t>(written);
    }
    return true;
}

// The bytes of the file open as `fd` from `at` to `end`; nothing when they
// cannot all be read.
std::optional<std::string> bytesAt(int fd, std::uint64_t at, std::uint64_t end)
{
    std::string bytes(end - at, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// Whether the file open as `fd` holds `expected` at `at`.
bool holdsAt(int fd, std::uint64_t at, std::string_view expected)
{
    return bytesAt(fd, at, at + expected.size()) == expected;
}

bool hasSize(int fd, std::uint64_t size)
{
    struct stat status;
    return fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size;
}

// Whether `path` still leads to the file open as `fd`.
bool leadsTo(const std::string& path, int fd)
{
    struct stat there, open;
    return stat(path.c_str(), &there) == 0 && fstat(fd, &open) == 0 && there.st_dev == open.st_dev
           && there.st_ino == open.st_ino;
}

// A state that ends a run or an undo is written once the renames it speaks
// of are on disk, and sent to the disk without waiting for it there: lost to
// a power cut, the state before it (Planned, Undoing) stands, which offers
// the undo as for one cut short, and that undo is exact.
void startWriting(int fd)
{
    (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // the write itself has succeeded
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// An unknown state is taken for a run cut short: that is the one that
// offers the undo, and the undo only moves files it recognises.
RunState parseState(std::string_view text)
{
    for (const RunState state : {RunState::Planned, RunState::Finished, RunState::Undoing, RunState::Undone})
        if (equalIgnoringCase(text, stateText(state)))
            return state;
    return RunState::Planned;
}

const char* identityByText(IdentityBy by)
{
    return by == IdentityBy::Content ? "content" : "inode";
}

IdentityBy parseIdentityBy(std::string_view text)
{
    // Anything but "inode" is the weaker promise.
    return equalIgnoringCase(text, "inode") ? IdentityBy::Inode : IdentityBy::Content;
}


// Rows are count + 1, read as a whole 32-bit number; a negative count
// records no rows.
std::int64_t rowsOf(std::int32_t count)
{
    return count < 0 ? 0 : std::int64_t{count} + 1;
}

bool startsWithName(std::string_view text)
{
    constexpr std::string_view name = "name";
    if (text.size() < name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != name[i])
            return false;
    return true;
}

// The row a key names when it is "Name<row>" in any case, the number written
// as rowKey writes it and at most ten digits long.
std::optional<std::int64_t> rowOfKey(std::string_view key)
{
    if (!startsWithName(key))
        return std::nullopt;
    const std::string_view digits = key.substr(4);
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    std::int64_t row = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        row = row * 10 + (c - '0');
    }
    return row;
}

// ---- Writing --------------------------------------------------------------
//
// Line by line as the profile writes a file it starts empty: sections in the
// order they are first written to, "key=value" lines with LF, a value that
// would not read back as written in quotes.

void appendStored(std::string& out, std::string_view value)
{
    const bool quoted = profileValue(value) != value;
    if (quoted)
        out += '"';
    out += value;
    if (quoted)
        out += '"';
}

void appendRowKey(std::string& out, std::int64_t row)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
    out += "Name";
    out.append(digits, end);
}

class JournalWriter {
public:
    JournalWriter(FileReplacement& out, const std::string& path) : out_(out), path_(path) {}

    void section(std::string_view name)
    {
        line_.assign("[");
        line_ += name;
        line_ += "]\n";
        out_.append(line_);
    }
    // Returns where the value lies in the file.
    std::uint64_t key(std::string_view key, std::string_view value)
    {
        line_.assign(key);
        return put(value);
    }
    // A value to be changed in place later, spaces after it and all.
    std::uint64_t slot(std::string_view key, std::string_view value)
    {
        line_.assign(key);
        line_ += '=';
        const std::uint64_t at = out_.size() + line_.size();
        line_ += value;
        line_ += '\n';
        out_.append(line_);
        return at;
    }
    void row(std::int64_t row, std::string_view value)
    {
        line_.clear();
        appendRowKey(line_, row);
        put(value);
    }

private:
    std::uint64_t put(std::string_view value)
    {
        // A line break cannot be recorded; such names never reach here.
        if (hasLineBreak(value))
            throw cannotWrite(path_);
        line_ += '=';
        const std::uint64_t at = out_.size() + line_.size();
        appendStored(line_, value);
        line_ += '\n';
        out_.append(line_);
        return at;
    }

    FileReplacement& out_;
    const std::string& path_;
    std::string line_;
};

// ---- Reading --------------------------------------------------------------

enum class SectionKind : std::uint8_t {
    Other, Run, Count, Old, New, Identity, Temporary, UndoTemporary, ContentPrint
};

SectionKind sectionKind(std::string_view name)
{
    const std::pair<const char*, SectionKind> known[] = {
        {runSection, SectionKind::Run},           {countSection, SectionKind::Count},
        {oldSection, SectionKind::Old},           {newSection, SectionKind::New},
        {identitySection, SectionKind::Identity}, {temporarySection, SectionKind::Temporary},
        {undoTemporarySection, SectionKind::UndoTemporary}, {contentPrintSection, SectionKind::ContentPrint},
    };
    for (const auto& [text, kind] : known)
        if (equalIgnoringCase(name, text))
            return kind;
    return SectionKind::Other;
}

// The "Name<i>" values of one section as they come, held in `Storage` (a
// NameList, or RecordedIdentities). Rows this version writes come as 0, 1,
// 2, ... and are then kept without their numbers.
template <typename Storage>
struct RowColumn {
    std::vector<std::int64_t> rows;  // no entries while the rows are 0, 1, 2, ...
    Storage values;
    bool numbered = false;

    // Held at its size from the first row when the count of rows is known.
    std::size_t expected = 0;

    template <typename Value>
    void add(std::int64_t row, const Value& value)
    {
        if (values.empty())
            values.reserve(expected);
        if (!numbered && row == static_cast<std::int64_t>(values.size())) {
            values.push_back(value);
            return;
        }
        if (!numbered) {
            numbered = true;
            rows.resize(values.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                rows[i] = static_cast<std::int64_t>(i);
        }
        rows.push_back(row);
        values.push_back(value);
    }
    std::size_t size() const { return values.size(); }
    std::int64_t rowAt(std::size_t i) const { return numbered ? rows[i] : static_cast<std::int64_t>(i); }

    // Only rows below `count`, in row order, the first of a repeated key winning.
    void keepBelow(std::int64_t count)
    {
        if (!numbered) {
            if (static_cast<std::int64_t>(values.size()) > count) {
                Storage kept;
                kept.reserve(static_cast<std::size_t>(count));
                for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
                    kept.push_back(values[i]);
                values = std::move(kept);
            }
            return;
        }
        std::vector<std::uint32_t> order;
        for (std::uint32_t i = 0; i < rows.size(); ++i)
            if (rows[i] < count)
                order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return rows[a] < rows[b]; });
        std::vector<std::int64_t> keptRows;
        Storage keptValues;
        for (const std::uint32_t i : order) {
            if (!keptRows.empty() && keptRows.back() == rows[i])
                continue;
            keptRows.push_back(rows[i]);
            keptValues.push_back(values[i]);
        }
        rows = std::move(keptRows);
        values = std::move(keptValues);
    }

    // One value per row of `record`, the empty one where this section names none.
    Storage alignedTo(const JournalRecord& record)
    {
        const std::size_t count = record.oldNames.size();
        if (!numbered && record.rowNumbers.empty() && values.size() == count)
            return std::move(values);
        Storage aligned;
        aligned.reserve(count);
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t row = record.rowNumber(i);
            while (at < size() && rowAt(at) < row)
                ++at;
            if (at < size() && rowAt(at) == row)
                aligned.push_back(values[at]);
            else
                aligned.push_back({});
        }
        return aligned;
    }
};

// The bytes from `start` to `end`, known by a hash of what lies there (as
// read, or as a mark wrote it): a journal holds up to a value per row.
struct Span {
    std::uint64_t start = 0, end = 0;
    std::size_t hash = 0;

    static std::size_t hashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }
    // Whether the file open as `fd` still holds those bytes there.
    bool heldIn(int fd) const
    {
        const std::optional<std::string> bytes = bytesAt(fd, start, end);
        return bytes && hashOf(*bytes) == hash;
    }
};

} // namespace

// Where a journal read for an undo is changed, as the profile would change
// it: a value in place, a new key after its section's last key line, a new
// section at the end.
struct JournalEditPoints {
    ProfileShape shape;
    std::optional<std::uint64_t> runEnd;  // after the last key line of "Run", or its header
    std::optional<Span> state;
    std::optional<std::uint64_t> undoTemporaryEnd;
    std::vector<std::pair<std::int64_t, Span>> undoTemporaryKeys;  // the first of each row, by row
};

namespace {

// The journal as a mark left it: the next mark changes only the state, at `state`.
JournalEditPoints afterMark(const ProfileShape& shape, std::uint64_t size, bool endsOpen, Span state)
{
    JournalEditPoints next;
    next.shape = shape;
    next.shape.size = size;
    next.shape.endsOpen = endsOpen;
    next.runEnd = 0;
    next.state = state;
    return next;
}

// The first value of a key wins, as in the profile.
void takeFirst(std::optional<std::string>& slot, std::string_view value)
{
    if (!slot)
        slot = std::string(value);
}

// The "Run" section as read.
struct RunValues {
    std::optional<std::string> id, state, folder, folderId, identityBy;

    void take(std::string_view key, std::string_view value)
    {
        for (const auto& [name, slot] : {std::pair{idKey, &id}, std::pair{stateKey, &state}, std::pair{folderKey, &folder},
                                         std::pair{folderIdKey, &folderId}, std::pair{identityByKey, &identityBy}})
            if (equalIgnoringCase(key, name))
                takeFirst(*slot, value);
    }

    void fill(std::optional<RunState>& runState, RunHeader& header, bool& hasFolderId, bool& recordsIdentities) const
    {
        if (state)
            runState = parseState(*state);
        header.id = id.value_or("");
        header.folder = folder.value_or("");
        const auto parsed = parseFolderIdentity(folderId.value_or(""));
        hasFolderId = parsed.has_value();
        header.folderId = parsed.value_or(FolderIdentity{});
        recordsIdentities = identityBy.has_value();
        header.identityBy = parseIdentityBy(identityBy.value_or(""));
    }
};

JournalRecord readRecord(int fd, const std::string& path, JournalEditPoints& points)
{
    std::vector<SectionKind> kinds;
    RunValues run;
    std::optional<std::string> count, closing;
    RowColumn<NameList> oldRows, newRows, temporaryRows, undoTemporaryRows;
    RowColumn<RecordedIdentities> identityRows;
    RowColumn<std::vector<std::optional<ContentPrint>>> printRows;

    // The count comes before the rows in a journal this version writes; the
    // rows' lists are then made at their size, though never larger than a
    // file of short lines could fill.
    struct stat status;
    const std::uint64_t most = fd >= 0 && fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) / 16 : 0;
    const auto expectRows = [&](std::string_view countText) {
        const auto rows = static_cast<std::uint64_t>(rowsOf(readProfileNumber(countText).value_or(0)));
        const auto expected = static_cast<std::size_t>(std::min(rows, most));
        oldRows.expected = newRows.expected = identityRows.expected = expected;
    };

    const auto visit = [&](const ProfileLine& line) {
        if (line.isSection) {
            // A section of names ends: what growing left over goes back
            // before the next section grows.
            if (!kinds.empty() && kinds.back() == SectionKind::Old)
                oldRows.values.shrinkToFit();
            else if (!kinds.empty() && kinds.back() == SectionKind::New)
                newRows.values.shrinkToFit();
            kinds.push_back(sectionKind(line.name));
            if (kinds.back() == SectionKind::Run)
                points.runEnd = line.end;
            else if (kinds.back() == SectionKind::UndoTemporary)
                points.undoTemporaryEnd = line.end;
            return;
        }
        const auto row = [&] { return rowOfKey(line.name); };
        switch (kinds[line.section]) {
        case SectionKind::Run:
            points.runEnd = line.end;
            if (!run.state && equalIgnoringCase(line.name, stateKey))
                points.state = Span{line.valueStart, line.valueEnd, Span::hashOf(line.rawValue)};
            run.take(line.name, line.value);
            break;
        case SectionKind::Count:
            if (equalIgnoringCase(line.name, countKey) && !count) {
                takeFirst(count, line.value);
                expectRows(*count);
            }
            break;
        case SectionKind::Old:
            if (const auto r = row())
                oldRows.add(*r, line.value);
            break;
        case SectionKind::New:
            if (const auto r = row())
                newRows.add(*r, line.value);
            break;
        case SectionKind::Identity:
            if (const auto r = row())
                identityRows.add(*r, parseIdentity(line.value));
            break;
        case SectionKind::ContentPrint:
            if (const auto r = row())
                printRows.add(*r, parseContentPrint(line.value));
            break;
        case SectionKind::Temporary:
            if (const auto r = row())
                temporaryRows.add(*r, line.value);
            else if (equalIgnoringCase(line.name, closingKey))
                takeFirst(closing, line.value);
            break;
        case SectionKind::UndoTemporary:
            points.undoTemporaryEnd = line.end;
            if (const auto r = row()) {
                undoTemporaryRows.add(*r, line.value);
                points.undoTemporaryKeys.push_back(
                    {*r, Span{line.valueStart, line.valueEnd, Span::hashOf(line.rawValue)}});
            }
            break;
        case SectionKind::Other:
            break;
        }
    };
    if (fd >= 0)
        points.shape = scanProfile(fd, path, visit);

    auto& keys = points.undoTemporaryKeys;
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    keys.erase(std::unique(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               keys.end());

    JournalRecord record;
    run.fill(record.state, record.header, record.hasFolderId, record.recordsIdentities);

    const std::int64_t counted = rowsOf(count ? readProfileNumber(*count).value_or(0) : 0);
    oldRows.keepBelow(counted);
    newRows.keepBelow(counted);
    if (!oldRows.numbered && !newRows.numbered && oldRows.size() == newRows.size()) {
        // As this version writes them: the names are taken as they are.
        record.oldNames = std::move(oldRows.values);
        record.newNames = std::move(newRows.values);
    } else {
        // A row without a name of its own repeats the row before it: the
        // same pair again, which has nothing left to undo. So only the rows
        // that name something are kept, and a count or a row number far
        // beyond the names in the file costs nothing.
        const std::size_t most = std::max(oldRows.size(), newRows.size());
        record.oldNames.reserve(most);
        record.newNames.reserve(most);
        record.rowNumbers.reserve(most);
        std::string_view oldName, newName;
        std::size_t o = 0, n = 0;
        while (o < oldRows.size() || n < newRows.size()) {
            constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
            const std::int64_t row =
                std::min(o < oldRows.size() ? oldRows.rowAt(o) : none, n < newRows.size() ? newRows.rowAt(n) : none);
            if (o < oldRows.size() && oldRows.rowAt(o) == row)
                oldName = oldRows.values[o++];
            if (n < newRows.size() && newRows.rowAt(n) == row)
                newName = newRows.values[n++];
            record.oldNames.push_back(oldName);
            record.newNames.push_back(newName);
            record.rowNumbers.push_back(row);
        }
    }
    oldRows = {};
    newRows = {};

    // Temporary names are only ever recorded together with "Closing".
    if (closing) {
        temporaryRows.keepBelow(counted);
        record.temporaryNames = temporaryRows.alignedTo(record);
    }
    record.closing = closing.value_or("") == "1";
    if (record.recordsIdentities) {
        identityRows.keepBelow(counted);
        record.identities = identityRows.alignedTo(record);
        if (printRows.size() > 0) {
            printRows.keepBelow(counted);
            record.contentPrints = printRows.alignedTo(record);
        }
    }
    undoTemporaryRows.keepBelow(counted);
    if (undoTemporaryRows.size() > 0)
        record.undoTemporaryNames = undoTemporaryRows.alignedTo(record);
    return record;
}

// Opens the journal for reading; -1 when there is none.
int openJournal(const std::string& path)
{
    try {
        return openProfile(path);
    } catch (const std::system_error&) {
        throw cannotRead(path);
    }
}

JournalRecord readJournalFrom(int fd, const std::string& path, JournalEditPoints& points)
{
    try {
        return readRecord(fd, path, points);
    } catch (const std::system_error&) {
        throw cannotRead(path);
    } catch (const std::length_error&) {
        throw cannotRead(path);  // names beyond what a journal can hold
    }
}

// ---- The head of the journal --------------------------------------------
//
// A journal of a large run is tens of megabytes, and the start-up check
// needs only what this version writes before the first rows: the "Run" and
// "ItemCount" sections and the first line of "NewName". The file is read by
// the very rules of the full reader, and only as far as needed: a section's
// keys are read only where it first appears, so once both of those sections
// are over and "NewName" has given its first row, nothing later in the file
// can change what was found.

struct HeadValues {
    RunValues run;
    std::optional<std::string> count, firstNewName;
};

} // namespace

std::string newRunId()
{
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        // No random source: time and process tell runs apart well enough.
        const auto now = static_cast<unsigned long long>(time(nullptr)) ^ (static_cast<unsigned long long>(getpid()) << 32);
        for (std::size_t i = 0; i < 8; ++i)
            bytes[i] ^= static_cast<unsigned char>(now >> (8 * i));
    }
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char byte : bytes) {
        id += digits[byte >> 4];
        id += digits[byte & 15];
    }
    return id;
}

RunJournal::RunJournal(const std::string& path) : path_(path)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && makeFolders(path.substr(0, slash)) != 0)
        throw cannotWrite(path_);
}

RunJournal::~RunJournal() = default;

void RunJournal::record(const RunHeader& header, const std::vector<std::string>& oldNames,
                        const std::vector<std::string>& newNames,
                        const std::vector<std::string>& temporaryNames, const IdentityOfRow& identityOf,
                        const PrintOfRow& printOf)
{
    // A name with a line break is never renamed and cannot be recorded: its
    // row is kept as one that needs nothing.
    const auto recordable = [&](std::size_t row) {
        return !hasLineBreak(oldNames[row]) && !hasLineBreak(newNames[row]);
    };
    const auto recorded = [&](const std::vector<std::string>& names, std::size_t row) -> std::string_view {
        return recordable(row) ? std::string_view(names[row]) : std::string_view();
    };
    const std::size_t rows = oldNames.size();
    const bool hasTemporaries = std::any_of(temporaryNames.begin(), temporaryNames.end(),
                                            [](const std::string& name) { return !name.empty(); });
    try {
        auto out = std::make_unique<FileReplacement>(path_);
        JournalWriter journal(*out, path_);
        // The head first, so that the start-up check reads no further.
        journal.section(runSection);
        journal.key(idKey, header.id);
        const std::uint64_t stateAt = journal.slot(stateKey, stateSlot(RunState::Planned));
        // A path with a line break cannot be recorded; the folder's identity still is.
        journal.key(folderKey, hasLineBreak(header.folder) ? std::string_view() : header.folder);
        journal.key(folderIdKey, folderIdentityText(header.folderId));
        journal.key(identityByKey, identityByText(header.identityBy));
        journal.section(countSection);
        journal.key(countKey, std::to_string(std::int64_t(rows) - 1));
        if (!newNames.empty())
            journal.section(newSection);
        for (std::size_t i = 0; i < newNames.size(); ++i)
            journal.row(std::int64_t(i), recorded(newNames, i));
        if (rows > 0)
            journal.section(oldSection);
        for (std::size_t i = 0; i < rows; ++i)
            journal.row(std::int64_t(i), recorded(oldNames, i));
        // Each file is looked at only now, right before the renames.
        bool identitiesBegun = false;
        std::string text;
        std::vector<std::pair<std::size_t, ContentPrint>> prints;
        for (std::size_t i = 0; identityOf && i < rows; ++i) {
            if (!recordable(i))
                continue;
            if (const std::optional<FileIdentity> identity = identityOf(i)) {
                if (!std::exchange(identitiesBegun, true))
                    journal.section(identitySection);
                text.clear();
                appendIdentityText(text, *identity);
                journal.row(std::int64_t(i), text);
                if (const std::optional<ContentPrint> print = printOf ? printOf(i) : std::nullopt)
                    prints.emplace_back(i, *print);
            }
        }
        if (!prints.empty())
            journal.section(contentPrintSection);
        for (const auto& [row, print] : prints)
            journal.row(std::int64_t(row), contentPrintText(print));
        bool temporariesBegun = false;
        for (std::size_t i = 0; i < temporaryNames.size() && i < rows; ++i) {
            if (temporaryNames[i].empty())
                continue;
            if (!std::exchange(temporariesBegun, true))
                journal.section(temporarySection);
            journal.row(std::int64_t(i), temporaryNames[i]);
        }
        std::uint64_t closingAt = 0;
        if (hasTemporaries) {
            if (!temporariesBegun)
                journal.section(temporarySection);
            closingAt = journal.key(closingKey, "0");
        }
        out->commit();
        size_ = out->size();
        written_ = std::move(out);
        stateAt_ = stateAt;
        closingAt_ = closingAt;
    } catch (const std::system_error&) {
        throw cannotWrite(path_);
    }
}

void RunJournal::markFinished()
{
    if (!written_)
        return;
    // In place, in the journal as recorded: the state, and (for earlier
    // versions: every cycle was opened and closed) "Closing" from 0 to 1.
    // A journal another window has put in its place since is left alone.
    // Cut short, the write leaves a state that reads as a run cut short.
    const std::unique_ptr<FileReplacement> written = std::move(written_);
    const int fd = written->fd();
    if (!leadsTo(path_, fd))
        return;
    // Written into only while it is still the file recorded, byte for byte
    // where the mark goes: one cut short or written over since (by hand, by
    // another program) is not this run's journal any more.
    const bool recognised = hasSize(fd, size_) && holdsAt(fd, stateAt_, stateSlot(RunState::Planned))
                            && (closingAt_ == 0 || holdsAt(fd, closingAt_, "0"));
    const bool marked = recognised && writeAt(fd, stateAt_, stateSlot(RunState::Finished))
                        && (closingAt_ == 0 || writeAt(fd, closingAt_, "1"));
    if (!marked)
        throw cannotWrite(path_);
    startWriting(fd);
}

UndoJournal::UndoJournal(const std::string& path)
    : path_(path), fd_(openJournal(path)), points_(std::make_unique<JournalEditPoints>())
{
    try {
        record_ = readJournalFrom(fd_, path_, *points_);
    } catch (...) {
        if (fd_ >= 0)
            close(fd_);
        throw;
    }
}

UndoJournal::~UndoJournal()
{
    if (fd_ >= 0)
        close(fd_);
}

bool UndoJournal::markUndoing(const std::vector<std::string>& undoTemporaryNames)
{
    return mark(RunState::Undoing, undoTemporaryNames);
}

void UndoJournal::markUndone()
{
    (void)mark(RunState::Undone, {});  // the undo is over either way
}

// The journal as read (or as the last mark left it) with a new state and
// the undo's temporary names, changed as the profile changes a file: a
// value in place, a new key after the last key line of its section, a new
// section at the end; every other byte as it was.
bool UndoJournal::mark(RunState state, const std::vector<std::string>& undoTemporaryNames)
{
    struct Edit {
        std::uint64_t at;
        std::uint64_t drop;  // bytes replaced
        std::string text;
        std::size_t stateAt = std::string::npos;  // where the state's value lies in `text`
        bool addsLines = false;                   // `text` is whole lines of its own
    };
    const JournalEditPoints& points = *points_;
    const std::string lineEnd(points.shape.lineEnd);
    std::vector<Edit> edits;
    std::string added;  // new sections, at the end
    std::size_t stateInAdded = std::string::npos;
    const std::string_view stateValue = stateText(state);

    if (points.state) {
        edits.push_back({points.state->start, points.state->end - points.state->start, std::string(stateValue), 0});
    } else if (points.runEnd) {
        const std::string line = std::string(stateKey) + "=";
        edits.push_back({*points.runEnd, 0, line + std::string(stateValue) + lineEnd, line.size(), true});
    } else {
        added = "[" + std::string(runSection) + "]" + lineEnd + stateKey + "=";
        stateInAdded = added.size();
        added += std::string(stateValue) + lineEnd;
    }

    std::string newKeys;  // of an "UndoTempName" section already there
    std::string newSection;
    auto key = points.undoTemporaryKeys.begin();
    for (std::size_t i = 0; i < undoTemporaryNames.size() && i < record_.oldNames.size(); ++i) {
        const std::string& name = undoTemporaryNames[i];
        if (name.empty())
            continue;
        if (hasLineBreak(name))
            throw cannotWrite(path_);
        const std::int64_t row = record_.rowNumber(i);
        while (key != points.undoTemporaryKeys.end() && key->first < row)
            ++key;
        if (key != points.undoTemporaryKeys.end() && key->first == row) {
            std::string stored;
            appendStored(stored, name);
            edits.push_back({key->second.start, key->second.end - key->second.start, std::move(stored)});
            continue;
        }
        std::string& to = points.undoTemporaryEnd ? newKeys : newSection;
        appendRowKey(to, row);
        to += '=';
        appendStored(to, name);
        to += lineEnd;
    }
    if (!newKeys.empty())
        edits.push_back({*points.undoTemporaryEnd, 0, std::move(newKeys), std::string::npos, true});
    if (!newSection.empty())
        added += "[" + std::string(undoTemporarySection) + "]" + lineEnd + newSection;
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });

    bool elsewhere = false;
    const int writable = openAgainForWriting(elsewhere);
    if (elsewhere)
        return false;  // another window's journal, or none: not this undo's to mark
    const FdCloser closer{writable};
    // The journal is changed only while it is the file as read, of the same
    // length and with the same bytes where the marks go: one cut short or
    // written over since is not written into, nor copied from.
    const int current = writable >= 0 ? writable : fd_;
    bool asRead = hasSize(current, points.shape.size) && (!points.state || points.state->heldIn(current));
    for (const auto& [row, span] : points.undoTemporaryKeys)
        asRead = asRead && span.heldIn(current);
    if (!asRead)
        throw cannotWrite(path_);
    if (writable >= 0) {
        // As the run wrote it, and after a first mark: only the state
        // changes, in place, and new sections go at the end.
        if (edits.size() == 1 && points.state && edits.front().drop >= stateValue.size()) {
            const std::uint64_t size = points.shape.size;
            if (!added.empty() && points.shape.endsOpen)
                added.insert(0, lineEnd);
            // Undoing, with the undo's temporary names, is on disk before
            // the undo's first rename.
            const std::string slot = stateSlot(state, edits.front().drop);
            bool marked = writeAt(writable, size, added) && writeAt(writable, points.state->start, slot);
            if (marked && state == RunState::Undone)
                startWriting(writable);
            else if (marked)
                marked = fdatasync(writable) == 0;
            if (!marked)
                throw cannotWrite(path_);
            *points_ = afterMark(points.shape, size + added.size(), points.shape.endsOpen && added.empty(),
                                 Span{points.state->start, points.state->end, Span::hashOf(slot)});
            return true;
        }
    }

    try {
        auto out = std::make_unique<FileReplacement>(path_);
        const std::uint64_t size = points.shape.size;
        bool lineOpen = points.shape.endsOpen;  // at the end of the file
        const auto atEnd = [&](std::uint64_t at) {
            // A line added after a last line without a line end needs one first.
            if (at == size && lineOpen) {
                out->append(lineEnd);
                lineOpen = false;
            }
        };
        std::uint64_t stateAt = 0, copied = 0;
        for (const Edit& edit : edits) {
            out->copy(fd_, copied, edit.at - copied);
            if (edit.addsLines)
                atEnd(edit.at);
            if (edit.stateAt != std::string::npos)
                stateAt = out->size() + edit.stateAt;
            out->append(edit.text);
            copied = edit.at + edit.drop;
        }
        out->copy(fd_, copied, size - copied);
        if (!added.empty()) {
            atEnd(size);
            if (stateInAdded != std::string::npos)
                stateAt = out->size() + stateInAdded;
            out->append(added);
        }
        out->commit();

        *points_ = afterMark(points.shape, out->size(), lineOpen,
                             Span{stateAt, stateAt + stateValue.size(), Span::hashOf(stateValue)});
        if (fd_ >= 0)
            close(fd_);
        fd_ = dup(out->fd());
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), path_);
    } catch (const std::system_error&) {
        throw cannotWrite(path_);
    }
    return true;
}

// The journal read, opened once more to be written in place; -1 when it
// cannot be, with `elsewhere` set when the path no longer leads to it.
int UndoJournal::openAgainForWriting(bool& elsewhere) const
{
    elsewhere = false;
    struct stat read {};
    if (fd_ < 0 || fstat(fd_, &read) != 0)
        return -1;
    const auto isRead = [&](const struct stat& now) { return now.st_dev == read.st_dev && now.st_ino == read.st_ino; };
    const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat now {};
    if (fd < 0) {
        elsewhere = errno == ENOENT || (stat(path_.c_str(), &now) == 0 && !isRead(now));
        return -1;
    }
    if (fstat(fd, &now) != 0 || !isRead(now)) {
        elsewhere = true;
        close(fd);
        return -1;
    }
    return fd;
}

JournalRecord readJournal(const std::string& path)
{
    const FdCloser file{openJournal(path)};
    JournalEditPoints points;
    return readJournalFrom(file.fd, path, points);
}

std::optional<JournalHead> readJournalHead(const std::string& path, const std::string& defaultFirstName)
{
    try {
        const int fd = openProfile(path);
        if (fd < 0)
            return std::nullopt;
        const FdCloser closer{fd};
        std::vector<SectionKind> kinds;
        bool sawRun = false, sawCount = false;
        HeadValues values;
        scanProfileWhile(fd, path, [&](const ProfileLine& line) {
            if (line.isSection) {
                kinds.push_back(sectionKind(line.name));
                sawRun = sawRun || kinds.back() == SectionKind::Run;
                sawCount = sawCount || kinds.back() == SectionKind::Count;
                return true;
            }
            if (kinds[line.section] == SectionKind::Run)
                values.run.take(line.name, line.value);
            else if (kinds[line.section] == SectionKind::Count && equalIgnoringCase(line.name, countKey))
                takeFirst(values.count, line.value);
            else if (kinds[line.section] == SectionKind::New && equalIgnoringCase(line.name, "Name0"))
                takeFirst(values.firstNewName, line.value);
            // Inside "NewName", the other two sections are over for good.
            return !(kinds[line.section] == SectionKind::New && sawRun && sawCount && values.firstNewName);
        });
        if (!values.count && !values.firstNewName && !values.run.state)
            return std::nullopt;
        JournalHead head;
        values.run.fill(head.state, head.header, head.hasFolderId, head.recordsIdentities);
        head.count = values.count ? readProfileNumber(*values.count).value_or(0) : 0;
        head.firstNewName = values.firstNewName.value_or(defaultFirstName);
        return head;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace kirabo
