/*
 * Fills temporary folders with real entries of many kinds and checks how searchFolder divides them
 * between files and others, and what error it reports. make() creates one entry of a given kind,
 * and the first test builds its expected sets from the same table it feeds to make(). The order
 * test takes the system's own readdir() sequence as its reference, so it assumes no sorting.
 */
#include "DirectorySearch.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

using kirabo::searchFolder;

namespace {

enum class Kind { file, readOnlyFile, folder, linkToFile, linkToFolder, danglingLink, fifo, socket };

// A failed ASSERT returns from this function only: the test is marked failed, but the caller goes
// on with its next entry.
void make(const TempFolder& folder, const std::string& name, Kind kind)
{
    const std::string path = folder / name;
    switch (kind) {
    case Kind::file:
        writeFile(path, "x");
        break;
    case Kind::readOnlyFile:
        writeFile(path, "x");
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        break;
    case Kind::folder:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        break;
    case Kind::linkToFile:
        // The link's text is relative, so it resolves beside the link. Several links may share
        // this target, which is simply written again.
        writeFile(folder / ".target-file", "x");
        ASSERT_EQ(symlink(".target-file", path.c_str()), 0);
        break;
    case Kind::linkToFolder:
        // The result is not checked, so a target folder that already exists is no failure.
        mkdir((folder / ".target-folder").c_str(), 0755);
        ASSERT_EQ(symlink(".target-folder", path.c_str()), 0);
        break;
    case Kind::danglingLink:
        ASSERT_EQ(symlink("nothing-here", path.c_str()), 0);
        break;
    case Kind::fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
    case Kind::socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less leaves room for the terminating zero that strcpy adds: with a 108-byte
        // sun_path the longest path is 107 bytes.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);  // the socket's entry stays in the folder
        break;
    }
    }
}

TEST(DirectorySearch, ListsFilesAndLinksToThemAndSkipsEverythingElse)
{
    const struct {
        std::string name;
        Kind kind;
        bool listed;
    } cases[] = {
        {"plain.jpg", Kind::file, true},
        {"READ-ONLY.TXT", Kind::readOnlyFile, true},
        {"no extension", Kind::file, true},
        {"\xFF\xFEnot utf-8.png", Kind::file, true},
        {".hidden", Kind::file, false},
        {"subfolder", Kind::folder, false},
        {".hidden-folder", Kind::folder, false},
        {"link to file", Kind::linkToFile, true},
        {"link to folder", Kind::linkToFolder, false},
        {".hidden link", Kind::linkToFile, false},
        {"dangling link", Kind::danglingLink, true},
        {"fifo", Kind::fifo, false},
        {"socket", Kind::socket, false},
    };
    TempFolder folder;
    // The link targets that make() adds are hidden names, so they belong with the others. "." and
    // ".." are in neither set, so searchFolder must leave them out.
    std::set<std::string> expectedFiles, expectedOthers = {".target-file", ".target-folder"};
    for (const auto& c : cases) {
        make(folder, c.name, c.kind);
        (c.listed ? expectedFiles : expectedOthers).insert(c.name);
    }

    const auto entries = searchFolder(folder.path());
    EXPECT_EQ(std::set<std::string>(entries.files.begin(), entries.files.end()), expectedFiles);
    EXPECT_EQ(std::set<std::string>(entries.others.begin(), entries.others.end()), expectedOthers);
    // The sets above swallow duplicates; only the count shows them.
    EXPECT_EQ(entries.files.size(), expectedFiles.size()) << "a name listed twice";
}

TEST(DirectorySearch, FilesComeInTheOrderTheFolderYieldsThem)
{
    TempFolder folder;
    // 919 and 1000 share no factor, so the 200 names differ, and they are created out of numeric
    // order: 0, 919, 838, 757.
    for (int i = 0; i < 200; ++i)
        writeFile(folder / ("IMG" + std::to_string(i * 7919 % 1000) + ".jpg"), "");
    make(folder, "sub", Kind::folder);

    std::vector<std::string> readdirOrder;
    DIR* dir = opendir(folder.path().c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.' && std::strcmp(entry->d_name, "sub") != 0)
            readdirOrder.emplace_back(entry->d_name);
    closedir(dir);

    EXPECT_EQ(searchFolder(folder.path()).files, readdirOrder);
    // A trailing slash must not change the result.
    EXPECT_EQ(searchFolder(folder.path() + "/").files, readdirOrder);
}

TEST(DirectorySearch, AFolderThatCannotBeListedGivesNothingAndWhy)
{
    TempFolder folder;
    writeFile(folder / "file", "x");
    // The cases are a missing path, a path that is a file, and an empty path, each with the errno
    // it must report.
    const std::pair<std::string, int> cases[] = {
        {folder / "missing", ENOENT}, {folder / "file", ENOTDIR}, {std::string(), ENOENT}};
    for (const auto& [path, error] : cases) {
        const auto entries = searchFolder(path);
        EXPECT_TRUE(entries.files.empty()) << path;
        EXPECT_TRUE(entries.others.empty()) << path;
        EXPECT_EQ(entries.error, error) << path;
    }
    EXPECT_EQ(searchFolder(folder.path()).error, 0);
}

} // namespace
