#pragma once
// Reading the journal (JournalFormat.h) back: the whole of it for the undo,
// or its head only for the start-up check. One reader does both, by the
// rules of the profile, as the file streams by.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IniScan.h"
#include "JournalFormat.h"

namespace kirabo {

// The rows of the journal at `path`; none when there is no journal. One
// that cannot be read is an AppError FileNotReadable naming it.
[[nodiscard]] JournalRecord readJournal(const std::string& path);

// The head of the journal at `path`, `defaultFirstName` standing for a
// first new name not recorded; nothing when there is no journal or it
// cannot be read. A journal of the run format is read only as far as its
// first rows.
[[nodiscard]] std::optional<JournalHead> readJournalHead(const std::string& path, const std::string& defaultFirstName);

// ---- For the undo's marks (JournalMarker.h) ----------------------------------

// The bytes from `start` to `end`, known by a hash of what lies there (as
// read, or as a mark wrote it): a journal holds up to a value per row.
struct JournalSpan {
    std::uint64_t start = 0, end = 0;
    std::size_t hash = 0;

    static std::size_t hashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }
};

// Where a journal read for an undo is changed, as the profile would change
// it: a value in place, a new key after its section's last key line, a new
// section at the end.
struct JournalEditPoints {
    ProfileShape shape;
    std::optional<std::uint64_t> runEnd;  // after the last key line of "Run", or its header
    std::optional<JournalSpan> state;
    std::optional<std::uint64_t> undoTemporaryEnd;
    std::vector<std::pair<std::int64_t, JournalSpan>> undoTemporaryKeys;  // the first of each row, by row
};

// Opens the journal for reading; -1 when there is none, an AppError
// FileNotReadable when it cannot be opened.
[[nodiscard]] int openJournal(const std::string& path);
// Reads the whole journal open as `fd` (-1: none) and where it would be
// changed; errors as readJournal.
[[nodiscard]] JournalRecord readJournalForMarks(int fd, const std::string& path, JournalEditPoints& points);

}  // namespace kirabo
