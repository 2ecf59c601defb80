#include "Journal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <limits>
#include <optional>
#include <system_error>

#include "AppError.h"
#include "AsciiText.h"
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


std::string rowKey(std::size_t row)
{
    return "Name" + std::to_string(row);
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

struct NamedRow {
    std::int64_t row;
    std::string_view name;
};

// The "Name<i>" values of one section below row `rows`, in row order.
std::vector<NamedRow> namedRows(const IniFile& file, const char* section, std::int64_t rows)
{
    std::vector<NamedRow> named;
    file.forEachValue(section, [&](std::string_view key, std::string_view value) {
        if (const auto row = rowOfKey(key); row && *row < rows)
            named.push_back({*row, value});
    });
    // Written in row order, so this is normally a check; a profile never
    // shows one key twice, so rows are distinct.
    const auto byRow = [](const NamedRow& a, const NamedRow& b) { return a.row < b.row; };
    if (!std::is_sorted(named.begin(), named.end(), byRow))
        std::sort(named.begin(), named.end(), byRow);
    return named;
}

// Walks the rows of one section alongside the rows of the record, which
// come in ascending order.
class RowCursor {
public:
    explicit RowCursor(const std::vector<NamedRow>& rows) : at_(rows.begin()), end_(rows.end()) {}
    std::string_view at(std::int64_t row)
    {
        while (at_ != end_ && at_->row < row)
            ++at_;
        return at_ != end_ && at_->row == row ? at_->name : std::string_view();
    }

private:
    std::vector<NamedRow>::const_iterator at_, end_;
};

void readHeader(const IniFile& file, std::optional<RunState>& state, RunHeader& header, bool& hasFolderId,
                bool& recordsIdentities)
{
    if (file.contains(runSection, stateKey))
        state = parseState(file.readText(runSection, stateKey, ""));
    header.id = file.readText(runSection, idKey, "");
    header.folder = file.readText(runSection, folderKey, "");
    const auto folderId = parseFolderIdentity(file.readText(runSection, folderIdKey, ""));
    hasFolderId = folderId.has_value();
    header.folderId = folderId.value_or(FolderIdentity{});
    recordsIdentities = file.contains(runSection, identityByKey);
    header.identityBy = parseIdentityBy(file.readText(runSection, identityByKey, ""));
}

JournalRecord readRecord(const IniFile& file)
{
    const std::int64_t counted = rowsOf(file.readNumber(countSection, countKey, 0));
    const std::vector<NamedRow> oldRows = namedRows(file, oldSection, counted);
    const std::vector<NamedRow> newRows = namedRows(file, newSection, counted);
    // Temporary names are only ever recorded together with "Closing".
    const bool temporaries = file.contains(temporarySection, closingKey);
    const std::vector<NamedRow> temporaryRows =
        temporaries ? namedRows(file, temporarySection, counted) : std::vector<NamedRow>();

    JournalRecord record;
    readHeader(file, record.state, record.header, record.hasFolderId, record.recordsIdentities);
    const std::vector<NamedRow> identityRows =
        record.recordsIdentities ? namedRows(file, identitySection, counted) : std::vector<NamedRow>();
    const std::vector<NamedRow> undoTemporaryRows = namedRows(file, undoTemporarySection, counted);

    // A row without a name of its own repeats the row before it: the same
    // pair again, which has nothing left to undo. So only the rows that
    // name something are kept, and a count or a row number far beyond the
    // names in the file costs nothing.
    const std::size_t most = std::max(oldRows.size(), newRows.size());
    record.oldNames.reserve(most);
    record.newNames.reserve(most);
    record.rowNumbers.reserve(most);
    std::string_view oldName, newName;
    auto o = oldRows.begin(), n = newRows.begin();
    RowCursor temporary(temporaryRows), identity(identityRows), undoTemporary(undoTemporaryRows);
    while (o != oldRows.end() || n != newRows.end()) {
        constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
        const std::int64_t row = std::min(o != oldRows.end() ? o->row : none, n != newRows.end() ? n->row : none);
        if (o != oldRows.end() && o->row == row)
            oldName = (o++)->name;
        if (n != newRows.end() && n->row == row)
            newName = (n++)->name;
        record.oldNames.emplace_back(oldName);
        record.newNames.emplace_back(newName);
        record.rowNumbers.push_back(row);
        if (temporaries)
            record.temporaryNames.emplace_back(temporary.at(row));
        if (record.recordsIdentities)
            record.identities.push_back(parseIdentity(identity.at(row)));
        if (!undoTemporaryRows.empty())
            record.undoTemporaryNames.emplace_back(undoTemporary.at(row));
    }
    record.closing = file.readText(temporarySection, closingKey, "") == "1";
    return record;
}

IniFile loadJournal(const std::string& path)
{
    try {
        return IniFile(path);
    } catch (const std::system_error&) {
        throw cannotRead(path);
    }
}

// ---- The head of the journal --------------------------------------------
//
// A journal of a large run is tens of megabytes, and the start-up check
// needs only what this version writes before the first rows: the "Run" and
// "ItemCount" sections and the first line of "NewName". They are read here
// by the profile's rules (names ignoring case, values trimmed and losing one
// pair of quotes, the first of a repeated key winning); a journal laid out
// otherwise is read whole.

struct HeadValues {
    std::vector<std::pair<std::string, std::string>> run, count;
    std::optional<std::string> firstNewName;

    static const std::string* find(const std::vector<std::pair<std::string, std::string>>& values,
                                   std::string_view key)
    {
        for (const auto& [k, v] : values)
            if (equalIgnoringCase(k, key))
                return &v;
        return nullptr;
    }
};

// The head as this version writes it, or nothing when the file is laid out
// otherwise or its head is not within the first bytes.
std::optional<HeadValues> readHeadValues(const std::string& path, bool& missing)
{
    constexpr std::size_t headLimit = 64 * 1024;
    // As the profile reads: only a regular file, opened without waiting on a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return std::nullopt;  // the profile refuses it, with its own error
    }
    std::string bytes(headLimit, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    const bool whole = got < headLimit;
    bytes.resize(got);

    enum class In { Nothing, Run, Count, NewName, Other };
    In in = In::Nothing;
    bool sawRun = false, sawCount = false;
    HeadValues values;
    std::string_view text = bytes;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos && !whole)
            return std::nullopt;  // the head runs past what was read
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view stripped = profileTrimmed(line);
        if (stripped.empty() || stripped.front() == ';' || stripped.front() == '#')
            continue;
        if (stripped.front() == '[') {
            const std::size_t close = stripped.find(']');
            if (close == std::string_view::npos)
                continue;  // neither a header nor a key line
            const std::string_view name = profileTrimmed(stripped.substr(1, close - 1));
            if (in == In::NewName)
                return std::nullopt;  // "NewName" without rows
            if (in == In::Nothing && !equalIgnoringCase(name, runSection))
                return std::nullopt;  // not laid out by this version
            if (equalIgnoringCase(name, runSection) && !sawRun) {
                in = In::Run;
                sawRun = true;
            } else if (equalIgnoringCase(name, countSection) && !sawCount) {
                in = In::Count;
                sawCount = true;
            } else if (equalIgnoringCase(name, newSection) && sawCount) {
                in = In::NewName;
            } else {
                return std::nullopt;
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = profileTrimmed(line.substr(0, equals));
        const std::string_view value = profileValue(line.substr(equals + 1));
        auto& section = in == In::Run ? values.run : values.count;
        switch (in) {
        case In::Run:
        case In::Count:
            if (!HeadValues::find(section, key))
                section.emplace_back(key, value);
            break;
        case In::NewName:
            if (!equalIgnoringCase(key, "Name0"))
                return std::nullopt;
            values.firstNewName = std::string(value);
            return values;
        default:
            return std::nullopt;
        }
    }
    // The file ends inside the head: a run of no rows, or no "NewName".
    if (!whole || !sawRun || !sawCount)
        return std::nullopt;
    return values;
}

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
    file_.emplace(path_, IniFile::Empty{});
}

