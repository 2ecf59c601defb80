#include "Journal.h"

#include <algorithm>
#include <cctype>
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

// No stored value can hold a line break, so this marks a row without a name.
constexpr std::string_view missing = "\n";

// Puts the values of one section's "Name<i>" keys at their rows in `names`,
// `missing` in between. Rows from `rows` on are not kept, but `highest`
// still rises to the highest row named.
void readByRow(const IniFile& file, const char* section, std::int64_t rows,
               std::vector<std::string>& names, std::int64_t& highest)
{
    file.forEachValue(section, [&](std::string_view key, std::string_view value) {
        const auto row = rowOfKey(key);
        if (!row)
            return;
        highest = std::max(highest, *row);
        if (*row >= rows)
            return;
        const auto at = static_cast<std::size_t>(*row);
        if (names.size() <= at)
            names.resize(at + 1, std::string(missing));
        names[at] = value;
    });
}

// Gives every row a name: a row without one repeats the one before (the
// first row: an empty name).
void fillMissingRows(std::vector<std::string>& names, std::size_t rows)
{
    names.resize(rows, std::string(missing));
    for (std::size_t i = 0; i < rows; ++i)
        if (names[i] == missing)
            names[i] = i == 0 ? std::string() : names[i - 1];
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
    JournalRecord record;
    std::int64_t highest = -1;
    readByRow(file, oldSection, counted, record.oldNames, highest);
    readByRow(file, newSection, counted, record.newNames, highest);
    // A missing row repeats the one before; past the last named row that is
    // all that is left, so a huge count ends there.
    const auto rows = static_cast<std::size_t>(std::min(counted, highest + 1));
    fillMissingRows(record.oldNames, rows);
    fillMissingRows(record.newNames, rows);

    // Temporary names are only ever recorded together with "Closing".
    if (file.contains(temporarySection, closingKey)) {
        std::int64_t unused = -1;
        readByRow(file, temporarySection, static_cast<std::int64_t>(rows), record.temporaryNames, unused);
        record.temporaryNames.resize(rows);
        for (std::string& name : record.temporaryNames)
            if (name == missing)
                name.clear();
    }
    record.closing = file.readText(temporarySection, closingKey, "") == "1";
    return record;
}

std::optional<JournalHead> readJournalHead(const std::string& path, const std::string& defaultFirstName)
{
    try {
        const IniFile file(path);
        if (!file.contains(countSection, countKey) && !file.contains(newSection, "Name0"))
            return std::nullopt;
        return JournalHead{file.readNumber(countSection, countKey, 0),
                           file.readText(newSection, "Name0", defaultFirstName)};
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace kirabo
