/*
 * Translates between the journal's text and the program's values: section names, row keys, run
 * states, run ids and the values that describe a run. Matching of names read back ignores ASCII
 * case, and text that isn't recognised yields a fallback or an empty result instead of an error.
 * RunValues collects raw strings through take() first; runState(), header() and hasFolderId()
 * interpret them only when asked, so they reflect just the keys taken so far.
 */
#include "JournalFormat.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <utility>

#include "AsciiText.h"

namespace kirabo {

namespace journal {

Section sectionOf(std::string_view name)
{
    const std::pair<std::string_view, Section> known[] = {
        {runSection, Section::Run},
        {countSection, Section::Count},
        {oldSection, Section::Old},
        {newSection, Section::New},
        {identitySection, Section::Identity},
        {temporarySection, Section::Temporary},
        {undoTemporarySection, Section::UndoTemporary},
        {contentPrintSection, Section::ContentPrint},
        {contentHashSection, Section::ContentHash},
    };
    for (const auto& [text, section] : known)
        if (equalIgnoringAsciiCase(name, text))
            return section;
    return Section::Other;
}

// Inverse of appendRowKey, apart from accepting any case in the prefix: "Name12" gives 12, while
// "Name", "Name07" and "Name-1" give nothing.
std::optional<std::int64_t> rowOfKey(std::string_view key)
{
    constexpr std::string_view name = "name";
    if (key.size() < name.size() || !equalIgnoringAsciiCase(key.substr(0, name.size()), name))
        return std::nullopt;
    const std::string_view digits = key.substr(name.size());
    // Refusing leading zeros leaves each row one spelling of its number. Ten digits at most, so
    // the sum below peaks at 9999999999 and can't overflow 64 bits.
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

void appendRowKey(std::string& out, std::int64_t row)
{
    char digits[24];
    // to_chars writes no terminating zero, so the end pointer has to bound the append.
    const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
    out += "Name";
    out.append(digits, end);
}

}  // namespace journal

const char* stateText(RunState state)
{
    switch (state) {
    case RunState::Planned:
        return "Planned";
    case RunState::Finished:
        return "Finished";
    case RunState::Undoing:
        return "Undoing";
    case RunState::Undone:
        return "Undone";
    }
    return "";
}

RunState parseState(std::string_view text)
{
    for (const RunState state : {RunState::Planned, RunState::Finished, RunState::Undoing, RunState::Undone})
        if (equalIgnoringAsciiCase(text, stateText(state)))
            return state;
    // Unknown text counts as Planned, so a caller can't tell it from a real Planned here.
    return RunState::Planned;
}

std::string stateSlot(RunState state, std::size_t width)
{
    std::string slot = stateText(state);
    // Pads but never cuts: with width 8, "Undone" gains two spaces, while a width of 3 leaves it
    // whole.
    slot.resize(std::max(width, slot.size()), ' ');
    return slot;
}

std::string newRunId()
{
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what it already has.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        // No random source: time and process tell runs apart well enough.
        const auto now =
            static_cast<unsigned long long>(time(nullptr)) ^ (static_cast<unsigned long long>(getpid()) << 32);
        // XOR keeps any random bytes already received; the time lands in bytes 0 to 3 and the
        // process id in 4 to 7.
        for (std::size_t i = 0; i < 8; ++i)
            bytes[i] ^= static_cast<unsigned char>(now >> (8 * i));
    }
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char byte : bytes) {
        id += digits[byte >> 4];
        id += digits[byte & 15];
    }
    return id;
}

const char* identityByText(IdentityBy by) { return by == IdentityBy::Content ? "content" : "inode"; }

void RunValues::take(std::string_view key, std::string_view value)
{
    using namespace journal;
    for (const auto& [name, slot] : {std::pair{idKey, &id}, std::pair{stateKey, &state}, std::pair{folderKey, &folder},
                                     std::pair{folderIdKey, &folderId}, std::pair{identityByKey, &identityBy}})
        if (!*slot && equalIgnoringAsciiCase(key, name))
            *slot = std::string(value);
}

// Empty when no state key was taken, unlike an unrecognised state, which parseState turns into
// Planned.
std::optional<RunState> RunValues::runState() const { return state ? std::optional(parseState(*state)) : std::nullopt; }

RunHeader RunValues::header() const
{
    RunHeader header;
    header.id = id.value_or("");
    header.folder = folder.value_or("");
    header.folderId = parseFolderIdentity(folderId.value_or("")).value_or(FolderIdentity{});
    // Anything but "inode" is the weaker promise.
    header.identityBy =
        equalIgnoringAsciiCase(identityBy.value_or(""), "inode") ? IdentityBy::Inode : IdentityBy::Content;
    return header;
}

// Tells a readable folder identity from the default one that header() substitutes when the value
// is absent or can't be parsed.
bool RunValues::hasFolderId() const { return parseFolderIdentity(folderId.value_or("")).has_value(); }

}  // namespace kirabo
