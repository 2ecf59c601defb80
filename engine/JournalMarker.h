#pragma once
// The marks that change a journal in place: the run's Finished
// (RunJournal) and the undo's Undoing and Undone (UndoJournal), each
// written only into the journal its run wrote or its undo read.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "JournalFormat.h"
#include "JournalReader.h"

namespace kirabo {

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

// Writing into the file open as `fd` where it lies.
namespace inPlace {

// Writes `text` over the bytes at `at`.
bool writeAt(int fd, std::uint64_t at, std::string_view text);
// Whether the file holds `expected` at `at`.
bool holds(int fd, std::uint64_t at, std::string_view expected);
// Whether the file holds the bytes `span` was taken from.
bool holds(int fd, const JournalSpan& span);
bool hasSize(int fd, std::uint64_t size);
// Whether `path` still leads to the file.
bool leadsTo(const std::string& path, int fd);
// A state that ends a run or an undo is written once the renames it speaks
// of are on disk, and sent to the disk without waiting for it there: lost to
// a power cut, the state before it (Planned, Undoing) stands, which offers
// the undo as for one cut short, and that undo is exact.
void startWriting(int fd);

}  // namespace inPlace
}  // namespace kirabo
