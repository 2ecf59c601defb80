#include "JournalWriter.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "AppError.h"
#include "AsciiText.h"
#include "IniWriter.h"
#include "JournalMarker.h"
#include "UserFolders.h"

namespace kirabo {

namespace {

AppError cannotWrite(const std::string& path) { return AppError(ErrorId::FileNotWritable, path); }

// The journal's lines as the run format has them: rows as "Name<row>".
class JournalLines {
public:
    explicit JournalLines(FileReplacement& out) : out_(out) {}

    void section(std::string_view name) { out_.section(name); }
    std::uint64_t key(std::string_view key, std::string_view value) { return out_.key(key, value); }
    std::uint64_t slot(std::string_view key, std::string_view value) { return out_.slot(key, value); }
    void row(std::int64_t row, std::string_view value)
    {
        key_.clear();
        journal::appendRowKey(key_, row);
        out_.key(key_, value);
    }

private:
    ProfileWriter out_;
    std::string key_;
};

}  // namespace

RunJournal::RunJournal(const std::string& path) : path_(path)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && makeFolders(path.substr(0, slash)) != 0)
        throw cannotWrite(path_);
}

RunJournal::~RunJournal() = default;

void RunJournal::record(const RunHeader& header, const std::vector<std::string>& oldNames,
                        const std::vector<std::string>& newNames, const std::vector<std::string>& temporaryNames,
                        const IdentityOfRow& identityOf, const PrintOfRow& printOf, const PrintOfRow& hashOf)
{
    using namespace journal;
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
        JournalLines journal(*out);
        // The head first, so that the start-up check reads no further.
        journal.section(runSection);
        journal.key(formatKey, runFormatNumber);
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
        // What each file is was looked at before the journal is written;
        // here it is only asked for, row by row.
        bool identitiesBegun = false;
        std::string text;
        std::vector<std::pair<std::size_t, ContentPrint>> prints, hashes;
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
                if (const std::optional<ContentPrint> hash = hashOf ? hashOf(i) : std::nullopt)
                    hashes.emplace_back(i, *hash);
            }
        }
        if (!prints.empty())
            journal.section(contentPrintSection);
        for (const auto& [row, print] : prints)
            journal.row(std::int64_t(row), contentPrintText(print));
        if (!hashes.empty())
            journal.section(contentHashSection);
        for (const auto& [row, hash] : hashes)
            journal.row(std::int64_t(row), contentPrintText(hash));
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
    } catch (const std::invalid_argument&) {
        throw cannotWrite(path_);  // a line break, which cannot be recorded; such names never reach here
    }
}

void RunJournal::markFinished()
{
    if (!written_)
        return;
    // In place, in the journal as recorded: the state, and (for readers of
    // the names-only format: every cycle was opened and closed) "Closing"
    // from 0 to 1. A journal another window has put in its place since is
    // left alone. Cut short, the write leaves a state that reads as a run
    // cut short.
    const std::unique_ptr<FileReplacement> written = std::move(written_);
    const int fd = written->fd();
    if (!inPlace::leadsTo(path_, fd))
        return;
    // Written into only while it is still the file recorded, byte for byte
    // where the mark goes: one cut short or written over since (by hand, by
    // another program) is not this run's journal any more.
    const bool recognised = inPlace::hasSize(fd, size_) && inPlace::holds(fd, stateAt_, stateSlot(RunState::Planned))
                            && (closingAt_ == 0 || inPlace::holds(fd, closingAt_, "0"));
    const bool marked = recognised && inPlace::writeAt(fd, stateAt_, stateSlot(RunState::Finished))
                        && (closingAt_ == 0 || inPlace::writeAt(fd, closingAt_, "1"));
    if (!marked)
        throw cannotWrite(path_);
    inPlace::startWriting(fd);
}

}  // namespace kirabo
