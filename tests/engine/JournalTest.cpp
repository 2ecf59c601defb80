// Reading the journal back for an undo: which rows a hand-edited or damaged
// journal gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "AppError.h"
#include "IniFile.h"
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

// The start-up check reads a journal only as far as its first rows; what it
// finds there must be what the undo's reader (state and header) and the
// profile (count and first new name) find in the whole file. Line ends of
// every kind count, a lone CR inside an LF journal too: read otherwise, an
// undone run would be offered again.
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
        "[Run]\nId=r3\rState=Undone\nState=Planned\nIdentityBy=inode\n[ItemCount]\nCount=0\n[NewName]\nName0=x\n",
        "[Run]\nId=r4\nState=Finished\n[ItemCount]\nCount=0\n[NewName]\nName0=x\r[Run]\nState=Undone\n",
        "[ItemCount]\nCount=0\n[NewName]\nName0=x\n[Run]\nId=late\nState=Undone\n",
        "[Before]\nkey=value\n[Run]\nState=Finished\n[ItemCount]\nCount=0\n[NewName]\nName0=x\n",
        "\xEF\xBB\xBF[Run]\nState=Finished\n[ItemCount]\nCount=0\n[NewName]\nName0=x\n",
    };
    for (const std::string& head : cases) {
        SCOPED_TRACE(head);
        test::RenameFolder folder;
        folder.writeJournal(head + rows);
        const std::optional<JournalHead> read = readJournalHead(folder.journal, "default");
        const JournalRecord whole = readJournal(folder.journal);
        const IniFile file(folder.journal);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->count, file.readNumber("ItemCount", "Count", 0));
        EXPECT_EQ(read->firstNewName, file.readText("NewName", "Name0", "default"));
        EXPECT_EQ(read->state, whole.state);
        EXPECT_EQ(read->header.id, whole.header.id);
        EXPECT_EQ(read->header.folder, whole.header.folder);
        EXPECT_EQ(read->hasFolderId, whole.hasFolderId);
        EXPECT_EQ(read->header.folderId, whole.header.folderId);
        EXPECT_EQ(read->recordsIdentities, whole.recordsIdentities);
    }
}

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of a long journal are held in one buffer per list, given room
// from the length of the first of them: later names far longer or shorter
// than those, and empty ones, must come back exactly, each in its row.
TEST(Journal, ManyNamesOfChangingLengthReadBackExactly)
{
    test::RenameFolder folder;
    Names oldNames, newNames;
    for (std::size_t i = 0; i < 3000; ++i) {
        const std::size_t length = i < 300 ? 3 : i < 2000 ? 1 + i % 200 : 0;
        oldNames.push_back(std::string(length, static_cast<char>('a' + i % 26)) + std::to_string(i));
        newNames.push_back(i % 7 == 0 ? std::string() : "n" + std::to_string(i) + std::string(i % 50, 'x'));
    }
    RunJournal journal(folder.journal);
    journal.record(RunHeader{"run-id", "/work/folder/", FolderIdentity{1, 2}, IdentityBy::Inode}, oldNames, newNames,
                   {}, [](std::size_t) { return std::nullopt; });
    const JournalRecord record = readJournal(folder.journal);
    EXPECT_EQ(record.oldNames, oldNames);
    EXPECT_EQ(record.newNames, newNames);
}

