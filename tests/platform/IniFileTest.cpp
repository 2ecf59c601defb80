/*
 * Drives IniFile through real files: a typical test writes bytes into a temporary folder, loads
 * them, reads or changes values, saves, and compares what is on disk. Changes show in reads at
 * once but reach the disk only with save(), so the byte comparisons come after it. The tests tie
 * reading and writing together: what writeText accepts must read back the same, and lines it does
 * not touch must keep their bytes. The later tests cover save() itself, which must either replace
 * the whole file or leave the old one, with no temporary left over.
 */
#include "IniFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

using kirabo::IniFile;

namespace {

// directory_iterator yields names in no set order. The callers compare against one name or none; a
// comparison with several would have to sort first.
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Values as a listing can produce them: any bytes but a line break, with
// blanks, quotes and the profile's own punctuation where they hurt most.
std::string awkwardValue(std::mt19937& random)
{
    // Some pieces are broken UTF-8, such as the first two bytes of a three-byte character. The
    // zero byte needs the counting constructor, since the literal "\0" would convert to an empty
    // string.
    static const std::vector<std::string> pieces = {
        " ", "  ", "\t", "\"", "\"\"", "=", ";", "#", "[", "]", "[x]", "a", "Z", "0x1F", "$",
        "\\", "'", ".jpg", "新しい", "ｵﾌﾞｼﾞｪｸﾄ", "\xFF", "\xC3", "\xE3\x81", "\x80", "\x01",
        std::string(1, '\0'),
    };
    // Counts pieces, not bytes; 0 gives the empty value.
    std::uniform_int_distribution<int> length(0, 6);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string value;
    for (int n = length(random); n > 0; --n)
        value += pieces[pick(random)];
    return value;
}

TEST(IniFile, EveryValueWithoutLineBreakRoundTripsThroughTheDisk)
{
    TempFolder folder;
    const std::string path = folder / "journal.ini";
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(20240611);
    std::vector<std::string> oldNames, newNames;
    for (int i = 0; i < 3000; ++i) {
        oldNames.push_back(awkwardValue(random));
        newNames.push_back(awkwardValue(random));
    }
    // Puts the cases that must not depend on chance over the first random values: empty, blanks
    // around quotes, a lone quote, and text that looks like a section header.
    oldNames[0] = "";
    oldNames[1] = " \"quoted with blanks\" ";
    oldNames[2] = "\"";
    oldNames[3] = "[NewName]";

    {
        IniFile file(path);
        for (std::size_t i = 0; i < oldNames.size(); ++i) {
            file.writeText("OldName", "Name" + std::to_string(i), oldNames[i]);
            // The "first " prefix makes this value differ from the final one, so the reload passes
            // only if the overwrite below replaced it.
            file.writeText("NewName", "Name" + std::to_string(i), "first " + newNames[i]);
        }
        // Overwrites go through the same rule as new keys.
        for (std::size_t i = 0; i < newNames.size(); ++i)
            file.writeText("NewName", "Name" + std::to_string(i), newNames[i]);
        file.save();
    }
    const IniFile reloaded(path);
    for (std::size_t i = 0; i < oldNames.size(); ++i) {
        const std::string key = "Name" + std::to_string(i);
        // No piece contains "?", so the default cannot be mistaken for a stored value, and an
        // empty value is told apart from a lost key.
        ASSERT_EQ(reloaded.readText("OldName", key, "?missing"), oldNames[i]) << key;
        ASSERT_EQ(reloaded.readText("NewName", key, "?missing"), newNames[i]) << key;
    }

    // Saving what was loaded changes nothing.
    const std::string bytes = readFile(path);
    reloaded.save();
    EXPECT_EQ(readFile(path), bytes);
}

TEST(IniFile, SectionsAndKeysMatchIgnoringCase)
{
    TempFolder folder;
    const std::string path = folder / "Kirabo.conf";
    writeFile(path, "[Data]\nItem0=abc\n[Window]\nLeft=186\n");
    IniFile file(path);

    EXPECT_EQ(file.readText("DATA", "item0", ""), "abc");
    EXPECT_EQ(file.readText("data", "ITEM0", ""), "abc");
    EXPECT_EQ(file.readNumber("wInDoW", "LEFT", 0), 186);
    EXPECT_TRUE(file.contains("Data", "iTeM0"));
    EXPECT_FALSE(file.contains("Data", "Item00"));

    // A write under another spelling updates the line that is there.
    file.writeText("DATA", "ITEM0", "xyz");
    // The section has no such key yet, so a line is added at its end in the caller's spelling,
    // while ITEM0 above kept the file's "Item0".
    file.writeText("window", "top", "118");
    file.save();
    EXPECT_EQ(readFile(path), "[Data]\nItem0=xyz\n[Window]\nLeft=186\ntop=118\n");
}

TEST(IniFile, LinesItDoesNotTouchAreKeptByteForByte)
{
    TempFolder folder;
    const std::string path = folder / "kirabo.ini";
    const std::string original =
        "; written by hand \xFF\xFE\n"
        "stray line before any section\n"
        "\n"
        "[ItemCount]\n"
        "Count = 1 \n"
        "# a note\n"
        "\n"
        "[Someone Else's]\n"
        "  odd = spacing\t\n"
        "line without equals sign\n"
        "[broken header\n"
        "[OldName]\n"
        "Name0=a.jpg\n"
        "Name1=b.jpg\n"
        "\n"
        "; about the next section\n"
        "[NewName]\n"
        "Name0=NEW00.jpg\n";
    writeFile(path, original);

    IniFile file(path);
    file.writeText("OldName", "Name1", "c.jpg");
    // A new key goes right after the last key of its section, before the blank line and the
    // comment that lead to the next header. Placed just before "[NewName]" it would separate that
    // comment from its section.
    file.writeText("OldName", "Name2", "d.jpg");
    file.writeText("NewName", "Name1", "NEW01.jpg");
    // A section that does not exist is added at the end of the file, header first.
    file.writeText("Version", "@", "0.16");
    file.save();

    EXPECT_EQ(readFile(path),
              "; written by hand \xFF\xFE\n"
              "stray line before any section\n"
              "\n"
              "[ItemCount]\n"
              "Count = 1 \n"
              "# a note\n"
              "\n"
              "[Someone Else's]\n"
              "  odd = spacing\t\n"
              "line without equals sign\n"
              "[broken header\n"
              "[OldName]\n"
              "Name0=a.jpg\n"
              "Name1=c.jpg\n"
              "Name2=d.jpg\n"
              "\n"
              "; about the next section\n"
              "[NewName]\n"
              "Name0=NEW00.jpg\n"
              "Name1=NEW01.jpg\n"
              "[Version]\n"
              "@=0.16\n");
    EXPECT_EQ(file.readNumber("ItemCount", "Count", -1), 1);
    EXPECT_EQ(file.readText("Someone Else's", "odd", ""), "spacing");
}

TEST(IniFile, ValuesAreReadTrimmedAndWithoutOnePairOfQuotes)
{
    // Blanks are trimmed first, then one pair of quotes comes off. So a quoted " padded " keeps
    // its inner blanks, ""x"" becomes "x", and a quote without a partner stays as part of the
    // value. Only the first equals sign splits the line: k=a=b reads as a=b.
    struct Case {
        std::string line, expected;
    } const cases[] = {
        {"k=plain", "plain"},
        {"k = plain ", "plain"},
        {"k=\t tabbed\t ", "tabbed"},
        {"k=\"abc\"", "abc"},
        {"k= \" padded \" ", " padded "},
        {"k=\"\"", ""},
        {"k=", ""},
        {"k=\"", "\""},
        {"k=\"\"x\"\"", "\"x\""},
        {"k=\"open", "\"open"},
        {"k=a=b", "a=b"},
        {"k=x ; not a comment", "x ; not a comment"},
        {"  k  =v", "v"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        writeFile(folder / "f.ini", "[S]\n" + c.line + "\n");
        EXPECT_EQ(IniFile(folder / "f.ini").readText("S", "k", "?"), c.expected) << c.line;
    }
}

TEST(IniFile, NumbersFollowTheProfileRule)
{
    TempFolder folder;
    // 0x20 is hexadecimal for 32, and the quotes around -7 come off before it is read as a number.
    // Text that is no number gives the caller's default, 5 for "wide", just as a missing key or
    // section does.
    writeFile(folder / "f.ini", "[Window]\nLeft=0x20\nTop= 118 \nWidth=wide\nHeight=\"-7\"\n");
    const IniFile file(folder / "f.ini");
    EXPECT_EQ(file.readNumber("Window", "Left", 186), 32);
    EXPECT_EQ(file.readNumber("Window", "Top", 0), 118);
    EXPECT_EQ(file.readNumber("Window", "Width", 5), 5);
    EXPECT_EQ(file.readNumber("Window", "Height", 0), -7);
    EXPECT_EQ(file.readNumber("Window", "Depth", 9), 9);
    EXPECT_EQ(file.readNumber("Nowhere", "Left", 9), 9);
}

TEST(IniFile, TheFirstOfRepeatedKeysAndSectionsIsTheOneUsed)
{
    TempFolder folder;
    const std::string path = folder / "f.ini";
    // Ignoring case, k stands here three times and the section twice. Reads and writes must agree
    // on the first one; if a write went to a later line, the next read would still return the old
    // value.
    writeFile(path, "[S]\nk=first\nK=second\n[s]\nk=third\n");
    IniFile file(path);
    EXPECT_EQ(file.readText("S", "k", ""), "first");
    file.writeText("S", "k", "changed");
    // The line after the one just written holds the same key, but it is not the one read.
    file.writeText("s", "K", "changed again");
    file.save();
    EXPECT_EQ(readFile(path), "[S]\nk=changed again\nK=second\n[s]\nk=third\n");
}

TEST(IniFile, ForEachValueVisitsWhatCanBeReadInFileOrder)
{
    TempFolder folder;
    const std::string path = folder / "f.ini";
    writeFile(path,
              "Name9=before any section\n"
              "[OldName]\n"
              "Name1=b\n"
              "; Name7=comment\n"
              "  Name0 = \" a \" \n"
              "NAME1=repeated in another case\n"
              "line without equals sign\n"
              "=empty key\n"
              "[NewName]\n"
              "Name5=x\n"
              "[oldname]\n"
              "Name8=a repeated section is not read\n");
    IniFile file(path);
    file.writeText("OldName", "Name2", "c");
    file.writeText("OLDNAME", "Name1", "rewritten");

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The callback receives views, so the key and value are copied into strings that outlast the
    // call and later writes.
    const auto visited = [&](std::string_view section) {
        Pairs pairs;
        file.forEachValue(section, [&](std::string_view key, std::string_view value) {
            pairs.emplace_back(key, value);
        });
        return pairs;
    };
    // A rewritten key keeps its place and an added one comes last. The repeated NAME1, the
    // comment, the line without an equals sign and the second [oldname] section are passed over,
    // while "=empty key" counts as a key of no characters.
    EXPECT_EQ(visited("oldNAME"),
              (Pairs{{"Name1", "rewritten"}, {"Name0", " a "}, {"", "empty key"}, {"Name2", "c"}}));
    EXPECT_EQ(visited("NewName"), (Pairs{{"Name5", "x"}}));
    EXPECT_TRUE(visited("TempName").empty());
    file.writeText("TempName", "Closing", "0");
    // The new section can be visited before any save.
    EXPECT_EQ(visited("TempName"), (Pairs{{"Closing", "0"}}));
}

// Page 0 of a file this short lives inside its string and moves when the
// first written line needs a page of its own.
TEST(IniFile, RewritingAKeyOfAVeryShortFileKeepsItsSpelling)
{
    TempFolder folder;
    const std::string path = folder / "f.ini";
    writeFile(path, "[S]\nKey=1\n");
    IniFile file(path);
    file.writeText("S", "key", "2");
    // The value has blanks at both ends, which reading would trim, so it must be stored in quotes.
    file.writeText("S", "KEY", " 3 ");
    file.save();
    EXPECT_EQ(readFile(path), "[S]\nKey=\" 3 \"\n");
}

TEST(IniFile, CrLfFilesAreReadAndWrittenBackAsTheyWere)
{
    TempFolder folder;
    const std::string path = folder / "f.ini";
    writeFile(path, "; note\r\n[S]\r\nk= v \r\nlast=x");
    IniFile file(path);
    EXPECT_EQ(file.readText("S", "k", ""), "v");
    EXPECT_EQ(file.readText("S", "last", ""), "x");
    // Nothing was changed, so the last line must stay without a line end.
    file.save();
    EXPECT_EQ(readFile(path), "; note\r\n[S]\r\nk= v \r\nlast=x");
    // The last line has no line end, so it must get one before the new line follows; otherwise the
    // two would join as "last=xnew=n".
    file.writeText("S", "new", "n");
    file.save();
    EXPECT_EQ(readFile(path), "; note\r\n[S]\r\nk= v \r\nlast=x\r\nnew=n\r\n");
}

TEST(IniFile, LineBreaksAndUnreadableNamesAreRefusedAndNothingIsWritten)
{
    TempFolder folder;
    const std::string path = folder / "f.ini";
    writeFile(path, "[S]\nk=old\n");
    IniFile file(path);

    // Each entry would read back as something else: a line break splits the value, "]" ends the
    // header early, "=" ends the key early, outer blanks are trimmed, and a leading ";", "#" or
    // "[" turns the key line into a comment or a header.
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"S", "k", "a\nb"},
        {"S", "k", "a\rb"},
        {"S", "new", "\n"},
        {"T", "k", "line\r\n"},
        {"a]b", "k", "v"},
        {" S", "k", "v"},
        {"S\n", "k", "v"},
        {"S", "k=x", "v"},
        {"S", " k", "v"},
        {"S", ";k", "v"},
        {"S", "#k", "v"},
        {"S", "[k", "v"},
        {"S", "k\n", "v"},
    };
    for (const auto& r : refused)
        EXPECT_THROW(file.writeText(r.section, r.key, r.value), std::invalid_argument)
            << r.section << "/" << r.key;

