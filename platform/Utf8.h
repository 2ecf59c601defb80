#pragma once
// Byte limits on UTF-8 text that never cut inside a character.

#include <cstddef>
#include <string_view>

namespace kirabo {

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character (bytes that are not valid UTF-8 count one each).
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace kirabo
