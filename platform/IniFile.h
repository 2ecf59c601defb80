#pragma once
// A private-profile (INI) file held in memory: load once, read and write many
// values, save once. Section and key names match ignoring ASCII case. Lines the
// program does not touch (comments, unknown sections) are written back as they
// were. Values round-trip byte for byte: a value that would not read back as
// written is stored in quotes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kirabo {

class IniFile {
public:
    // Beyond any profile this program writes; a larger file is not read.
    static constexpr std::uint64_t maximumFileSize = 256u << 20;

    // Loads `path` when it exists; a missing file is an empty profile.
    // Anything but a regular file (a folder, a FIFO, a device, also through
    // a link), a file larger than maximumFileSize, or one that cannot be read
    // throws std::system_error.
    explicit IniFile(std::string path);
    // An empty profile for `path`, whatever the file holds now: save()
    // replaces it, and until then the file stays as it was.
    struct Empty {};
    IniFile(std::string path, Empty);
    ~IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;

    const std::string& path() const;

    bool contains(std::string_view section, std::string_view key) const;
    // Trimmed of surrounding blanks, one pair of surrounding quotes removed.
    std::string readText(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
    // Missing key or unreadable number gives the default (see readProfileNumber).
    std::int32_t readNumber(std::string_view section, std::string_view key,
                            std::int32_t defaultValue) const;
    // Calls `visit(key, value)` for every key that can be read in `section`,
    // in file order: the key spelled as in the file (a key repeated in any
    // case only where it first appears), the value as readText gives it. The
    // views last for the call; `visit` must not change the profile.
    void forEachValue(std::string_view section,
                      const std::function<void(std::string_view key, std::string_view value)>& visit) const;

    // Throws std::invalid_argument for a value holding a line break (CR or LF)
    // or a section/key that could not be read back.
    void writeText(std::string_view section, std::string_view key, std::string_view value);

    // Writes the whole file: temporary file in the same folder (mode 0600),
    // fsync, rename over the old file. Where the path is a symbolic link, the
    // file it leads to is replaced in its own folder and the link stays. Throws std::system_error on failure;
    // the old file is then untouched.
    void save() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- A profile read as it streams by ---------------------------------------
//
// For files too large to be held whole: the lines IniFile reads, in file
// order and with where they lie, so that a reader takes the values it wants
// and a writer can change a few of them in a copy (see FileReplacement).

struct ProfileLine {
    bool isSection = false;
    std::uint32_t section = 0;     // the section's number, in the order sections first appear
    std::string_view name;         // the section's name, or the key, as spelled
    std::string_view value;        // a key's value, as readText gives it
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
// anything but a regular file, a file larger than IniFile::maximumFileSize,
// or one that cannot be opened throws std::system_error. The caller closes it.
[[nodiscard]] int openProfile(const std::string& path);

// Reads the profile open as `fd` from its start and calls `visit` for the
// header of each section where its name (ignoring case) first appears, and
// for every key line inside such a section. A key repeated in a section is
// reported each time: IniFile reads the first. A read error, or a file grown
// past IniFile::maximumFileSize, throws std::system_error naming `path`.
ProfileShape scanProfile(int fd, const std::string& path, const std::function<void(const ProfileLine&)>& visit);
// The same, stopping after the line for which `visit` returns false; the
// shape then describes only the bytes read so far. Time and memory grow
// with the file's size alone, however long its lines.
ProfileShape scanProfileWhile(int fd, const std::string& path, const std::function<bool(const ProfileLine&)>& visit);

// The reading rules of a profile line's parts, for readers that scan a file
// themselves: blanks around a name or value dropped; a value then loses one
// pair of surrounding quotes.
std::string_view profileTrimmed(std::string_view text);
std::string_view profileValue(std::string_view raw);

} // namespace kirabo