    // A refusal must come before any change: the old value stays, and neither the new key nor
    // section T has been started.
    EXPECT_EQ(file.readText("S", "k", ""), "old");
    EXPECT_FALSE(file.contains("S", "new"));
    EXPECT_FALSE(file.contains("T", "k"));
    file.save();
    EXPECT_EQ(readFile(path), "[S]\nk=old\n");
}

TEST(IniFile, SaveWritesAPrivateFileAndLeavesNoTemporaryBehind)
{
    TempFolder folder;
    const std::string path = folder / "Kirabo.conf";
    IniFile file(path);  // missing: an empty profile
    EXPECT_FALSE(file.contains("Data", "Item0"));
    file.writeText("Data", "Item0", "NEW");
    file.save();

    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path), "[Data]\nItem0=NEW\n");
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"Kirabo.conf"});
}

TEST(IniFile, SaveIntoAMissingFolderThrowsAndCreatesNothing)
{
    TempFolder folder;
    // Opening must succeed even though the folder is missing: the profile is empty and the error
    // waits until save().
    IniFile file(folder / "missing/Kirabo.conf");
    file.writeText("Data", "Item0", "NEW");
    try {
        file.save();
        FAIL() << "save into a missing folder succeeded";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    EXPECT_TRUE(folderNames(folder.path()).empty());
}

TEST(IniFile, SaveOverAFolderThrowsAndRemovesItsTemporary)
{
    TempFolder folder;
    // The profile is opened while the name is still free, because the constructor throws on a
    // folder. Only save() meets the obstacle.
    IniFile file(folder / "taken");
    file.writeText("S", "k", "v");
    std::filesystem::create_directory(folder / "taken");  // made while the profile was open
    EXPECT_THROW(file.save(), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"taken"});
}

