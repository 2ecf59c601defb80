#pragma once
// What the program and its date-reading helper say to each other over their
// socket: a request is a file name (its length in four bytes, then its
// bytes); an answer is the file's date in a record of fixed size. Both ends
// are the same build on the same machine, so numbers go in its own order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "RecordedTime.h"

namespace kirabo::dateReader {

// The descriptor the helper finds its folder at; its requests come on
// standard input and its answers go to standard output.
constexpr int folderDescriptor = 3;
// The longest name a request may carry.
constexpr std::uint32_t maxNameBytes = 4096;
constexpr std::size_t answerBytes = 20;

inline void encode(const DateTaken& date, unsigned char (&into)[answerBytes])
{
    std::memset(into, 0, answerBytes);
    std::memcpy(into, &date.seconds, 8);
    std::memcpy(into + 8, &date.nanoseconds, 4);
    std::memcpy(into + 12, &date.offsetMinutes, 2);
    into[14] = date.source;
    into[15] = date.hasOffset ? 1 : 0;
    into[16] = date.subSecondDigits;
}

// None for an answer no reader gives: the helper went wrong.
inline std::optional<DateTaken> decode(const unsigned char (&from)[answerBytes])
{
    DateTaken date;
    std::memcpy(&date.seconds, from, 8);
    std::memcpy(&date.nanoseconds, from + 8, 4);
    std::memcpy(&date.offsetMinutes, from + 12, 2);
    if (from[14] > DateTaken::Unknown || from[15] > 1 || from[16] > 9 || date.nanoseconds >= 1000000000u
        || date.offsetMinutes < -24 * 60 || date.offsetMinutes > 24 * 60)
        return std::nullopt;
    date.source = DateTaken::Source(from[14]);
    date.hasOffset = from[15] == 1;
    date.subSecondDigits = from[16];
    return date;
}

}  // namespace kirabo::dateReader
