#pragma once
// A profile (INI) read as it streams by, for files too large to be held
// whole: the lines IniFile reads, in file order and with where they lie, so
// that a reader takes the values it wants and a writer can change a few of
// them in place or in a copy (see IniWriter, FileReplacement).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kirabo {

// Beyond any profile this program writes; a larger file is not read.
constexpr std::uint64_t maximumProfileSize = 256u << 20;

struct ProfileLine {
    bool isSection = false;
    std::uint32_t section = 0;     // the section's number, in the order sections first appear
    std::string_view name;         // the section's name, or the key, as spelled
    std::string_view value;        // a key's value, as IniFile::readText gives it
    std::string_view rawValue;     // a key's bytes after the "=", as they are in the file
    std::uint64_t valueStart = 0;  // a key line: its bytes after the "=" ...
    std::uint64_t valueEnd = 0;    // ... up to its line end
    std::uint64_t end = 0;         // just after the line, its line end included
};

struct ProfileShape {
    std::uint64_t size = 0;
    std::string_view lineEnd = "\n";  // the file's first line end: lines added use it
    // The last line has no line end, so a line added after it needs one first.
    bool endsOpen = false;
};

// Opens `path` for reading as IniFile does: -1 when there is no such file;
// anything but a regular file, a file larger than maximumProfileSize, or
// one that cannot be opened throws std::system_error. The caller closes it.
[[nodiscard]] int openProfile(const std::string& path);

// Reads the profile open as `fd` from its start and calls `visit` for the
// header of each section where its name (ignoring case) first appears, and
// for every key line inside such a section. A key repeated in a section is
// reported each time: IniFile reads the first. A read error, or a file grown
// past maximumProfileSize, throws std::system_error naming `path`.
ProfileShape scanProfile(int fd, const std::string& path, const std::function<void(const ProfileLine&)>& visit);
// The same, stopping after the line for which `visit` returns false; the
// shape then describes only the bytes read so far. Time and memory grow
// with the file's size alone, however long its lines.
ProfileShape scanProfileWhile(int fd, const std::string& path, const std::function<bool(const ProfileLine&)>& visit);

}  // namespace kirabo