// A write cut short (here by a file size limit, which binds root as well)
// must leave the old file whole.
TEST(IniFile, SaveThatFailsMidWriteLeavesTheOldFileIntact)
{
    TempFolder folder;
    const std::string path = folder / "journal.ini";
    const std::string original = "[OldName]\nName0=a.jpg\n";
    writeFile(path, original);
    IniFile file(path);
    // 64 KiB is far beyond the 4096-byte limit set below, so the write cannot finish.
    file.writeText("OldName", "Name1", std::string(64 * 1024, 'x'));

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. Lowering the hard one could not be undone without
    // privileges.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which
    // save() has to report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int error = 0;
    try {
        file.save();
    } catch (const std::system_error& e) {
        error = e.code().value();
    }
    // The limit holds for the whole process, so it is lifted before the expectations and later
    // tests write anything.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"journal.ini"});
}

// Line ends and a byte-order mark are read as an editor shows them, and an
// untouched file is written back as the same bytes. Whatever is read can be
// written back and reads the same again.
TEST(IniFile, LineEndsAndByteOrderMarkAreReadAsEditorsShowThemAndKeptAsTheyWere)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<std::string, std::string>> values;  // key of section S -> value read
    };
    // A carriage return next to a line end must not become part of the value: "k=v" followed by CR
    // CR LF reads as "v". Cases without values check only that the bytes are kept and that a key
    // can be added afterwards.
    const std::vector<Case> cases = {
        {"CR CR LF, as a value once ended", "[S]\r\nk=v\r\r\nnext=n\r\n", {{"k", "v"}, {"next", "n"}}},
        {"CR CR LF after an empty value", "[S]\nk=\r\r\n", {{"k", ""}}},
        {"a lone CR ends a line", "[S]\rk=v\rnext=n\r", {{"k", "v"}, {"next", "n"}}},
        {"CR at the very end", "[S]\nk=v\r", {{"k", "v"}}},
        {"LF CR", "[S]\nk=v\n\rnext=n", {{"k", "v"}, {"next", "n"}}},
        {"byte-order mark before the first section", "\xEF\xBB\xBF[S]\nk=v\n", {{"k", "v"}}},
        {"byte-order mark before a comment", "\xEF\xBB\xBF; note\r\n[S]\r\nk=v", {{"k", "v"}}},
        {"byte-order mark alone", "\xEF\xBB\xBF", {}},
        {"byte-order mark not at the start", "x\n\xEF\xBB\xBF[S]\nk=v\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder / "f.ini";
        writeFile(path, c.bytes);
        {
            // First pass: load, read and save without a change, which must give back the same
            // bytes.
            IniFile file(path);
            for (const auto& [key, value] : c.values)
                EXPECT_EQ(file.readText("S", key, "missing"), value);
            file.save();
        }
        EXPECT_EQ(readFile(path), c.bytes);

        IniFile file(path);
        // Second pass: each value read is written back. writeText refuses line breaks, so a
        // carriage return left in a value would make it throw here.
        for (const auto& [key, value] : c.values)
            EXPECT_NO_THROW(file.writeText("S", key, file.readText("S", key, "")));
        file.writeText("S", "added", "a");
        file.save();
        const IniFile again(path);
        for (const auto& [key, value] : c.values)
            EXPECT_EQ(again.readText("S", key, "missing"), value);
        EXPECT_EQ(again.readText("S", "added", ""), "a");
    }
}

