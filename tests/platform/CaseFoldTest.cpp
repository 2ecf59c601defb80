#include "CaseFold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FoldCase {
    const char* a;
    const char* b;
    bool same;
};

// Pairs of names and whether a folder that ignores case takes them for one entry.
const FoldCase foldCases[] = {
    {"IMG_0001.JPG", "img_0001.jpg", true},
    {"NEW01.jpg", "new01.JPG", true},
    {"\xC3\x84pfel.jpg", "\xC3\xA4PFEL.JPG", true},      // Äpfel / äPFEL
    {"\xCE\xA3\xCE\xB1.txt", "\xCF\x83\xCE\xB1.TXT", true},  // Σα / σα
    {"Stra\xC3\x9F" "e", "STRASSE", true},               // full folding: ß is ss
    {"\xEF\xBC\xA1", "\xEF\xBD\x81", true},                // fullwidth Ａ / ａ
    {"a.jpg", "b.jpg", false},
    {"photo1", "photo01", false},
    {"\xE5\x86\x99\xE7\x9C\x9F", "\xE5\x86\x99\xE7\x9C\x9F", true},  // 写真: no case, same bytes
    // Not UTF-8: kept byte for byte, its ASCII letters still fold.
    {"\xFF" "ABC", "\xFF" "abc", true},
    {"\xFF" "abc", "\xFE" "abc", false},
};

TEST(CaseFold, NamesMeetAsAFolderIgnoringCaseComparesThem)
{
    for (const FoldCase& c : foldCases)
        EXPECT_EQ(kirabo::foldedName(c.a) == kirabo::foldedName(c.b), c.same) << c.a << " / " << c.b;
}

} // namespace
