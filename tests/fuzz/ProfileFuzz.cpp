// libFuzzer target for the profile file and the journal reader: whatever
// bytes are found on disk load, read back as they were written, and save to
// the very same bytes when nothing was written.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppError.h"
#include "IniFile.h"
#include "Journal.h"

namespace {

std::string scratchFolder()
{
    static const std::string folder = [] {
        // run.sh makes it and removes it afterwards
        if (const char* given = std::getenv("KIRABO_FUZZ_SCRATCH"))
            return std::string(given);
        // tmpfs, where fsync costs nothing
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kirabo-fuzz-XXXXXX" : "/tmp/kirabo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return folder;
}

void put(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        std::abort();
}

std::string get(const std::string& path)
{
    std::string bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            bytes.append(buffer, got);
        std::fclose(in);
    }
    return bytes;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchFolder() + "/f.ini";
    put(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Loaded and saved untouched, the file is the same bytes.
    {
        kirabo::IniFile file(path);
        file.save();
        check(get(path) == input, "untouched save changed the file");
    }

    // Every value read can be written back and reads back the same; new
    // keys and sections read back too, and what was read before still is.
    const char* sections[] = {"S", "ItemCount", "OldName", "NewName", "TempName", "Data", "Window"};
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> seen;
    {
        kirabo::IniFile file(path);
        for (const char* section : sections)
            file.forEachValue(section, [&](std::string_view key, std::string_view value) {
                seen.push_back({section, {std::string(key), std::string(value)}});
            });
        for (const auto& [section, entry] : seen)
            file.writeText(section, entry.first, entry.second);
        file.writeText("S", "added", " quoted \"value\" ");
        file.writeText("Fresh", "k", "v");
        for (const auto& [section, entry] : seen)
            check(file.readText(section, entry.first, "\x01") == entry.second, "value changed in memory");
        file.save();
    }
    {
        kirabo::IniFile file(path);
        for (const auto& [section, entry] : seen)
            check(file.readText(section, entry.first, "\x01") == entry.second, "value changed on disk");
        check(file.readText("S", "added", "") == " quoted \"value\" ", "added value lost");
        check(file.readText("Fresh", "k", "") == "v", "added section lost");
    }

    // The journal reader takes any file.
    put(path, data, size);
    try {
        const kirabo::JournalRecord record = kirabo::readJournal(path);
        check(record.oldNames.size() == record.newNames.size(), "journal rows out of step");
    } catch (const kirabo::AppError&) {
    }
    return 0;
}
