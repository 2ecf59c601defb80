#pragma once
// How the journal, the record of the last run, is spelled in its INI file,
// for its reader, its writer and its in-place marks alike. A journal runs to
// tens of megabytes, so it is written and read as it streams by, never held
// whole, by the rules of the profile (IniScan, IniWriter).
//
// Two formats are read:
//
// The names-only format, the first one. "ItemCount"/"Count" holds the
// number of rows minus one; "OldName" and "NewName" hold each row's names
// under "Name0", "Name1", ...; "TempName" holds, for the rows that pass
// through a temporary name to break a cycle, that name, and under "Closing"
// whether the run got past opening its cycles. Its undo goes by names alone.
//
// The run format, the one the writer writes: the sections above, with the same
// meaning, so that a reader of the names-only format still reads it; and,
// first in the file so that the start-up check reads no further, "Run":
// "Format" (runFormatNumber), which run this is ("Id"), in which folder
// ("Folder", and "FolderId" as device:inode), how its files are recognised
// ("IdentityBy") and how far it got ("State", see RunStates.h). Then
// "Identity" holds each row's file as it was before the run, "UndoTempName"
// the temporary names an undo breaks its cycles with, and "ContentPrint",
// where inode numbers do not last, a print of each moving file's content
// (see contentPrint), and "ContentHash", for the moving files whose prints
// agree with another one's, a hash of all of the file (see wholeContentHash).
// A journal is of the run format when it records how
// its files are recognised.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileIdentity.h"
#include "NameList.h"

namespace kirabo {

enum class JournalFormat : std::uint8_t { NamesOnly, Run };

namespace journal {

constexpr std::string_view runSection = "Run";
constexpr std::string_view formatKey = "Format";
constexpr std::string_view idKey = "Id";
constexpr std::string_view stateKey = "State";
constexpr std::string_view folderKey = "Folder";
constexpr std::string_view folderIdKey = "FolderId";
constexpr std::string_view identityByKey = "IdentityBy";
constexpr std::string_view countSection = "ItemCount";
constexpr std::string_view countKey = "Count";
constexpr std::string_view oldSection = "OldName";
constexpr std::string_view newSection = "NewName";
constexpr std::string_view identitySection = "Identity";
constexpr std::string_view contentPrintSection = "ContentPrint";
constexpr std::string_view contentHashSection = "ContentHash";
constexpr std::string_view temporarySection = "TempName";
constexpr std::string_view undoTemporarySection = "UndoTempName";
constexpr std::string_view closingKey = "Closing";

// The value of "Format" in a journal of the run format. The names-only
// format has no "Run" section to say it in; it would be 1.
constexpr std::string_view runFormatNumber = "2";

// The sections a reader tells apart.
enum class Section : std::uint8_t {
    Other,
    Run,
    Count,
    Old,
    New,
    Identity,
    Temporary,
    UndoTemporary,
    ContentPrint,
    ContentHash
};
Section sectionOf(std::string_view name);

// The row a key names when it is "Name<row>" in any case, the number written
// as appendRowKey writes it and at most ten digits long.
std::optional<std::int64_t> rowOfKey(std::string_view key);
void appendRowKey(std::string& out, std::int64_t row);

// Rows are count + 1, read as a whole 32-bit number; a negative count
// records no rows.
constexpr std::int64_t rowsOf(std::int32_t count) { return count < 0 ? 0 : std::int64_t{count} + 1; }

}  // namespace journal

// How far a run or its undo got; what each state means: RunStates.h.
enum class RunState : std::uint8_t { Planned, Finished, Undoing, Undone };

const char* stateText(RunState state);
// An unknown state is taken for a run cut short: that is the one that
// offers the undo, and the undo only moves files it recognises.
RunState parseState(std::string_view text);

// The state's slot, changed in place by each later mark: its value written
// as wide as the widest state, so that each later state fits in its place
// ("Planned " becomes "Finished"); spaces after a value are not part of it.
constexpr std::size_t stateWidth = 8;
std::string stateSlot(RunState state, std::size_t width = stateWidth);

// Which run, where, and how its files are recognised.
struct RunHeader {
    std::string id;
    std::string folder;  // as the window shows it, ending with "/"
    FolderIdentity folderId;
    IdentityBy identityBy = IdentityBy::Inode;
};

// A new, practically unique run identifier.
[[nodiscard]] std::string newRunId();

const char* identityByText(IdentityBy by);

// The "Run" section as read: the first value of each key wins, as in the
// profile.
struct RunValues {
    std::optional<std::string> id, state, folder, folderId, identityBy;

    void take(std::string_view key, std::string_view value);

    // What was read, with the defaults for what was not.
    std::optional<RunState> runState() const;
    RunHeader header() const;
    bool hasFolderId() const;
};

// Per row, the file as it was before the run, or nothing: 32 bytes a row
// and one bit, where an optional would take 40.
class RecordedIdentities {
public:
    std::size_t size() const { return known_.size(); }
    bool empty() const { return known_.empty(); }
    std::optional<FileIdentity> operator[](std::size_t i) const
    {
        return known_[i] ? std::optional(values_[i]) : std::nullopt;
    }
    void reserve(std::size_t rows)
    {
        values_.reserve(rows);
        known_.reserve(rows);
    }
    void push_back(const std::optional<FileIdentity>& identity)
    {
        values_.push_back(identity.value_or(FileIdentity{}));
        known_.push_back(identity.has_value());
    }

private:
    std::vector<FileIdentity> values_;
    std::vector<bool> known_;
};

// What the journal holds before its first rows: the recorded count and the
// first new name, and the run's header and state. What the names-only
// format did not record is empty or unset.
struct JournalHead {
    std::int32_t count = 0;
    std::string firstNewName;
    std::optional<RunState> state;
    RunHeader header;
    bool hasFolderId = false;
    bool recordsIdentities = false;

    JournalFormat format() const { return recordsIdentities ? JournalFormat::Run : JournalFormat::NamesOnly; }
};

// The whole journal. The names are held compactly (NameList): a journal of
// a large run holds millions of them.
struct JournalRecord : JournalHead {
    NameList oldNames;
    NameList newNames;
    NameList temporaryNames;  // per row, empty for none; no entries when the run used none
    bool closing = false;

    // Per row: its row number in the journal; no entries when the rows are
    // numbered 0, 1, 2, ... as the run format writes them.
    std::vector<std::int64_t> rowNumbers;
    std::int64_t rowNumber(std::size_t row) const
    {
        return rowNumbers.empty() ? static_cast<std::int64_t>(row) : rowNumbers[row];
    }
    // Per row, when the journal recorded identities (no entries otherwise):
    // the file as it was before the run, unset for rows that do not move.
    RecordedIdentities identities;
    NameList undoTemporaryNames;  // per row, empty for none; no entries when none
    // Per row, the print of its file's content where one was recorded; no
    // entries when none was.
    std::vector<std::optional<ContentPrint>> contentPrints;
    std::optional<ContentPrint> contentPrint(std::size_t row) const
    {
        return row < contentPrints.size() ? contentPrints[row] : std::nullopt;
    }
    // Per row, the hash of all of its file where one was recorded (files
    // whose prints agree); no entries when none was.
    std::vector<std::optional<ContentPrint>> contentHashes;
    std::optional<ContentPrint> contentHash(std::size_t row) const
    {
        return row < contentHashes.size() ? contentHashes[row] : std::nullopt;
    }
};

}  // namespace kirabo
