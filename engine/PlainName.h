#pragma once
// A name the engine may hand to a rename: a bare name inside the working
// folder, never a path, and one the journal can record (no line break).
// Plans and journals are checked with it before any file is touched.

#include <string_view>

namespace kirabo {

inline constexpr std::size_t longestName = 255;  // NAME_MAX on Linux file systems

inline bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= longestName
           && name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string_view::npos;
}

}  // namespace kirabo
