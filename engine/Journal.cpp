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

bool hasLineBreak(std::string_view name)
{
    return name.find_first_of("\r\n") != std::string_view::npos;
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

// The highest row number that has a name of its own in "OldName" or
// "NewName", or -1.
std::int64_t highestNamedRow(const IniFile& file)
{
    std::int64_t highest = -1;
    for (const char* section : {oldSection, newSection})
        for (const std::string& key : file.keys(section))
            if (const auto row = rowOfKey(key))
                highest = std::max(highest, *row);
    return highest;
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
    try {
        file_->writeText(countSection, countKey, std::to_string(std::int64_t(oldNames.size()) - 1));
        for (std::size_t i = 0; i < oldNames.size(); ++i) {
            const std::string key = rowKey(i);
            // A name with a line break is never renamed and cannot be
            // recorded: the row is kept as one that needs nothing.
            const bool recordable = !hasLineBreak(oldNames[i]) && !hasLineBreak(newNames[i]);
            file_->writeText(oldSection, key, recordable ? std::string_view(oldNames[i]) : "");
            file_->writeText(newSection, key, recordable ? std::string_view(newNames[i]) : "");
            // A temporary name left by an earlier run must not pass for this one's.
            if (!temporaryNames[i].empty() || (earlierTemporaries && file_->contains(temporarySection, key)))
                file_->writeText(temporarySection, key, temporaryNames[i]);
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

    std::int64_t rows = rowsOf(file.readNumber(countSection, countKey, 0));
    JournalRecord record;
    const bool hasTemporaries = file.contains(temporarySection, closingKey);
    record.closing = file.readText(temporarySection, closingKey, "") == "1";
    // With the last row named, the cap below cannot apply: every row is read back.
    if (rows > 0) {
        const std::string lastKey = rowKey(static_cast<std::size_t>(rows - 1));
        if (file.contains(oldSection, lastKey) || file.contains(newSection, lastKey)) {
            record.oldNames.reserve(static_cast<std::size_t>(rows));
            record.newNames.reserve(static_cast<std::size_t>(rows));
            record.temporaryNames.reserve(static_cast<std::size_t>(rows));
        }
    }
    // No stored value can hold a line break, so this default means "missing".
    const std::string_view missing = "\n";
    std::string oldName, newName;
    bool capped = false;
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::string key = rowKey(static_cast<std::size_t>(i));
        std::string readOld = file.readText(oldSection, key, missing);
        std::string readNew = file.readText(newSection, key, missing);
        const bool hasOld = readOld != missing;
        const bool hasNew = readNew != missing;
        if (!hasOld && !hasNew && !capped) {
            // A missing row repeats the one before; past the last named row
            // that is all that is left, so a huge count ends there.
            rows = std::min(rows, highestNamedRow(file) + 1);
            capped = true;
            if (i >= rows)
                break;
        }
        if (hasOld)
            oldName = std::move(readOld);
        if (hasNew)
            newName = std::move(readNew);
        record.oldNames.push_back(oldName);
        record.newNames.push_back(newName);
        record.temporaryNames.push_back(hasTemporaries ? file.readText(temporarySection, key, "") : std::string());
    }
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