// A run's journal is written line by line, not through the profile, and
// must read back through the profile (the settings file's reader, and
// earlier versions') exactly as recorded, quotes and all; its mark changes
// nothing else.
TEST(Journal, ARunsJournalReadsBackThroughTheProfile)
{
    test::RenameFolder folder;
    const Names oldNames = {" lead.jpg", "trail.jpg ", "\"quoted\"", "line\nbreak.jpg", "d.jpg"};
    const Names newNames = {"n0.jpg", "n1.jpg", "n2.jpg", "n3.jpg", " n4.jpg"};
    const Names temporaries = {"", "kirabo-tmp-1-trail.jpg ", "", "", ""};
    const FileIdentity identity{12, 34, 56, 7};
    RunJournal journal(folder.journal);
    // Prints of the content for some rows, as where inode numbers do not last.
    const ContentPrint print1 = 0x0123456789abcdefULL, print4 = 0xfedcba9876543210ULL;
    journal.record(RunHeader{"run-id", "/work/folder/", FolderIdentity{1, 2}, IdentityBy::Inode}, oldNames, newNames,
                   temporaries, [&](std::size_t row) { return row == 3 ? std::nullopt : std::optional(identity); },
                   [&](std::size_t row) {
                       return row == 1 ? std::optional(print1) : row == 4 ? std::optional(print4) : std::nullopt;
                   });

    const auto check = [&](const char* state, const char* closing) {
        const IniFile file(folder.journal);
        EXPECT_EQ(file.readText("Run", "State", ""), state);
        EXPECT_EQ(file.readText("Run", "Id", ""), "run-id");
        EXPECT_EQ(file.readText("Run", "Folder", ""), "/work/folder/");
        EXPECT_EQ(file.readNumber("ItemCount", "Count", 0), 4);
        for (std::size_t i = 0; i < oldNames.size(); ++i) {
            const std::string key = "Name" + std::to_string(i);
            const bool recorded = i != 3;  // a name with a line break is not
            EXPECT_EQ(file.readText("OldName", key, "?"), recorded ? oldNames[i] : "");
            EXPECT_EQ(file.readText("NewName", key, "?"), recorded ? newNames[i] : "");
            EXPECT_EQ(file.contains("Identity", key), recorded);
        }
        EXPECT_EQ(file.readText("Identity", "Name0", ""), identityText(identity));
        EXPECT_EQ(file.readText("TempName", "Name1", ""), temporaries[1]);
        EXPECT_EQ(file.readText("TempName", "Closing", ""), closing);
        const JournalRecord record = readJournal(folder.journal);
        EXPECT_EQ(record.newNames.size(), 5u);
        EXPECT_EQ(record.oldNames[1], oldNames[1]);
        EXPECT_EQ(record.newNames[4], newNames[4]);
        EXPECT_EQ(record.temporaryNames, temporaries);
        ASSERT_EQ(record.identities.size(), 5u);
        EXPECT_TRUE(record.identities[0] && *record.identities[0] == identity);
        EXPECT_FALSE(record.identities[3]);
        EXPECT_EQ(file.readText("ContentPrint", "Name1", ""), "0123456789abcdef");
        EXPECT_FALSE(file.contains("ContentPrint", "Name0"));
        EXPECT_EQ(record.contentPrint(1), print1);
        EXPECT_EQ(record.contentPrint(4), print4);
        EXPECT_EQ(record.contentPrint(0), std::nullopt);
    };
    check("Planned", "0");
    const std::string planned = folder.journalText();
    journal.markFinished();
    check("Finished", "1");
    std::string expected = planned;
    expected.replace(expected.find("State=Planned "), 14, "State=Finished");
    expected.replace(expected.find("Closing=0"), 9, "Closing=1");
    EXPECT_EQ(folder.journalText(), expected);
}

