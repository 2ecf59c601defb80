#pragma once
// A profile (INI) written line by line as it streams out, for a file too
// large to be held whole (IniFile holds one), and the lines added to a
// profile changed in place: a section header, "key=value" with the value in
// quotes where it would not read back as written (IniText.h), each line
// ending in the file's own line end.

#include <cstdint>
#include <string>
#include <string_view>

namespace kirabo {

class FileReplacement;

// "[name]" and its line end.
void appendProfileSection(std::string& out, std::string_view name, std::string_view lineEnd = "\n");
// "key=value" and its line end; returns where the value starts in `out`.
// A value holding a line break cannot be written: std::invalid_argument.
std::size_t appendProfileKey(std::string& out, std::string_view key, std::string_view value,
                             std::string_view lineEnd = "\n");

// Writes a profile into `out` line by line, with LF line ends: sections in
// the order they are written, keys in their section as they come. Nothing
// is held but the line being written.
class ProfileWriter {
public:
    explicit ProfileWriter(FileReplacement& out) : out_(out) {}

    void section(std::string_view name);
    // Returns where the value lies in the file. Throws as appendProfileKey.
    std::uint64_t key(std::string_view key, std::string_view value);
    // A value to be changed in place later: written as it is, unquoted, so
    // that blanks after it keep its room; the reader drops them. It must
    // read back as written but for those blanks.
    std::uint64_t slot(std::string_view key, std::string_view value);

private:
    FileReplacement& out_;
    std::string line_;
};

}  // namespace kirabo
