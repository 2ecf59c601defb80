#pragma once
// The record of the last run, kept in an INI file so that the run can be
// undone, also after a restart. Each run writes it afresh. A journal runs to
// tens of megabytes, so it is written and read as it streams by, never held
// whole, by the rules of the profile (IniFile).
//
// "ItemCount"/"Count" holds the number of rows minus one; "OldName" and
// "NewName" hold each row's names under "Name0", "Name1", ...; "TempName"
// holds, for the rows that pass through a temporary name to break a cycle,
// that name, and under "Closing" whether the run got past opening its cycles.
// Those are what earlier versions wrote and read, and keep their meaning.
//
// Beside them, and first in the file so that the start-up check reads no
// further: "Run" says which run this is ("Id"), in which folder ("Folder",
// and "FolderId" as device:inode), how its files are recognised
// ("IdentityBy") and how far it got ("State"). "Identity" holds each row's
// file as it was before the run, "UndoTempName" the temporary names an undo
// breaks its cycles with, and "ContentPrint", where inode numbers do not
// last, a print of each moving file's content (see contentPrint). The states,
// each saved only once the renames it speaks of are on disk:
//
//   Planned   every row is recorded, files may have moved (a run under way,
//             or one cut short or stopped part way)
//   Finished  the run is over and its renames are on disk
//   Undoing   an undo is under way (or was cut short)
//   Undone    the undo is over and its renames are on disk
//
// A journal without a state was written by an earlier version.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileIdentity.h"
#include "FileReplacement.h"
#include "NameList.h"

namespace kirabo {

enum class RunState : std::uint8_t { Planned, Finished, Undoing, Undone };

// Which run, where, and how its files are recognised.
struct RunHeader {
    std::string id;
    std::string folder;  // as the window shows it, ending with "/"
    FolderIdentity folderId;
    IdentityBy identityBy = IdentityBy::Inode;
};

// A new, practically unique run identifier.
[[nodiscard]] std::string newRunId();

// The identity of row `row`'s file before the run; nothing for a row that
// does not move.
using IdentityOfRow = std::function<std::optional<FileIdentity>(std::size_t row)>;
// The print of row `row`'s file's content; nothing for most rows.
using PrintOfRow = std::function<std::optional<ContentPrint>(std::size_t row)>;

// Writes the journal of one run, as it goes, without holding it. Every
// failure is an AppError FileNotWritable naming the journal.
class RunJournal {
public:
    // Prepares the journal's folder, creating it when missing; the old
    // journal stays as it was until record() replaces it.
    explicit RunJournal(const std::string& path);
    ~RunJournal();

    // Records every row, with `identityOf` (and `printOf`, for the rows
    // with an identity) asked once per row, in one write
    // of the whole file, before any rename, with the state Planned.
    // `temporaryNames` holds one entry per row, empty where the row goes
    // straight, or no entries when every row does.
    void record(const RunHeader& header, const std::vector<std::string>& oldNames,
                const std::vector<std::string>& newNames, const std::vector<std::string>& temporaryNames,
                const IdentityOfRow& identityOf, const PrintOfRow& printOf = {});

    // Records that the run is over; its renames must be on disk already.
    // The journal recorded above is marked in place and sent to the disk
    // without waiting; one that another window put in its place since is
    // left alone. One changed in place since (another length, other bytes
    // where the mark goes) is not written into: an AppError FileNotWritable.
    void markFinished();

private:
    std::string path_;
    std::unique_ptr<FileReplacement> written_;  // the journal as last written, still open
    std::uint64_t stateAt_ = 0;                 // where the state's value lies in it
    std::uint64_t closingAt_ = 0;               // and the "Closing" value; 0 for none
    std::uint64_t size_ = 0;                    // its length as written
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

// The names are held compactly (NameList): a journal of a large run holds
// millions of them.
struct JournalRecord {
    NameList oldNames;
    NameList newNames;
    NameList temporaryNames;  // per row, empty for none; no entries when the run used none
    bool closing = false;

    // Per row: its row number in the journal; no entries when the rows are
    // numbered 0, 1, 2, ... as this version writes them.
    std::vector<std::int64_t> rowNumbers;
    std::int64_t rowNumber(std::size_t row) const
    {
        return rowNumbers.empty() ? static_cast<std::int64_t>(row) : rowNumbers[row];
    }
    // What earlier versions did not record: all empty or unset in their journals.
    std::optional<RunState> state;
    RunHeader header;
    bool hasFolderId = false;
    // Per row, when the journal recorded identities (no entries otherwise):
    // the file as it was before the run, unset for rows that do not move.
    RecordedIdentities identities;
    NameList undoTemporaryNames;  // per row, empty for none; no entries when none
    bool recordsIdentities = false;
    // Per row, the print of its file's content where one was recorded; no
    // entries when none was.
    std::vector<std::optional<ContentPrint>> contentPrints;
    std::optional<ContentPrint> contentPrint(std::size_t row) const
    {
        return row < contentPrints.size() ? contentPrints[row] : std::nullopt;
    }
};

// Where a journal read for an undo is changed: its state, and the
// temporary names of the undo.
struct JournalEditPoints;

// The journal loaded for an undo, which records how far the undo got.
// A missing journal gives no rows; one that cannot be read is an AppError
// FileNotReadable, a state that cannot be saved one FileNotWritable, each
// naming the journal. The marks change the journal as read here, in place
// where they can; one that took its place since, or its removal, is left
// alone.
class UndoJournal {
public:
    explicit UndoJournal(const std::string& path);
    ~UndoJournal();

    const JournalRecord& record() const { return record_; }
    // The undo may take the names over rather than copy them.
    JournalRecord& record() { return record_; }

    // Before the first rename of the undo: the state Undoing, and the
    // temporary names the undo will use (per record entry, or none), on
    // disk when it returns. False, with nothing written, when the journal
    // read is no longer there: another window's run has taken its place, or
    // it was removed; the undo must not start then.
    [[nodiscard]] bool markUndoing(const std::vector<std::string>& undoTemporaryNames);
    // Once the undo's renames are on disk; sent to the disk without waiting.
    void markUndone();

private:
    bool mark(RunState state, const std::vector<std::string>& undoTemporaryNames);
    int openAgainForWriting(bool& elsewhere) const;

    std::string path_;
    int fd_ = -1;  // the journal as read, or as the last mark wrote it
    std::unique_ptr<JournalEditPoints> points_;
    JournalRecord record_;
};

// Reads the rows of the journal (see UndoJournal).
[[nodiscard]] JournalRecord readJournal(const std::string& path);

// What the start-up check needs: the recorded count and the first new name
// (`defaultFirstName` when none is recorded), and the run's header and
// state. Nothing when there is no journal or it cannot be read. A journal
// this version wrote is read only as far as its first rows.
struct JournalHead {
    std::int32_t count = 0;
    std::string firstNewName;
    std::optional<RunState> state;
    RunHeader header;
    bool hasFolderId = false;
    bool recordsIdentities = false;
};
[[nodiscard]] std::optional<JournalHead> readJournalHead(const std::string& path, const std::string& defaultFirstName);

} // namespace kirabo
