#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
};

TEST(Utf8, CutsNeverInsideACharacter)
{
    const std::string a = "\xE3\x81\x82";        // あ, three bytes
    const std::string euro = "\xE2\x82\xAC";     // €, three bytes
    const std::string emoji = "\xF0\x9F\x98\x80"; // four bytes
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"", 0, ""},
        {"abc", 0, ""},
        {"ab" + a, 4, "ab"},
        {"ab" + a, 5, "ab" + a},
        {"ab" + a + "c", 5, "ab" + a},
        {a + a, 5, a},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},  // éé
        {emoji + "x", 3, ""},
        {emoji + "x", 4, emoji},
        {euro + emoji, 6, euro},
        // Bytes that are not UTF-8 count one each, so the cut may fall after any of them.
        {"\xFF\xFE\xFD", 2, "\xFF\xFE"},
        {"a\x80\x80\x80", 2, "a\x80"},
        {"\xE3\x81" "abc", 3, "\xE3\x81" "a"},         // a character cut short
        {"ab\xE3\x81", 3, "ab\xE3"},                   // ... at the very end
        {"\xC0\xAF\xC0\xAF", 3, "\xC0\xAF\xC0"},       // overlong forms are not characters
        {"\xE0\x80\xAFz", 2, "\xE0\x80"},
        {"\xF0\x80\x80\xAFz", 3, "\xF0\x80\x80"},
        {"\xED\xA0\x80z", 2, "\xED\xA0"},              // surrogates are not characters
        {"\xF4\x90\x80\x80z", 3, "\xF4\x90\x80"},      // past U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(kirabo::cutUtf8(c.text, c.maxBytes)), c.expected)
            << "text of " << c.text.size() << " bytes cut at " << c.maxBytes;
}

TEST(Utf8, FortyFiveByteCaptionOfAJapanesePath)
{
    // 15 three-byte characters make 45 bytes; one more byte in front pushes the
    // last character past the limit.
    std::string folder = "/";
    for (int i = 0; i < 15; ++i)
        folder += "\xE5\x86\x99";  // 写
    EXPECT_EQ(kirabo::cutUtf8(folder, 45).size(), 43u);
    EXPECT_EQ(kirabo::cutUtf8(folder.substr(1), 45).size(), 45u);
}

} // namespace
