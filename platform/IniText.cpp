/*
 * The parsing functions return views into the caller's text, so their results last only as long as
 * it does. Quoting is decided by running profileValue itself, which keeps writing and reading
 * inverse.
 */
#include "IniText.h"

namespace kirabo {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isCommentOrEmpty(std::string_view stripped)
{
    return stripped.empty() || stripped.front() == ';' || stripped.front() == '#';
}

}  // namespace

std::string_view profileValue(std::string_view raw)
{
    raw = ini::trimmed(raw);
    // The size check keeps a lone quote from serving as both ends. Blanks inside the quotes stay.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    return raw;
}

namespace ini {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// For example, "a" with its quotes would read back as a, so it is stored as ""a"" and loses only
// the outer pair.
bool needsQuotes(std::string_view value) { return profileValue(value) != value; }

void appendStored(std::string& out, std::string_view value)
{
    const bool quoted = needsQuotes(value);
    if (quoted)
        out += '"';
    out += value;
    if (quoted)
        out += '"';
}

std::optional<std::string_view> sectionNameOf(std::string_view line)
{
    const std::string_view stripped = trimmed(line);
    if (stripped.empty() || stripped.front() != '[')
        return std::nullopt;
    // The first "]" ends the name and what follows is ignored: "[a]b]" gives a.
    const auto close = stripped.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trimmed(stripped.substr(1, close - 1));
}

std::optional<KeyLine> keyLineOf(std::string_view line)
{
    const std::string_view stripped = trimmed(line);
    if (isCommentOrEmpty(stripped) || stripped.front() == '[')
        return std::nullopt;
    // Searched in the untrimmed line, so that valueStart counts from the line's own start: "  a =
    // b=c" gives key a and valueStart 5.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine{trimmed(line.substr(0, equals)), equals + 1};
}

std::string_view lineEndText(LineEnd end)
{
    switch (end) {
    case LineEnd::lf:
        return "\n";
    case LineEnd::crlf:
        return "\r\n";
    case LineEnd::cr:
        return "\r";
    case LineEnd::none:
        break;
    }
    return {};
}

LineEnd lineEndAt(std::string_view text, std::size_t at)
{
    if (text[at] == '\n')
        return LineEnd::lf;
    // A CR last in `text` counts as a lone CR, so the caller must first have read the byte after
    // it.
    return at + 1 < text.size() && text[at + 1] == '\n' ? LineEnd::crlf : LineEnd::cr;
}

}  // namespace ini
}  // namespace kirabo
