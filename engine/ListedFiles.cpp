/*
 * Ties a listing's facts to a run's rows: describes() has to hold before isListed() is asked,
 * which indexes by row without a bounds check.
 */
#include "ListedFiles.h"

namespace kirabo {

std::uint64_t namesPrint(const std::vector<std::string>& names)
{
    // FNV-1a over each name and its length.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto add = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (const std::string& name : names) {
        for (const char c : name)
            add(static_cast<unsigned char>(c));
        // Without the length's bytes, {"ab", "c"} and {"a", "bc"} would hash alike.
        for (std::size_t length = name.size(), i = 0; i < sizeof length; ++i, length >>= 8)
            add(static_cast<unsigned char>(length));
    }
    return hash;
}

bool ListedFiles::describes(const std::vector<std::string>& names) const
{
    // Inodes, when present, decide alone; otherwise sizes and seconds must both match the row
    // count. An empty listing is never described.
    const bool known = !inodes.empty()
                           ? inodes.size() == names.size()
                           : !sizes.empty() && sizes.size() == names.size() && seconds.size() == names.size();
    return known && namesPrint == kirabo::namesPrint(names);
}

bool ListedFiles::isListed(std::size_t row, const FileIdentity& now) const
{
    if (!inodes.empty())
        return inodes[row] == now.inode;
    // Size, and the time to the two seconds FAT keeps.
    const std::int64_t apart = now.seconds - seconds[row];
    // Listed at second 100, a file now at 98 to 102 passes.
    return sizes[row] == now.size && apart >= -2 && apart <= 2;
}

}  // namespace kirabo
