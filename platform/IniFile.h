#pragma once
// A private-profile (INI) file held in memory: load once, read and write many
// values, save once. Section and key names match ignoring ASCII case. Lines the
// program does not touch (comments, unknown sections) are written back as they
// were. Values round-trip byte for byte: a value that would not read back as
// written is stored in quotes (see IniText.h for the rules of a line).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "IniScan.h"

namespace kirabo {

class IniFile {
public:
    // Beyond any profile this program writes; a larger file is not read.
    static constexpr std::uint64_t maximumFileSize = maximumProfileSize;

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
    std::string readText(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Missing key or unreadable number gives the default (see readProfileNumber).
    std::int32_t readNumber(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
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

}  // namespace kirabo
