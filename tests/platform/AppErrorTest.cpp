/*
 * Runs formatMessage over a table of patterns: the first %s alone takes the argument, even an
 * empty one, and a pattern without %s comes back unchanged.
 */
#include "AppError.h"

#include <gtest/gtest.h>

namespace {

TEST(AppError, FormatPutsTheArgumentInPlaceOfTheFirstPlaceholder)
{
    struct Case {
        std::string pattern, argument, expected;
    } const cases[] = {
        {"'%s' の設定に失敗しました", "Left", "'Left' の設定に失敗しました"},
        {"%s に書き込めません", "/s/kirabo.ini", "/s/kirabo.ini に書き込めません"},
        {"%s and %s", "a", "a and %s"},
        {"no placeholder", "x", "no placeholder"},
        {"%s", "100%s", "100%s"},  // the argument is not read as a pattern
        {"ｷｰ %s の作成に失敗しました", "", "ｷｰ  の作成に失敗しました"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kirabo::formatMessage(c.pattern, c.argument), c.expected) << c.pattern;
}

} // namespace