TEST(IniFile, AddedLinesTakeTheFilesLineEnds)
{
    TempFolder folder;
    const std::string path = folder / "f.ini";
    // Begins with a byte-order mark and ends without a line end, so the added lines must leave the
    // first alone and supply the second.
    writeFile(path, "\xEF\xBB\xBF[S]\r\nk=v\r\n\r\n; after\r\n[T]\r\nlast=x");
    IniFile file(path);
    file.writeText("S", "new", "1");
    file.writeText("T", "new", "2");
    // Section U is missing, so both its header and its key are added, each ending in CR LF.
    file.writeText("U", "new", "3");
    file.save();
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF[S]\r\nk=v\r\nnew=1\r\n\r\n; after\r\n[T]\r\nlast=x\r\nnew=2\r\n[U]\r\nnew=3\r\n");
}

// Only a regular file is read; anything else would hang the start or fill
// the memory. A file beyond the cap is unreadable, never an empty profile
// that a save would then write over.
TEST(IniFile, OnlyARegularFileWithinTheCapIsRead)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "dir.ini");
    // An ordinary open for reading waits on a fifo until a writer comes, and none does here, so a
    // wrong order of checks shows as a hang rather than a failure.
    ASSERT_EQ(mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.ini");
    // The file type must be judged after following links; the link itself says nothing about what
    // a read would meet.
    std::filesystem::create_symlink(folder / "fifo.ini", folder / "fifo-link.ini");
    writeFile(folder / "huge.ini", "[S]\nk=v\n");
    std::filesystem::resize_file(folder / "huge.ini", IniFile::maximumFileSize + 1);  // sparse
    writeFile(folder / "at-cap.ini", "[S]\nk=v\n");
    // Exactly the cap is still accepted. The file grows by zero bytes, which come after the line
    // of k and leave its value alone.
    std::filesystem::resize_file(folder / "at-cap.ini", IniFile::maximumFileSize);

    for (const char* name : {"dir.ini", "fifo.ini", "zero.ini", "fifo-link.ini", "huge.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(IniFile(folder / name), std::system_error);
    }
    EXPECT_EQ(IniFile(folder / "at-cap.ini").readText("S", "k", ""), "v");
    std::filesystem::remove(folder / "at-cap.ini");
    // The refused load must leave the file at its full size.
    EXPECT_EQ(std::filesystem::file_size(folder / "huge.ini"), IniFile::maximumFileSize + 1);
}

// A settings file kept elsewhere and linked into place stays linked: the
// file the link leads to is replaced, in its own folder.
TEST(IniFile, SaveThroughASymbolicLinkReplacesTheFileItLeadsTo)
{
    struct Case {
        const char* name;
        std::string link;    // what the link holds
        bool targetExists;
    };
    // Relative links count from the folder that holds them. The link to a link goes from
    // config/f.ini to dotfiles/hop.ini, whose text "f.ini" then means dotfiles/f.ini, not the
    // first link again.
    const std::vector<Case> cases = {
        {"relative link", "../dotfiles/f.ini", true},
        {"absolute link", "", true},
        {"link to a link", "../dotfiles/hop.ini", true},
        {"link to a file not made yet", "../dotfiles/f.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::filesystem::create_directory(folder / "config");
        std::filesystem::create_directory(folder / "dotfiles");
        const std::string target = folder / "dotfiles/f.ini";
        if (c.targetExists)
            writeFile(target, "; mine\n[S]\nk=old\n");
        std::filesystem::create_symlink("f.ini", folder / "dotfiles/hop.ini");
        const std::string link = folder / "config/f.ini";
        // The target's path is known only once the temporary folder exists, so a case without link
        // text takes it here.
        std::filesystem::create_symlink(c.link.empty() ? target : c.link, link);

        IniFile file(link);
        // A link to a file not made yet opens as an empty profile, so the default comes back.
        EXPECT_EQ(file.readText("S", "k", "none"), c.targetExists ? "old" : "none");
        file.writeText("S", "k", "new");
        file.save();

        // Renaming a new file onto the link's own path would replace the link with a regular file
        // and leave the target old.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(readFile(target), c.targetExists ? "; mine\n[S]\nk=new\n" : "[S]\nk=new\n");
        EXPECT_EQ(folderNames(folder / "config"), std::vector<std::string>{"f.ini"});
        EXPECT_EQ(IniFile(link).readText("S", "k", ""), "new");
    }
}

TEST(IniFile, ALinkLoopIsUnreadable)
{
    TempFolder folder;
    std::filesystem::create_symlink("b.ini", folder / "a.ini");
    std::filesystem::create_symlink("a.ini", folder / "b.ini");
    // Unlike a link to a file not made yet, a loop leads to no place where save() could create
    // one, so it must not pass for an empty profile.
    EXPECT_THROW(IniFile(folder / "a.ini"), std::system_error);
}

} // namespace