// A file's identity as the journal keeps it, digit for digit, and read back.
TEST(Journal, IdentitiesAreKeptAsText)
{
    const std::pair<FileIdentity, const char*> cases[] = {
        {{12, 34, 56, 7}, "12:34:56.000000007"},
        {{0, 0, 0, 0}, "0:0:0.000000000"},
        {{UINT64_MAX, UINT64_MAX, INT64_MAX, 999999999},
         "18446744073709551615:18446744073709551615:9223372036854775807.999999999"},
        {{5, 1, -3, 120}, "5:1:-3.000000120"},
    };
    for (const auto& [identity, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(identityText(identity), text);
        const std::optional<FileIdentity> read = parseIdentity(text);
        EXPECT_TRUE(read && *read == identity);
    }
}

// Two windows share one journal. A mark changes the journal its run or
// undo began with: one that another window's run has put in its place
// since records that run, and stays as it is; a removed journal stays
// removed. An undo whose journal is gone so must not start.
TEST(Journal, MarksLeaveAJournalPutInTheirPlaceAlone)
{
    test::RenameFolder folder;
    const auto record = [&](RunJournal& journal, const char* id) {
        journal.record(RunHeader{id, "/work/folder/", FolderIdentity{1, 2}, IdentityBy::Inode}, {"a", "b"},
                       {"b", "c"}, {}, [](std::size_t) { return std::optional(FileIdentity{1, 2, 3, 4}); });
    };
    RunJournal first(folder.journal), second(folder.journal);
    record(first, "first");
    record(second, "second");
    const std::string secondsJournal = folder.journalText();
    first.markFinished();
    EXPECT_EQ(folder.journalText(), secondsJournal);
    second.markFinished();
    ASSERT_EQ(readJournal(folder.journal).state, RunState::Finished);

    UndoJournal undo(folder.journal);
    ASSERT_EQ(undo.record().header.id, "second");
    RunJournal third(folder.journal);
    record(third, "third");
    const std::string thirdsJournal = folder.journalText();
    EXPECT_FALSE(undo.markUndoing({"kirabo-tmp-1-b", ""}));
    undo.markUndone();
    EXPECT_EQ(folder.journalText(), thirdsJournal);

    UndoJournal removed(folder.journal);
    std::filesystem::remove(folder.journal);
    EXPECT_FALSE(removed.markUndoing({}));
    EXPECT_FALSE(std::filesystem::exists(folder.journal));
}

// The text with the blanks after the state's value dropped: where the new
// state is narrower than the old, the mark writes it in place with spaces
// after it, which the profile does not read as part of the value.
std::string withoutBlanksAfterTheState(std::string text)
{
    static const std::regex blanksAfterState(R"(((^|[\r\n])[Ss][Tt][Aa][Tt][Ee] *=[^\r\n]*[^ \r\n]) +)");
    return std::regex_replace(text, blanksAfterState, "$1");
}

// The undo's marks change the journal without holding it, and must leave
// it byte for byte as the profile would, but for blanks after the state's
// value: the state's value in place, new keys after their section's last
// key line, new sections at the end, the file's own line ends, everything
// else untouched.
TEST(Journal, UndoMarksChangeTheFileAsTheProfileWould)
{
    const std::string rows = "[ItemCount]\nCount=1\n[OldName]\nName0=a\nName1=b\n[NewName]\nName0=b\nName1=c\n";
    struct Case {
        const char* what;
        std::string journal;
        Names temporaries;
    } const cases[] = {
        {"as this version writes it", "[Run]\nId=r\nState=Finished\nFolder=/f/\nIdentityBy=inode\n" + rows,
         {"kirabo-tmp-1-b", ""}},
        {"CR LF, a byte-order mark, no line end at the end",
         "\xEF\xBB\xBF[Run]\r\nState=Finished\r\n[ItemCount]\r\nCount=1\r\n[OldName]\r\nName0=a\r\nName1=b\r\n"
         "[NewName]\r\nName0=b\r\nName1=c",
         {"", " needs quotes "}},
        {"lone CR line ends, no state section",
         "[ItemCount]\rCount=1\r[OldName]\rName0=a\rName1=b\r[NewName]\rName0=b\rName1=c\r; note\r", {"t0", "t1"}},
        {"no state key, comments after the section", "[Run]\nId=r\n; note\n\n; more\n" + rows, {}},
        {"repeated sections and keys: the first counts",
         "[Run]\nstate = planned \nState=Undone\n" + rows + "[run]\nState=Finished\n[UndoTempName]\nname1=old\n"
         "Name1=older\n; trailing\n",
         {"kirabo-tmp-3-a", "kirabo-tmp-4-b"}},
        {"the last line a key without a line end", rows + "[UndoTempName]\nName0=old", {"", "t1"}},
        {"an empty state last, without a line end", rows + "[Run]\nId=r\nState=", {}},
        {"an empty state last, a section added after it", rows + "[Run]\nId=r\nState=", {"t0", ""}},
        {"a state with blanks last, without a line end", rows + "[Run]\nState= ", {"t0", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RenameFolder folder;
        folder.writeJournal(c.journal);
        const std::string model = folder.root + "/model.ini";
        std::filesystem::copy_file(folder.journal, model);

        UndoJournal journal(folder.journal);
        ASSERT_EQ(journal.record().oldNames, (Names{"a", "b"}));
        ASSERT_TRUE(journal.markUndoing(c.temporaries));
        {
            IniFile file(model);
            file.writeText("Run", "State", "Undoing");
            for (std::size_t i = 0; i < c.temporaries.size(); ++i)
                if (!c.temporaries[i].empty())
                    file.writeText("UndoTempName", "Name" + std::to_string(journal.record().rowNumber(i)),
                                   c.temporaries[i]);
            file.save();
        }
        EXPECT_EQ(withoutBlanksAfterTheState(folder.journalText()), contentsOf(model));

        journal.markUndone();
        {
            IniFile file(model);
            file.writeText("Run", "State", "Undone");
            file.save();
        }
        EXPECT_EQ(withoutBlanksAfterTheState(folder.journalText()), contentsOf(model));
    }
}

// A mark writes into the journal only while it is the file the run wrote or
// the undo read: one cut short or written over in place since (by another
// program, by hand) is reported and left exactly as it is, never patched
// with bytes that land past its end or over someone else's.
TEST(Journal, MarksRefuseAJournalChangedInPlace)
{
    const auto cut = [](std::string text) { return text.substr(0, text.size() / 2); };
    const auto overwritten = [](std::string text) {
        text.replace(text.find("State=") + 6, 8, "Undone  ");  // another window's undo, say
        return text;
    };
    const auto grown = [](std::string text) { return text + "; a note\n"; };
    const auto emptied = [](std::string) { return std::string(); };
    const std::pair<const char*, std::function<std::string(std::string)>> changes[] = {
        {"cut short", cut}, {"written over", overwritten}, {"grown", grown}, {"emptied", emptied}};
    const auto record = [](RunJournal& journal) {
        journal.record(RunHeader{"run", "/work/folder/", FolderIdentity{1, 2}, IdentityBy::Inode}, {"a", "b"},
                       {"b", "a"}, {"kirabo-tmp-1-a", ""},
                       [](std::size_t) { return std::optional(FileIdentity{1, 2, 3, 4}); });
    };
    // Written in place, as an editor saving over the file does.
    const auto rewriteInPlace = [](const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        {
            test::RenameFolder folder;
            RunJournal journal(folder.journal);
            record(journal);
            const std::string changed = change(folder.journalText());
            rewriteInPlace(folder.journal, changed);
            EXPECT_THROW(journal.markFinished(), AppError);
            EXPECT_EQ(folder.journalText(), changed);
        }
        for (const bool secondMark : {false, true}) {
            SCOPED_TRACE(secondMark ? "Undone" : "Undoing");
            test::RenameFolder folder;
            RunJournal run(folder.journal);
            record(run);
            run.markFinished();
            UndoJournal undo(folder.journal);
            if (secondMark) {
                ASSERT_TRUE(undo.markUndoing({"", "kirabo-tmp-2-a"}));
            }
            const std::string changed = change(folder.journalText());
            rewriteInPlace(folder.journal, changed);
            if (secondMark)
                EXPECT_THROW(undo.markUndone(), AppError);
            else
                EXPECT_THROW((void)undo.markUndoing({"", "kirabo-tmp-2-a"}), AppError);
            EXPECT_EQ(folder.journalText(), changed);
        }
    }
}

// The journal is read in blocks: lines running over a block's end, one of
// them longer than a block, read as the profile reads them.
TEST(Journal, LongJournalsReadAsTheProfileReadsThem)
{
    const std::size_t block = 1 << 20;
    std::string text = "[ItemCount]\r\nCount=2\r\n[OldName]\r\nName0=a\r\n; ";
    text.append(block - 1 - text.size(), 'x');  // the CR of this line is the block's last byte
    text += "\r\nName1=" + std::string(3 * block, 'y') + "\r\nName2=c\r\n[NewName]\r\nName0=A\r\nName1=B\r\nName2=C\r\n";
    ASSERT_EQ(text[block - 1], '\r');
    test::RenameFolder folder;
    folder.writeJournal(text);
    const IniFile file(folder.journal);
    const JournalRecord record = readJournal(folder.journal);
    ASSERT_EQ(record.oldNames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record.oldNames[i], file.readText("OldName", "Name" + std::to_string(i), "?"));
        EXPECT_EQ(record.newNames[i], file.readText("NewName", "Name" + std::to_string(i), "?"));
    }
}

} // namespace
} // namespace kirabo
