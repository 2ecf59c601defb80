#include "JournalMarker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "AppError.h"
#include "AsciiText.h"
#include "DirHandle.h"
#include "FileReplacement.h"
#include "IniText.h"
#include "IniWriter.h"
#include "JournalReader.h"

namespace kirabo {

namespace inPlace {

bool writeAt(int fd, std::uint64_t at, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = pwrite(fd, text.data(), text.size(), static_cast<off_t>(at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
        at += static_cast<std::uint64_t>(written);
    }
    return true;
}

namespace {

// The bytes of the file open as `fd` from `at` to `end`; nothing when they
// cannot all be read.
std::optional<std::string> bytesAt(int fd, std::uint64_t at, std::uint64_t end)
{
    std::string bytes(end - at, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace

bool holds(int fd, std::uint64_t at, std::string_view expected)
{
    return bytesAt(fd, at, at + expected.size()) == expected;
}

bool holds(int fd, const JournalSpan& span)
{
    const std::optional<std::string> bytes = bytesAt(fd, span.start, span.end);
    return bytes && JournalSpan::hashOf(*bytes) == span.hash;
}

bool hasSize(int fd, std::uint64_t size)
{
    struct stat status;
    return fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == size;
}

bool leadsTo(const std::string& path, int fd)
{
    struct stat there, open;
    return stat(path.c_str(), &there) == 0 && fstat(fd, &open) == 0 && there.st_dev == open.st_dev
           && there.st_ino == open.st_ino;
}

void startWriting(int fd)
{
    (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // the write itself has succeeded
}

}  // namespace inPlace

namespace {

AppError cannotWrite(const std::string& path) { return AppError(ErrorId::FileNotWritable, path); }

// The journal as a mark left it: the next mark changes only the state, at `state`.
JournalEditPoints afterMark(const ProfileShape& shape, std::uint64_t size, bool endsOpen, JournalSpan state)
{
    JournalEditPoints next;
    next.shape = shape;
    next.shape.size = size;
    next.shape.endsOpen = endsOpen;
    next.runEnd = 0;
    next.state = state;
    return next;
}

// What a mark changes in the journal as read (or as the last mark left
// it), as the profile changes a file: a value in place, a new key after
// the last key line of its section, a new section at the end; every other
// byte as it was.
struct MarkEdits {
    struct Edit {
        std::uint64_t at;
        std::uint64_t drop;  // bytes replaced
        std::string text;
        std::size_t stateAt = std::string::npos;  // where the state's value lies in `text`
        bool addsLines = false;                   // `text` is whole lines of its own
    };
    std::vector<Edit> edits;  // in file order
    std::string added;        // new sections, at the end
    std::size_t stateInAdded = std::string::npos;
};

// The edits that give the journal `record` read at `points` the state
// `state` and the undo's temporary names; a name that cannot be recorded
// is an AppError FileNotWritable naming `path`.
MarkEdits editsFor(const JournalEditPoints& points, const JournalRecord& record, RunState state,
                   const std::vector<std::string>& undoTemporaryNames, const std::string& path)
{
    using namespace journal;
    using Edit = MarkEdits::Edit;
    const std::string lineEnd(points.shape.lineEnd);
    MarkEdits marks;
    std::vector<Edit>& edits = marks.edits;
    const std::string_view stateValue = stateText(state);

    if (points.state) {
        edits.push_back({points.state->start, points.state->end - points.state->start, std::string(stateValue), 0});
    } else if (points.runEnd) {
        std::string line;
        const std::size_t at = appendProfileKey(line, stateKey, stateValue, lineEnd);
        edits.push_back({*points.runEnd, 0, std::move(line), at, true});
    } else {
        appendProfileSection(marks.added, runSection, lineEnd);
        marks.stateInAdded = appendProfileKey(marks.added, stateKey, stateValue, lineEnd);
    }

    std::string newKeys;  // of an "UndoTempName" section already there
    std::string newSection;
    std::string rowKey;
    auto key = points.undoTemporaryKeys.begin();
    for (std::size_t i = 0; i < undoTemporaryNames.size() && i < record.oldNames.size(); ++i) {
        const std::string& name = undoTemporaryNames[i];
        if (name.empty())
            continue;
        if (hasLineBreak(name))
            throw cannotWrite(path);
        const std::int64_t row = record.rowNumber(i);
        while (key != points.undoTemporaryKeys.end() && key->first < row)
            ++key;
        if (key != points.undoTemporaryKeys.end() && key->first == row) {
            std::string stored;
            ini::appendStored(stored, name);
            edits.push_back({key->second.start, key->second.end - key->second.start, std::move(stored)});
            continue;
        }
        std::string& to = points.undoTemporaryEnd ? newKeys : newSection;
        rowKey.clear();
        appendRowKey(rowKey, row);
        appendProfileKey(to, rowKey, name, lineEnd);
    }
    if (!newKeys.empty())
        edits.push_back({*points.undoTemporaryEnd, 0, std::move(newKeys), std::string::npos, true});
    if (!newSection.empty()) {
        appendProfileSection(marks.added, undoTemporarySection, lineEnd);
        marks.added += newSection;
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.at < y.at; });
    return marks;
}

}  // namespace

UndoJournal::UndoJournal(const std::string& path)
    : path_(path), fd_(openJournal(path)), points_(std::make_unique<JournalEditPoints>())
{
    try {
        record_ = readJournalForMarks(fd_, path_, *points_);
    } catch (...) {
        if (fd_ >= 0)
            close(fd_);
        throw;
    }
}

UndoJournal::~UndoJournal()
{
    if (fd_ >= 0)
        close(fd_);
}

bool UndoJournal::markUndoing(const std::vector<std::string>& undoTemporaryNames)
{
    return mark(RunState::Undoing, undoTemporaryNames);
}

void UndoJournal::markUndone()
{
    (void)mark(RunState::Undone, {});  // the undo is over either way
}

// The journal with a new state and the undo's temporary names (editsFor).
bool UndoJournal::mark(RunState state, const std::vector<std::string>& undoTemporaryNames)
{
    const JournalEditPoints& points = *points_;
    const std::string lineEnd(points.shape.lineEnd);
    MarkEdits marks = editsFor(points, record_, state, undoTemporaryNames, path_);
    const std::vector<MarkEdits::Edit>& edits = marks.edits;
    std::string& added = marks.added;
    const std::string_view stateValue = stateText(state);

    bool elsewhere = false;
    const int writable = openAgainForWriting(elsewhere);
    if (elsewhere)
        return false;  // another window's journal, or none: not this undo's to mark
    const FdCloser closer{writable};
    // The journal is changed only while it is the file as read, of the same
    // length and with the same bytes where the marks go: one cut short or
    // written over since is not written into, nor copied from.
    const int current = writable >= 0 ? writable : fd_;
    bool asRead =
        inPlace::hasSize(current, points.shape.size) && (!points.state || inPlace::holds(current, *points.state));
    for (const auto& [row, span] : points.undoTemporaryKeys)
        asRead = asRead && inPlace::holds(current, span);
    if (!asRead)
        throw cannotWrite(path_);
    if (writable >= 0) {
        // As the run wrote it, and after a first mark: only the state
        // changes, in place, and new sections go at the end.
        if (edits.size() == 1 && points.state && edits.front().drop >= stateValue.size()) {
            const std::uint64_t size = points.shape.size;
            if (!added.empty() && points.shape.endsOpen)
                added.insert(0, lineEnd);
            // Undoing, with the undo's temporary names, is on disk before
            // the undo's first rename.
            const std::string slot = stateSlot(state, edits.front().drop);
            bool marked =
                inPlace::writeAt(writable, size, added) && inPlace::writeAt(writable, points.state->start, slot);
            if (marked && state == RunState::Undone)
                inPlace::startWriting(writable);
            else if (marked)
                marked = fdatasync(writable) == 0;
            if (!marked)
                throw cannotWrite(path_);
            *points_ = afterMark(points.shape, size + added.size(), points.shape.endsOpen && added.empty(),
                                 JournalSpan{points.state->start, points.state->end, JournalSpan::hashOf(slot)});
            return true;
        }
    }

    try {
        auto out = std::make_unique<FileReplacement>(path_);
        const std::uint64_t size = points.shape.size;
        bool lineOpen = points.shape.endsOpen;  // at the end of the file
        const auto atEnd = [&](std::uint64_t at) {
            // A line added after a last line without a line end needs one first.
            if (at == size && lineOpen) {
                out->append(lineEnd);
                lineOpen = false;
            }
        };
        std::uint64_t stateAt = 0, copied = 0;
        for (const MarkEdits::Edit& edit : edits) {
            out->copy(fd_, copied, edit.at - copied);
            if (edit.addsLines)
                atEnd(edit.at);
            if (edit.stateAt != std::string::npos)
                stateAt = out->size() + edit.stateAt;
            out->append(edit.text);
            copied = edit.at + edit.drop;
        }
        out->copy(fd_, copied, size - copied);
        if (!added.empty()) {
            atEnd(size);
            if (marks.stateInAdded != std::string::npos)
                stateAt = out->size() + marks.stateInAdded;
            out->append(added);
        }
        out->commit();

        *points_ = afterMark(points.shape, out->size(), lineOpen,
                             JournalSpan{stateAt, stateAt + stateValue.size(), JournalSpan::hashOf(stateValue)});
        if (fd_ >= 0)
            close(fd_);
        fd_ = dup(out->fd());
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), path_);
    } catch (const std::system_error&) {
        throw cannotWrite(path_);
    }
    return true;
}

// The journal read, opened once more to be written in place; -1 when it
// cannot be, with `elsewhere` set when the path no longer leads to it.
int UndoJournal::openAgainForWriting(bool& elsewhere) const
{
    elsewhere = false;
    struct stat read {};
    if (fd_ < 0 || fstat(fd_, &read) != 0)
        return -1;
    const auto isRead = [&](const struct stat& now) { return now.st_dev == read.st_dev && now.st_ino == read.st_ino; };
    const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat now {};
    if (fd < 0) {
        elsewhere = errno == ENOENT || (stat(path_.c_str(), &now) == 0 && !isRead(now));
        return -1;
    }
    if (fstat(fd, &now) != 0 || !isRead(now)) {
        elsewhere = true;
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace kirabo
