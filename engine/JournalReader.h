#pragma once
// Reading the journal (JournalFormat.h) back: the whole of it for the undo,
// or its head only for the start-up check. One reader does both, by the
// rules of the profile, as the file streams by.

#include <optional>
#include <string>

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

struct JournalEditPoints;

// Opens the journal for reading; -1 when there is none, an AppError
// FileNotReadable when it cannot be opened.
[[nodiscard]] int openJournal(const std::string& path);
// Reads the whole journal open as `fd` (-1: none) and where it would be
// changed; errors as readJournal.
[[nodiscard]] JournalRecord readJournalForMarks(int fd, const std::string& path, JournalEditPoints& points);

} // namespace kirabo
