#pragma once
// The record of the last run, kept in an INI file so that the run can be
// undone, also after a restart. "ItemCount"/"Count" holds the number of rows
// minus one; "OldName" and "NewName" hold each row's names under
// "Name0", "Name1", ...; "TempName" holds, for the rows that pass through a
// temporary name to break a cycle, that name, and under "Closing" whether the
// run got as far as moving the temporaries to their targets. "ItemCount"/
// "Stopped" is 1 while the recorded run was stopped before its end and has
// not been undone since.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IniFile.h"

namespace kirabo {

// Writes the journal of one run. Every failure is an AppError
// "<journal path> に書き込めません".
class RunJournal {
public:
    // Opens the journal, creating its folder when missing.
    explicit RunJournal(const std::string& path);

    // Records every row in one write of the whole file, before any rename.
    // `temporaryNames` holds one entry per row, empty where the row goes
    // straight, or no entries when every row does.
    void record(const std::vector<std::string>& oldNames, const std::vector<std::string>& newNames,
                const std::vector<std::string>& temporaryNames);

    // Records that every cycle has been opened and only the moves from the
    // temporary names to the targets remain.
    void markClosing();

    // Records that the run (or its undo) was stopped before every rename was
    // done: the `unmoved` rows are at their old names (never left them, or
    // were put back), so their new name is recorded as the old one and they
    // have nothing left to undo.
    void markStopped(const std::vector<std::size_t>& unmoved, const std::vector<std::string>& oldNames);
    // Records that the stopped run has been undone.
    void clearStopped();

private:
    void save();

    std::string path_;
    std::optional<IniFile> file_;
};

struct JournalRecord {
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
    std::vector<std::string> temporaryNames;  // per row, empty for none; no entries when the run used none
    bool closing = false;
    bool stopped = false;
    bool complete = false;  // every counted row has both its names, so row i is "Name<i>"
};


// Reads the rows of the journal for an undo. A missing journal gives no
// rows; one that cannot be read is an AppError "<path> を読み込めません".
JournalRecord readJournal(const std::string& path);

// What the start-up check compares with the listed folder: the recorded
// count and the first new name (`defaultFirstName` when none is recorded).
// Nothing when there is no journal or it cannot be read.
struct JournalHead {
    std::int32_t count = 0;
    std::string firstNewName;
    bool stopped = false;  // the run was stopped and not undone since
};
std::optional<JournalHead> readJournalHead(const std::string& path, const std::string& defaultFirstName);

} // namespace kirabo
