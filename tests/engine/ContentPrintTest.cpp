// The print of a file's content that tells apart files of one size and time
// where inode numbers do not last: which differences it sees, and what it
// refuses to read.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileIdentity.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

namespace kirabo {
namespace {

// Two files of one size that differ in one byte, at the start, in the
// middle of a small file, or at the end of a large one: told apart. A large
// file's middle is not read.
TEST(ContentPrint, TellsApartFilesThatDifferWhereItReads)
{
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t changedAt;
        bool toldApart;
    } const cases[] = {
        {"first byte", 100 * 1024, 0, true},
        {"last byte", 100 * 1024, 100 * 1024 - 1, true},
        {"middle of a small file", 12 * 1024, 6 * 1024, true},
        {"just past the head of a file a little over 8 KiB", 9 * 1024, 8 * 1024 + 5, true},
        {"middle of a large file", 100 * 1024, 50 * 1024, false},
    };
    test::RenameFolder folder;
    const FolderHandle handle(folder.folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes(c.size, 'x');
        writeFile(folder.folder + "a", bytes);
        bytes[c.changedAt] = 'y';
        writeFile(folder.folder + "b", bytes);
        const auto a = contentPrint(handle.fd(), "a"), b = contentPrint(handle.fd(), "b");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a != *b, c.toldApart);
        EXPECT_EQ(parseContentPrint(contentPrintText(*a)), a);
    }
}

// A link is known by what it leads to; a FIFO is not waited on, a missing
// or unreadable entry gives nothing.
TEST(ContentPrint, LinksFifosAndMissingEntries)
{
    test::RenameFolder folder;
    const FolderHandle handle(folder.folder);
    writeFile(folder.folder + "target", "contents");
    std::filesystem::create_symlink("target", folder.folder + "link");
    std::filesystem::create_symlink("other", folder.folder + "dangling");
    ASSERT_EQ(mkfifo((folder.folder + "fifo").c_str(), 0600), 0);

    const auto link = contentPrint(handle.fd(), "link");
    ASSERT_TRUE(link);
    EXPECT_NE(link, contentPrint(handle.fd(), "target"));
    EXPECT_NE(link, contentPrint(handle.fd(), "dangling"));
    EXPECT_EQ(contentPrint(handle.fd(), "fifo"), std::nullopt);
    EXPECT_EQ(contentPrint(handle.fd(), "missing"), std::nullopt);
    for (const char* text : {"", "0123", "0123456789abcdeg", "0123456789abcdef0", "-123456789abcdef"})
        EXPECT_EQ(parseContentPrint(text), std::nullopt) << text;
}

} // namespace
} // namespace kirabo
