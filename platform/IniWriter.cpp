/*
 * Builds each line in a string before passing it on whole, so a value's offset is the output's
 * size before the append plus its place in that line.
 */
#include "IniWriter.h"

#include <stdexcept>

#include "AsciiText.h"
#include "FileReplacement.h"
#include "IniText.h"

namespace kirabo {

void appendProfileSection(std::string& out, std::string_view name, std::string_view lineEnd)
{
    out += '[';
    out += name;
    out += ']';
    out += lineEnd;
}

std::size_t appendProfileKey(std::string& out, std::string_view key, std::string_view value, std::string_view lineEnd)
{
    // Checked before anything is appended, so a refused value leaves `out` as it was.
    if (hasLineBreak(value))
        throw std::invalid_argument("a profile value cannot hold a line break");
    out += key;
    out += '=';
    // For a quoted value this is the position of the opening quote.
    const std::size_t at = out.size();
    ini::appendStored(out, value);
    out += lineEnd;
    return at;
}

void ProfileWriter::section(std::string_view name)
{
    line_.clear();
    appendProfileSection(line_, name);
    out_.append(line_);
}

std::uint64_t ProfileWriter::key(std::string_view key, std::string_view value)
{
    line_.clear();
    const std::uint64_t at = out_.size() + appendProfileKey(line_, key, value);
    out_.append(line_);
    return at;
}

std::uint64_t ProfileWriter::slot(std::string_view key, std::string_view value)
{
    line_.assign(key);
    line_ += '=';
    // With out_.size() at 10 and key "ab", the value starts at 13.
    const std::uint64_t at = out_.size() + line_.size();
    line_ += value;
    line_ += '\n';
    out_.append(line_);
    return at;
}

}  // namespace kirabo
