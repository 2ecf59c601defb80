#pragma once
// Reading text as a whole 32-bit integer: leading blanks, then an optional
// sign and decimal digits, or "$" and hexadecimal digits; the whole text must
// be used up and the value must fit a 32-bit signed integer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kirabo {

[[nodiscard]] std::optional<std::int32_t> readInteger(std::string_view text);

// The profile rule for stored numbers: text longer than two characters that
// starts "0x" or "0X" is hexadecimal, anything else goes through readInteger.
[[nodiscard]] std::optional<std::int32_t> readProfileNumber(std::string_view text);

}  // namespace kirabo
