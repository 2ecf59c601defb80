#pragma once
// Names as a folder that ignores letter case compares them: two names are the
// same entry there when their case-folded forms are equal. Full Unicode case
// folding, so "Ä.jpg" and "ä.JPG" meet as they do on FAT, exFAT or an SMB share.

#include <string>
#include <string_view>

namespace kirabo {

// The case-folded form of a UTF-8 name. Bytes that are not valid UTF-8 are
// kept as they are (ASCII letters still fold), so every name has a key.
std::string foldedName(std::string_view name);

}  // namespace kirabo
