/*
 * Runs tables of texts through the two integer readers and compares the optional each returns with
 * the expected one. An empty optional means the text was refused, which keeps a refusal apart from
 * a real 0. Failing rows print their text in quotes, so blanks at either end can be seen.
 */
#include "IntegerReading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using kirabo::readInteger;
using kirabo::readProfileNumber;

namespace {

struct Case {
    std::string text;
    std::optional<std::int32_t> expected;
};

std::string shown(const std::string& text)
{
    return "\"" + text + "\"";
}

TEST(IntegerReading, ReadsWholeTextsAsThirtyTwoBitIntegers)
{
    // White space may lead but not trail: "  12" gives 12, "12 " nothing. Hexadecimal must fit the
    // signed range instead of wrapping, so "$80000000" is refused. The last row passes its length
    // because a plain literal would end at the NUL and read as 1.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"0999", 999},
        {"+7", 7},
        {"-1", -1},
        {"  12", 12},
        {"\t-5", -5},
        {" \n\r\v\f3", 3},
        {"$10", 16},
        {"$ff", 255},
        {"$7FFFFFFF", 2147483647},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"00000000000000000000000000001", 1},
        // Not read:
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"- 1", std::nullopt},
        {"$", std::nullopt},
        {"$g", std::nullopt},
        {"-$10", std::nullopt},
        {"$-10", std::nullopt},
        {"$ 10", std::nullopt},
        {"$80000000", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readInteger(c.text), c.expected) << shown(c.text);
}

TEST(IntegerReading, ProfileNumbersTakeZeroXAsHexadecimal)
{
    // The prefix is an addition: "$1f" still gives 31 and " 7" gives 7. Neither sign nor blank may
    // follow "0x".
    const Case cases[] = {
        {"0x10", 16},
        {"0X20", 32},
        {"0x7fffffff", 2147483647},
        {"0x80000000", std::nullopt},  // past the signed range, like "$80000000"
        {"0x", std::nullopt},          // two characters: decimal, and not a number
        {"0", 0},
        {"-3", -3},
        {" 7", 7},
        {"$1f", 31},
        {"0x-1", std::nullopt},
        {"0x 1", std::nullopt},
        {"0xg", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readProfileNumber(c.text), c.expected) << shown(c.text);
}

} // namespace
