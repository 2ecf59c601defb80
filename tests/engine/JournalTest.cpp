// Reading the journal back for an undo: which rows a hand-edited or damaged
// journal gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Journal.h"
#include "RenameFixture.h"

namespace kirabo {
namespace {

using Names = std::vector<std::string>;

// A missing row repeats the one before, which leaves nothing to undo, so
// only rows naming something in "OldName" or "NewName" come back, however
// high the count or the row numbers; keys spelled otherwise, in other
// sections or not readable (repeated) are no rows.
TEST(Journal, ReadBackKeepsTheNamedRows)
{
    struct Case {
        const char* what;
        std::string journal;
        Names oldNames, newNames;
    } const cases[] = {
        {"every row named", "[ItemCount]\nCount=2\n[OldName]\nName0=a\nName1=b\nName2=c\n"
                            "[NewName]\nName0=A\nName1=B\nName2=C\n",
         {"a", "b", "c"}, {"A", "B", "C"}},
        {"the last row named, one between missing",
         "[ItemCount]\nCount=2\n[OldName]\nName0=a\nName2=c\n[NewName]\nName0=A\nName2=C\n",
         {"a", "c"}, {"A", "C"}},
        {"rows past the count are not read",
         "[ItemCount]\nCount=1\n[OldName]\nName0=a\nName2=c\n[NewName]\nName0=A\nName2=C\n",
         {"a"}, {"A"}},
        {"a row number near the top of the count's range",
         "[ItemCount]\nCount=2147483647\n[OldName]\nName0=a\nName2147483646=z\n"
         "[NewName]\nName0=A\nName2147483646=Z\n",
         {"a", "z"}, {"A", "Z"}},
        {"the highest named row in either section, in any case",
         "[ItemCount]\nCount=2000000000\n[OldName]\nName0=a\n[NewName]\nName0=A\nnAmE3=D\n",
         {"a", "a"}, {"A", "D"}},
        {"other spellings, sections, comments and repeated sections do not count",
         "[ItemCount]\nCount=2000000000\n[OldName]\nName0=a\nName05=x\nName1x=y\nName=z\n"
         "; Name8=note\n[NewName]\nName0=A\n[Other]\nName9=q\n[oldname]\nName7=r\n",
         {"a"}, {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RenameFolder folder;
        folder.writeJournal(c.journal);
        const JournalRecord record = readJournal(folder.journal);
        EXPECT_EQ(record.oldNames, c.oldNames);
        EXPECT_EQ(record.newNames, c.newNames);
        EXPECT_TRUE(record.temporaryNames.empty());
    }
}

TEST(Journal, TemporaryNamesAreReadPerRowOnlyWithTheClosingMark)
{
    struct Case {
        const char* what;
        std::string temporarySection;
        Names temporaryNames;
        bool closing;
    } const cases[] = {
        {"a cycle's temporary name, mark set", "[TempName]\nName1=t\nName9=past the rows\nClosing=1\n",
         {"", "t"}, true},
        {"mark not yet set", "[TempName]\nName0=t\nClosing=0\n", {"t", ""}, false},
        {"no mark: names are not taken", "[TempName]\nName0=t\n", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RenameFolder folder;
        folder.writeJournal("[ItemCount]\nCount=1\n[OldName]\nName0=a\nName1=b\n[NewName]\nName0=A\nName1=B\n"
                            + c.temporarySection);
        const JournalRecord record = readJournal(folder.journal);
        EXPECT_EQ(record.oldNames, (Names{"a", "b"}));
        EXPECT_EQ(record.temporaryNames, c.temporaryNames);
        EXPECT_EQ(record.closing, c.closing);
    }
}

} // namespace
} // namespace kirabo
