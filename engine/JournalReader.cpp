#include "JournalReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "AppError.h"
#include "AsciiText.h"
#include "DirHandle.h"
#include "IniScan.h"
#include "IntegerReading.h"

namespace kirabo {

namespace {

using namespace journal;

AppError cannotRead(const std::string& path) { return AppError(ErrorId::FileNotReadable, path); }

// The "Name<i>" values of one section as they come, held in `Storage` (a
// NameList, or RecordedIdentities). Rows of the run format come as 0, 1,
// 2, ... and are then kept without their numbers.
template <typename Storage> struct RowColumn {
    std::vector<std::int64_t> rows;  // no entries while the rows are 0, 1, 2, ...
    Storage values;
    bool numbered = false;

    // Held at its size from the first row when the count of rows is known.
    std::size_t expected = 0;

    template <typename Value> void add(std::int64_t row, const Value& value)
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
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return rows[a] < rows[b]; });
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

// The one reader of a journal, fed its lines as the profile reads them.
//
// Its head: the run format writes the "Run" and "ItemCount" sections and
// the first line of "NewName" before any other row. The head is read by the
// very rules of the whole file, and only as far as needed: a section's keys
// are read only where it first appears, so once both of those sections are
// over and "NewName" has given its first row, nothing later in the file can
// change what was found. A journal of the names-only format, or one laid
// out otherwise by hand, is read on until that is so.
class JournalScan {
public:
    // `points`, where given, collects where the whole journal is changed.
    JournalScan(bool headOnly, JournalEditPoints* points, std::uint64_t fileSize)
        : headOnly_(headOnly), points_(points), mostRows_(fileSize / 16)
    {}

    // False once the head is read, when only the head is wanted.
    bool line(const ProfileLine& line);

    // Whether anything of a journal's head was found.
    bool found() const { return count_ || firstNewName_ || run_.state; }
    void fillHead(JournalHead& head, const std::string& defaultFirstName) const;
    // The whole journal, once every line is read.
    JournalRecord record();

private:
    void section(const ProfileLine& line);
    void takeRow(Section kind, const ProfileLine& line);

