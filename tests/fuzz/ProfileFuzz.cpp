// libFuzzer target for the profile file and the journal reader: whatever
// bytes are found on disk load, read back as they were written, and save to
// the very same bytes when nothing was written.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppError.h"
#include "FuzzFiles.h"
#include "IniFile.h"
#include "Journal.h"

using kirabo::fuzz::check;

namespace {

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = kirabo::fuzz::scratchFolder() + "/f.ini";
    kirabo::fuzz::putFile(path, data, size);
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
    kirabo::fuzz::putFile(path, data, size);
    try {
        const kirabo::JournalRecord record = kirabo::readJournal(path);
        check(record.oldNames.size() == record.newNames.size(), "journal rows out of step");
    } catch (const kirabo::AppError&) {
    }
    return 0;
}