void RunJournal::record(const RunHeader& header, const std::vector<std::string>& oldNames,
                        const std::vector<std::string>& newNames,
                        const std::vector<std::string>& temporaryNames,
                        const std::vector<std::optional<FileIdentity>>& identities)
{
    hasTemporaries_ = std::any_of(temporaryNames.begin(), temporaryNames.end(),
                                  [](const std::string& name) { return !name.empty(); });
    // A name with a line break is never renamed and cannot be recorded: its
    // row is kept as one that needs nothing.
    const auto recordable = [&](std::size_t row) {
        return !hasLineBreak(oldNames[row]) && !hasLineBreak(newNames[row]);
    };
    const auto recorded = [&](const std::vector<std::string>& names, std::size_t row) -> std::string_view {
        return recordable(row) ? std::string_view(names[row]) : std::string_view();
    };
    try {
        // The head first, so that the start-up check reads no further.
        file_->writeText(runSection, idKey, header.id);
        file_->writeText(runSection, stateKey, stateText(RunState::Planned));
        // A path with a line break cannot be recorded; the folder's identity still is.
        file_->writeText(runSection, folderKey, hasLineBreak(header.folder) ? std::string_view() : header.folder);
        file_->writeText(runSection, folderIdKey, folderIdentityText(header.folderId));
        file_->writeText(runSection, identityByKey, identityByText(header.identityBy));
        file_->writeText(countSection, countKey, std::to_string(std::int64_t(oldNames.size()) - 1));
        // Section by section: the profile finds the section once per run of writes.
        for (std::size_t i = 0; i < newNames.size(); ++i)
            file_->writeText(newSection, rowKey(i), recorded(newNames, i));
        for (std::size_t i = 0; i < oldNames.size(); ++i)
            file_->writeText(oldSection, rowKey(i), recorded(oldNames, i));
        for (std::size_t i = 0; i < identities.size() && i < oldNames.size(); ++i)
            if (identities[i] && recordable(i))
                file_->writeText(identitySection, rowKey(i), identityText(*identities[i]));
        for (std::size_t i = 0; i < temporaryNames.size() && i < oldNames.size(); ++i)
            if (!temporaryNames[i].empty())
                file_->writeText(temporarySection, rowKey(i), temporaryNames[i]);
        if (hasTemporaries_)
            file_->writeText(temporarySection, closingKey, "0");
    } catch (const std::invalid_argument&) {
        throw cannotWrite(path_);
    }
    save();
}