    const bool headOnly_;
    JournalEditPoints* const points_;
    // The count comes before the rows in the run format; the rows' lists
    // are then made at their size, though never larger than a file of short
    // lines could fill.
    const std::uint64_t mostRows_;
    std::vector<Section> kinds_;
    bool sawRun_ = false, sawCount_ = false;
    RunValues run_;
    std::optional<std::string> count_, firstNewName_, closing_;
    RowColumn<NameList> old_, new_, temporary_, undoTemporary_;
    RowColumn<RecordedIdentities> identities_;
    RowColumn<std::vector<std::optional<ContentPrint>>> prints_, hashes_;
};

void JournalScan::section(const ProfileLine& line)
{
    // A section of names ends: what growing left over goes back before the
    // next section grows.
    if (!kinds_.empty() && kinds_.back() == Section::Old)
        old_.values.shrinkToFit();
    else if (!kinds_.empty() && kinds_.back() == Section::New)
        new_.values.shrinkToFit();
    const Section kind = kinds_.emplace_back(sectionOf(line.name));
    sawRun_ = sawRun_ || kind == Section::Run;
    sawCount_ = sawCount_ || kind == Section::Count;
    if (points_ && kind == Section::Run)
        points_->runEnd = line.end;
    else if (points_ && kind == Section::UndoTemporary)
        points_->undoTemporaryEnd = line.end;
}

bool JournalScan::line(const ProfileLine& line)
{
    if (line.isSection) {
        section(line);
        return true;
    }
    const Section kind = kinds_[line.section];
    if (kind == Section::Run) {
        if (points_) {
            points_->runEnd = line.end;
            if (!run_.state && equalIgnoringAsciiCase(line.name, stateKey))
                points_->state = JournalSpan{line.valueStart, line.valueEnd, JournalSpan::hashOf(line.rawValue)};
        }
        run_.take(line.name, line.value);
    } else if (kind == Section::Count) {
        if (!count_ && equalIgnoringAsciiCase(line.name, countKey)) {
            count_ = std::string(line.value);
            const auto rows = static_cast<std::uint64_t>(rowsOf(readProfileNumber(*count_).value_or(0)));
            old_.expected = new_.expected = identities_.expected = static_cast<std::size_t>(std::min(rows, mostRows_));
        }
    } else if (kind == Section::New && headOnly_) {
        if (!firstNewName_ && rowOfKey(line.name) == 0)
            firstNewName_ = std::string(line.value);
        // Inside "NewName", the other two sections are over for good.
        return !(sawRun_ && sawCount_ && firstNewName_);
    } else if (!headOnly_) {
        takeRow(kind, line);
    }
    return true;
}

void JournalScan::takeRow(Section kind, const ProfileLine& line)
{
    const std::optional<std::int64_t> row = rowOfKey(line.name);
    switch (kind) {
    case Section::Old:
        if (row)
            old_.add(*row, line.value);
        break;
    case Section::New:
        if (row == 0 && !firstNewName_)
            firstNewName_ = std::string(line.value);
        if (row)
            new_.add(*row, line.value);
        break;
    case Section::Identity:
        if (row)
            identities_.add(*row, parseIdentity(line.value));
        break;
    case Section::ContentPrint:
        if (row)
            prints_.add(*row, parseContentPrint(line.value));
        break;
    case Section::ContentHash:
        if (row)
            hashes_.add(*row, parseContentPrint(line.value));
        break;
    case Section::Temporary:
        if (row)
            temporary_.add(*row, line.value);
        else if (!closing_ && equalIgnoringAsciiCase(line.name, closingKey))
            closing_ = std::string(line.value);
        break;
    case Section::UndoTemporary:
        if (points_)
            points_->undoTemporaryEnd = line.end;
        if (row) {
            undoTemporary_.add(*row, line.value);
            if (points_)
                points_->undoTemporaryKeys.push_back(
                    {*row, JournalSpan{line.valueStart, line.valueEnd, JournalSpan::hashOf(line.rawValue)}});
        }
        break;
    case Section::Run:
    case Section::Count:
    case Section::Other:
        break;
    }
}

void JournalScan::fillHead(JournalHead& head, const std::string& defaultFirstName) const
{
    head.count = count_ ? readProfileNumber(*count_).value_or(0) : 0;
    head.firstNewName = firstNewName_.value_or(defaultFirstName);
    head.state = run_.runState();
    head.header = run_.header();
    head.hasFolderId = run_.hasFolderId();
    head.recordsIdentities = run_.identityBy.has_value();
}

JournalRecord JournalScan::record()
{
    if (points_) {
        auto& keys = points_->undoTemporaryKeys;
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        keys.erase(
            std::unique(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            keys.end());
    }

    JournalRecord record;
    fillHead(record, "");
    const std::int64_t counted = rowsOf(record.count);
    old_.keepBelow(counted);
    new_.keepBelow(counted);
    if (!old_.numbered && !new_.numbered && old_.size() == new_.size()) {
        // As the run format writes them: the names are taken as they are.
        record.oldNames = std::move(old_.values);
        record.newNames = std::move(new_.values);
    } else {
        // A row without a name of its own repeats the row before it: the
        // same pair again, which has nothing left to undo. So only the rows
        // that name something are kept, and a count or a row number far
        // beyond the names in the file costs nothing.
        const std::size_t most = std::max(old_.size(), new_.size());
        record.oldNames.reserve(most);
        record.newNames.reserve(most);
        record.rowNumbers.reserve(most);
        std::string_view oldName, newName;
        std::size_t o = 0, n = 0;
        while (o < old_.size() || n < new_.size()) {
            constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
            const std::int64_t row =
                std::min(o < old_.size() ? old_.rowAt(o) : none, n < new_.size() ? new_.rowAt(n) : none);
            if (o < old_.size() && old_.rowAt(o) == row)
                oldName = old_.values[o++];
            if (n < new_.size() && new_.rowAt(n) == row)
                newName = new_.values[n++];
            record.oldNames.push_back(oldName);
            record.newNames.push_back(newName);
            record.rowNumbers.push_back(row);
        }
    }
    old_ = {};
    new_ = {};

    // Temporary names are only ever recorded together with "Closing".
    if (closing_) {
        temporary_.keepBelow(counted);
        record.temporaryNames = temporary_.alignedTo(record);
    }
    record.closing = closing_.value_or("") == "1";
    if (record.recordsIdentities) {
        identities_.keepBelow(counted);
        record.identities = identities_.alignedTo(record);
        if (prints_.size() > 0) {
            prints_.keepBelow(counted);
            record.contentPrints = prints_.alignedTo(record);
        }
        if (hashes_.size() > 0) {
            hashes_.keepBelow(counted);
            record.contentHashes = hashes_.alignedTo(record);
        }
    }
    undoTemporary_.keepBelow(counted);
    if (undoTemporary_.size() > 0)
        record.undoTemporaryNames = undoTemporary_.alignedTo(record);
    return record;
}

std::uint64_t fileSize(int fd)
{
    struct stat status;
    return fd >= 0 && fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

JournalRecord readWhole(int fd, const std::string& path, JournalEditPoints* points)
{
    try {
        JournalScan scan(false, points, fileSize(fd));
        if (fd >= 0) {
            const ProfileShape shape = scanProfile(fd, path, [&](const ProfileLine& line) { scan.line(line); });
            if (points)
                points->shape = shape;
        }
        return scan.record();
    } catch (const std::system_error&) {
        throw cannotRead(path);
    } catch (const std::length_error&) {
        throw cannotRead(path);  // names beyond what a journal can hold
    }
}

}  // namespace

int openJournal(const std::string& path)
{
    try {
        return openProfile(path);
    } catch (const std::system_error&) {
        throw cannotRead(path);
    }
}

JournalRecord readJournalForMarks(int fd, const std::string& path, JournalEditPoints& points)
{
    return readWhole(fd, path, &points);
}

JournalRecord readJournal(const std::string& path)
{
    const FdCloser file{openJournal(path)};
    return readWhole(file.fd, path, nullptr);
}

std::optional<JournalHead> readJournalHead(const std::string& path, const std::string& defaultFirstName)
{
    try {
        const int fd = openProfile(path);
        if (fd < 0)
            return std::nullopt;
        const FdCloser closer{fd};
        JournalScan scan(true, nullptr, 0);
        scanProfileWhile(fd, path, [&](const ProfileLine& line) { return scan.line(line); });
        if (!scan.found())
            return std::nullopt;
        JournalHead head;
        scan.fillHead(head, defaultFirstName);
        return head;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace kirabo
