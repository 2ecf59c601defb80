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

// The start-up check reads a journal of this version only as far as its
// first rows; what it finds there must be what reading the whole file by
// the profile's rules finds. A leading section of another name makes the
// head unlike this version's, so the same text is then read whole.
TEST(Journal, HeadReadsAsTheWholeFileDoes)
{
    const std::string rows = "[OldName]\nName0=a\n";
    const std::string cases[] = {
        "[Run]\nId=r1\nState=Finished\nFolder=/w/\nFolderId=5:7\nIdentityBy=inode\n"
        "[ItemCount]\nCount=3\n[NewName]\nName0=N0\n",
        "; written by hand\n\n[ run ]\r\nstate = undoing\r\nID=\" r2 \"\r\nfolder=\"/with blanks /\"\r\n"
        "[itemcount]\r\ncount=0x10\r\n[newname]\r\nname0 = \"N 0\"\r\n",
        "[Run]\nState=Planned\nState=Undone\nFolderId=bad\n[ItemCount]\nCount=1\nCount=9\n[NewName]\nName0=x\n",
        "[Run]\nState=Planned\n[ItemCount]\nCount=1\n[NewName]\nName1=second\nName0=first\n",
        "[Run]\nState=Planned\n[NewName]\nName0=x\n[ItemCount]\nCount=0\n",
        "[Run]\nState=Planned\n[ItemCount]\nCount=0\n[NewName]\n[Other]\nName0=elsewhere\n",
        "[Run]\nState=Undone\n[ItemCount]\nCount=0\n",
    };
    for (const std::string& head : cases) {
        SCOPED_TRACE(head);
        test::RenameFolder folder;
        folder.writeJournal(head + rows);
        const std::optional<JournalHead> fast = readJournalHead(folder.journal, "default");
        folder.writeJournal("[Before]\nkey=value\n" + head + rows);
        const std::optional<JournalHead> whole = readJournalHead(folder.journal, "default");
        ASSERT_TRUE(fast && whole);
        EXPECT_EQ(fast->count, whole->count);
        EXPECT_EQ(fast->firstNewName, whole->firstNewName);
        EXPECT_EQ(fast->state, whole->state);
        EXPECT_EQ(fast->header.id, whole->header.id);
        EXPECT_EQ(fast->header.folder, whole->header.folder);
        EXPECT_EQ(fast->hasFolderId, whole->hasFolderId);
        EXPECT_EQ(fast->header.folderId, whole->header.folderId);
        EXPECT_EQ(fast->recordsIdentities, whole->recordsIdentities);
    }
}

} // namespace
} // namespace kirabo
