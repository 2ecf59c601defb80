#include "IntegerReading.h"

#include <cstddef>

namespace kirabo {
namespace {

constexpr std::int64_t largest = 2147483647;
constexpr std::int64_t smallestMagnitude = 2147483648;  // of -2147483648

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` whole in `base`; nothing when empty, when a byte is not a
// digit, or when the magnitude passes `limit`.
std::optional<std::int64_t> readMagnitude(std::string_view digits, int base, std::int64_t limit)
{
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> readHex(std::string_view digits)
{
    const auto value = readMagnitude(digits, 16, largest);
    if (!value)
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

}  // namespace

std::optional<std::int32_t> readInteger(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    text.remove_prefix(at);
    if (text.empty())
        return std::nullopt;

    // "$" stands for hexadecimal and takes no sign: the value must fit the
    // signed range like any other, so "$80000000" and above do not read.
    if (text.front() == '$') {
        return readHex(text.substr(1));
    }

    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto value = readMagnitude(text, 10, negative ? smallestMagnitude : largest);
    if (!value)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -*value : *value);
}

std::optional<std::int32_t> readProfileNumber(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return readHex(text.substr(2));  // as "$" followed by the rest
    return readInteger(text);
}

}  // namespace kirabo
