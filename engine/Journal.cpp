#include "Journal.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <system_error>

#include "AppError.h"
#include "IntegerReading.h"
#include "UserFolders.h"

namespace kirabo {

namespace {

constexpr const char* countSection = "ItemCount";
constexpr const char* countKey = "Count";
constexpr const char* oldSection = "OldName";
constexpr const char* newSection = "NewName";
constexpr const char* temporarySection = "TempName";
constexpr const char* closingKey = "Closing";
constexpr const char* stoppedKey = "Stopped";

AppError cannotWrite(const std::string& path)
{
    return AppError(formatMessage("%s に書き込めません", path));
}

AppError cannotRead(const std::string& path)
{
    return AppError(formatMessage("%s を読み込めません", path));
}

// A plain scan: find_first_of would search the two-byte set once per byte.
bool hasLineBreak(std::string_view name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; });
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

} // namespace

RunJournal::RunJournal(const std::string& path) : path_(path)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && makeFolders(path.substr(0, slash)) != 0)
        throw cannotWrite(path_);
    try {
        file_.emplace(path_);
    } catch (const std::system_error&) {
        throw cannotWrite(path_);
    }
}

void RunJournal::record(const std::vector<std::string>& oldNames,
                        const std::vector<std::string>& newNames,
                        const std::vector<std::string>& temporaryNames)
{
    const bool anyTemporary = std::any_of(temporaryNames.begin(), temporaryNames.end(),
                                          [](const std::string& name) { return !name.empty(); });
    // Temporary names are only ever recorded together with "Closing".
    const bool earlierTemporaries = file_->contains(temporarySection, closingKey);
    // A name with a line break is never renamed and cannot be recorded: its
    // row is kept as one that needs nothing.
    const auto recorded = [&](const std::vector<std::string>& names, std::size_t row) -> std::string_view {
        return hasLineBreak(oldNames[row]) || hasLineBreak(newNames[row]) ? std::string_view()
                                                                          : std::string_view(names[row]);
    };
    try {
        file_->writeText(countSection, countKey, std::to_string(std::int64_t(oldNames.size()) - 1));
        // Section by section: the profile finds the section once per run of writes.
        for (std::size_t i = 0; i < oldNames.size(); ++i)
            file_->writeText(oldSection, rowKey(i), recorded(oldNames, i));
        for (std::size_t i = 0; i < newNames.size(); ++i)
            file_->writeText(newSection, rowKey(i), recorded(newNames, i));
        for (std::size_t i = 0; i < oldNames.size(); ++i) {
            const std::string_view temporary = i < temporaryNames.size() ? temporaryNames[i] : std::string_view();
            // A temporary name left by an earlier run must not pass for this one's.
            if (!temporary.empty() || (earlierTemporaries && file_->contains(temporarySection, rowKey(i))))
                file_->writeText(temporarySection, rowKey(i), temporary);
        }
        if (anyTemporary)
            file_->writeText(temporarySection, closingKey, "0");
        if (file_->contains(countSection, stoppedKey))
            file_->writeText(countSection, stoppedKey, "0");
    } catch (const std::invalid_argument&) {
        throw cannotWrite(path_);
    }
    save();
}

void RunJournal::markClosing()
{
    file_->writeText(temporarySection, closingKey, "1");
    save();
}

void RunJournal::markStopped(const std::vector<std::size_t>& unmoved, const std::vector<std::string>& oldNames)
{
    try {
        for (const std::size_t row : unmoved) {
            file_->writeText(newSection, rowKey(row), oldNames[row]);
            if (file_->contains(temporarySection, rowKey(row)))
                file_->writeText(temporarySection, rowKey(row), "");
        }
    } catch (const std::invalid_argument&) {
        throw cannotWrite(path_);
    }
    file_->writeText(countSection, stoppedKey, "1");
    save();
}

void RunJournal::clearStopped()
{
    file_->writeText(countSection, stoppedKey, "0");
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

JournalRecord readJournal(const std::string& path)
{
    std::optional<IniFile> loaded;
    try {
        loaded.emplace(path);
    } catch (const std::system_error&) {
        throw cannotRead(path);
    }
    const IniFile& file = *loaded;

    const std::int64_t counted = rowsOf(file.readNumber(countSection, countKey, 0));
    const std::vector<NamedRow> oldRows = namedRows(file, oldSection, counted);
    const std::vector<NamedRow> newRows = namedRows(file, newSection, counted);
    // Temporary names are only ever recorded together with "Closing".
    const bool temporaries = file.contains(temporarySection, closingKey);
    const std::vector<NamedRow> temporaryRows =
        temporaries ? namedRows(file, temporarySection, counted) : std::vector<NamedRow>();

    // A row without a name of its own repeats the row before it: the same
    // pair again, which has nothing left to undo. So only the rows that
    // name something are kept, and a count or a row number far beyond the
    // names in the file costs nothing.
    JournalRecord record;
    const std::size_t most = std::max(oldRows.size(), newRows.size());
    record.oldNames.reserve(most);
    record.newNames.reserve(most);
    std::string_view oldName, newName;
    auto o = oldRows.begin(), n = newRows.begin(), t = temporaryRows.begin();
    while (o != oldRows.end() || n != newRows.end()) {
        constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
        const std::int64_t row = std::min(o != oldRows.end() ? o->row : none, n != newRows.end() ? n->row : none);
        if (o != oldRows.end() && o->row == row)
            oldName = (o++)->name;
        if (n != newRows.end() && n->row == row)
            newName = (n++)->name;
        record.oldNames.emplace_back(oldName);
        record.newNames.emplace_back(newName);
        while (t != temporaryRows.end() && t->row < row)
            ++t;
        if (temporaries)
            record.temporaryNames.emplace_back(t != temporaryRows.end() && t->row == row ? t->name : std::string_view());
    }
    record.closing = file.readText(temporarySection, closingKey, "") == "1";
    record.stopped = file.readText(countSection, stoppedKey, "") == "1";
    record.complete = std::int64_t(oldRows.size()) == counted && std::int64_t(newRows.size()) == counted;
    return record;
}

std::optional<JournalHead> readJournalHead(const std::string& path, const std::string& defaultFirstName)
{
    try {
        const IniFile file(path);
        if (!file.contains(countSection, countKey) && !file.contains(newSection, "Name0"))
            return std::nullopt;
        return JournalHead{file.readNumber(countSection, countKey, 0),
                           file.readText(newSection, "Name0", defaultFirstName),
                           file.readText(countSection, stoppedKey, "") == "1"};
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace kirabo
