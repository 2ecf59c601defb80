#include "NaturalOrder.h"

#include "AsciiText.h"

namespace kirabo {
namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

std::size_t digitRunEnd(std::string_view s, std::size_t i)
{
    while (i < s.size() && isDigit(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

std::size_t skipZeros(std::string_view s, std::size_t i, std::size_t end)
{
    while (i < end && s[i] == '0')
        ++i;
    return i;
}

// Negative, zero or positive as `a` sorts before, with or after `b` in natural
// order ignoring case. A run of digits sorts where its first digit would, so
// the order stays consistent when a digit meets another character.
int compareNatural(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (isDigit(ca) && isDigit(cb)) {
            const std::size_t endA = digitRunEnd(a, i), endB = digitRunEnd(b, j);
            const std::size_t startA = skipZeros(a, i, endA), startB = skipZeros(b, j, endB);
            // Without leading zeros, the longer run is the larger number.
            const std::size_t lengthA = endA - startA, lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            if (const int c = a.substr(startA, lengthA).compare(b.substr(startB, lengthB)); c != 0)
                return c;
            i = endA;
            j = endB;
            continue;
        }
        const auto ka = static_cast<unsigned char>(asciiLower(a[i])), kb = static_cast<unsigned char>(asciiLower(b[j]));
        if (ka != kb)
            return ka < kb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b)
{
    const int c = compareNatural(a, b);
    return c != 0 ? c < 0 : a < b;
}

}  // namespace kirabo