void RunJournal::markFinished()
{
    file_->writeText(runSection, stateKey, stateText(RunState::Finished));
    // For earlier versions: every cycle was opened and closed.
    if (hasTemporaries_)
        file_->writeText(temporarySection, closingKey, "1");
    save();
}

void RunJournal::save()
{
    try {
        file_->save();
    } catch (const std::system_error&) {
        throw cannotWrite(path_);
    }
}

UndoJournal::UndoJournal(const std::string& path) : path_(path), file_(loadJournal(path))
{
    record_ = readRecord(*file_);
}

void UndoJournal::markUndoing(const std::vector<std::string>& undoTemporaryNames)
{
    try {
        file_->writeText(runSection, stateKey, stateText(RunState::Undoing));
        for (std::size_t i = 0; i < undoTemporaryNames.size() && i < record_.rowNumbers.size(); ++i)
            if (!undoTemporaryNames[i].empty())
                file_->writeText(undoTemporarySection, rowKey(static_cast<std::size_t>(record_.rowNumbers[i])),
                                 undoTemporaryNames[i]);
    } catch (const std::invalid_argument&) {
        throw cannotWrite(path_);
    }
    save();
}

void UndoJournal::markUndone()
{
    file_->writeText(runSection, stateKey, stateText(RunState::Undone));
    save();
}

void UndoJournal::save()
{
    try {
        file_->save();
    } catch (const std::system_error&) {
        throw cannotWrite(path_);
    }
}

JournalRecord readJournal(const std::string& path)
{
    return readRecord(loadJournal(path));
}

std::optional<JournalHead> readJournalHead(const std::string& path, const std::string& defaultFirstName)
{
    bool missing = false;
    if (const std::optional<HeadValues> values = readHeadValues(path, missing)) {
        JournalHead head;
        const auto runValue = [&](const char* key) {
            const std::string* value = HeadValues::find(values->run, key);
            return value ? *value : std::string();
        };
        if (HeadValues::find(values->run, stateKey))
            head.state = parseState(runValue(stateKey));
        head.header.id = runValue(idKey);
        head.header.folder = runValue(folderKey);
        const auto folderId = parseFolderIdentity(runValue(folderIdKey));
        head.hasFolderId = folderId.has_value();
        head.header.folderId = folderId.value_or(FolderIdentity{});
        head.recordsIdentities = HeadValues::find(values->run, identityByKey) != nullptr;
        head.header.identityBy = parseIdentityBy(runValue(identityByKey));
        const std::string* count = HeadValues::find(values->count, countKey);
        head.count = count ? readProfileNumber(*count).value_or(0) : 0;
        head.firstNewName = values->firstNewName.value_or(defaultFirstName);
        return head;
    }
    if (missing)
        return std::nullopt;
    try {
        const IniFile file(path);
        if (!file.contains(countSection, countKey) && !file.contains(newSection, "Name0")
            && !file.contains(runSection, stateKey))
            return std::nullopt;
        JournalHead head;
        readHeader(file, head.state, head.header, head.hasFolderId, head.recordsIdentities);
        head.count = file.readNumber(countSection, countKey, 0);
        head.firstNewName = file.readText(newSection, "Name0", defaultFirstName);
        return head;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace kirabo
