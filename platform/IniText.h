#pragma once
// The rules of a profile (INI) line, written once for every reader and
// writer of profile files: the profile held in memory (IniFile), the
// profile read as it streams by (IniScan) and the profile written as it
// streams out or changed in place (IniWriter).
//
// A line is a section header "[name]", a key line "key=value", or anything
// else (a comment, a blank line, a line that means nothing). Blanks around a
// name or a value are not part of it, and a value then loses one pair of
// surrounding quotes; so a value that this would change is stored in quotes.
// CR LF, LF and a lone CR each end a line, as editors read them; a value
// can therefore never hold a CR, and what is read can always be written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kirabo {

// The reading rule for a value: blanks around it dropped, then one pair of
// surrounding quotes.
std::string_view profileValue(std::string_view raw);

namespace ini {

std::string_view trimmed(std::string_view text);

// A value that profileValue would change is stored in quotes.
bool needsQuotes(std::string_view value);
// Appends the text that profileValue turns back into `value`.
void appendStored(std::string& out, std::string_view value);

// "[name]" gives name; anything else is not a section header.
std::optional<std::string_view> sectionNameOf(std::string_view line);

// A line "key=value" that is neither a comment nor a section header.
struct KeyLine {
    std::string_view key;
    std::size_t valueStart;  // just after the "="
};
std::optional<KeyLine> keyLineOf(std::string_view line);

enum class LineEnd : std::uint8_t { none, lf, crlf, cr };
std::string_view lineEndText(LineEnd end);
// The end of the line whose end begins at `text[at]` (a CR or an LF).
LineEnd lineEndAt(std::string_view text, std::size_t at);

// The byte-order mark some editors write is not part of the first line.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace ini
}  // namespace kirabo
