/*
 * Checks which entries of a real folder the engine lists, in what order, and which new names,
 * marks and status it leaves in the form. The fixture makes a temporary folder for each test; a
 * test fills it, calls ListF or ReadRegDir, and reads the results from the fields of form_. ListF
 * reads the folder it is given, ReadRegDir takes the folder from the stored settings, and ListB
 * plans the names again after a change to the form's prefix or digits.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine.h"
#include "MemoryForm.h"
#include "NamePlan.h"
#include "SettingsStore.h"
#include "TempFolder.h"

namespace fs = std::filesystem;
using namespace kirabo;

namespace {

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash is part of the value: names are appended to it directly, and
        // FolderPath() is compared with it as it stands.
        folder_ = (root_ / "files").string() + "/";
        fs::create_directory(folder_);
        temp_.isolateUserFolders();
    }

    void makeFiles(const std::vector<std::string>& names) const
    {
        // Each file holds its own name as content. The stream is a temporary, so the file is
        // closed by the end of the statement.
        for (const std::string& name : names)
            std::ofstream(folder_ + name) << name;
    }

    // Declaration order matters: root_ is initialised from temp_, and engine_ is given form_, so
    // each must come after what it uses.
    TempFolder temp_;
    const fs::path root_{temp_.path()};
    std::string folder_;
    test::MemoryForm form_;
    Engine engine_{form_, ""};
};

TEST_F(ListingTest, SortedListingIsNaturalOrderOfTheFilesOnly)
{
    // Ten entries are made and six are listed. The hidden file, the folder, the link to it and the
    // pipe stay out; a link to a file and a link to nothing count as files.
    makeFiles({"IMG10.jpg", "img2.jpg", "IMG1.JPG", "b.txt", ".hidden"});
    fs::create_directory(folder_ + "sub");
    fs::create_directory_symlink(folder_ + "sub", folder_ + "linkdir");
    fs::create_symlink(folder_ + "b.txt", folder_ + "linkfile");
    fs::create_symlink(folder_ + "gone", folder_ + "dangling");
    ASSERT_EQ(mkfifo((folder_ + "pipe").c_str(), 0600), 0);

    EXPECT_TRUE(engine_.ListF(folder_));
    EXPECT_EQ(form_.before,
              (std::vector<std::string>{"b.txt", "dangling", "IMG1.JPG", "img2.jpg", "IMG10.jpg", "linkfile"}));
    EXPECT_EQ(form_.after, (std::vector<std::string>{"NEW00.txt", "NEW01", "NEW02.JPG", "NEW03.jpg", "NEW04.jpg",
                                                     "NEW05"}));
    EXPECT_EQ(form_.fileCount, std::size_t(6));
    EXPECT_TRUE(form_.startEnabled);
    EXPECT_TRUE(form_.marked.empty());
    EXPECT_EQ(form_.waitDepth, 0);
}

TEST_F(ListingTest, UnsortedListingKeepsTheFolderOrder)
{
    std::vector<std::string> names;
    // 37 and 60 share no factor, so the steps give each number from 0 to 59 once, out of order: 0,
    // 37, 14, 51 and so on.
    for (int i = 0; i < 60; ++i)
        names.push_back("f" + std::to_string((i * 37) % 60) + (i % 2 ? ".JPG" : ".png"));
    makeFiles(names);
    makeFiles({".dot"});

    std::vector<std::string> folderOrder;
    // A reading of the folder independent of the engine's. Nothing is added or removed between the
    // two, which is what makes their orders comparable.
    DIR* dir = opendir(folder_.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            folderOrder.emplace_back(entry->d_name);
    closedir(dir);

    form_.order = ListingOrder::FileSystem;
    engine_.ListF(folder_);
    EXPECT_EQ(form_.before, folderOrder);
    EXPECT_EQ(form_.fileCount, std::size_t(60));

    form_.order = ListingOrder::ByName;
    engine_.ListF(folder_);
    std::vector<std::string> sorted = folderOrder;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    EXPECT_EQ(form_.before, sorted);
}

TEST_F(ListingTest, MissingFolderListsNothing)
{
    // A filled listing comes first, so the empty lists and the disabled start below show that old
    // results are cleared.
    makeFiles({"a.txt"});
    engine_.ListF(folder_);
    ASSERT_TRUE(form_.startEnabled);

    engine_.ListF((root_ / "missing").string() + "/");
    EXPECT_TRUE(form_.before.empty());
    EXPECT_TRUE(form_.after.empty());
    EXPECT_EQ(form_.fileCount, std::size_t(0));
    EXPECT_FALSE(form_.startEnabled);
    EXPECT_EQ(form_.waitDepth, 0);
}

TEST_F(ListingTest, NamesHeldByUnlistedEntriesAreMarked)
{
    makeFiles({"a.txt", "b.txt", "c.txt", ".0.txt"});
    // The folder is not listed, but its name is taken: the rows become NEW00.txt, NEW01.txt and
    // NEW02.txt, and row 1 collides.
    fs::create_directory(folder_ + "NEW01.txt");

    engine_.ListF(folder_);
    EXPECT_EQ(form_.marked, (std::vector<std::size_t>{1}));
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::Unchangeable, 1}));

    form_.prefix = ".";
    form_.digits = DigitMode::Plain;
    // Only ListB runs from here on, yet the hidden .0.txt still counts as a held name, so row 0 is
    // marked.
    engine_.ListB();
    EXPECT_EQ(form_.after, (std::vector<std::string>{".0.txt", ".1.txt", ".2.txt"}));
    EXPECT_EQ(form_.marked, (std::vector<std::size_t>{0}));

    form_.prefix = "x/";
    engine_.ListB();
    EXPECT_EQ(form_.marked, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(form_.statusNote, (StatusNote{StatusNote::Kind::Unchangeable, 3}));

    form_.prefix = "NEW";
    // Three digits turn row 1 into NEW001.txt, which no longer meets the folder NEW01.txt, so the
    // marks and the note go away.
    form_.digits = DigitMode::ThreeDigits;
    engine_.ListB();
    EXPECT_TRUE(form_.marked.empty());
    EXPECT_EQ(form_.statusNote, StatusNote{});
}

TEST_F(ListingTest, ReadRegDirListsTheStoredFolderWhole)
{
    // Longer than 255 bytes and than the caption: neither cuts the folder itself.
    fs::path deep = folder_;
    // Three names of 90 bytes add 270 bytes to the path, while each single name stays within the
    // usual limit of 255.
    for (int i = 0; i < 3; ++i)
        deep /= std::string(90, static_cast<char>('p' + i));
    fs::create_directories(deep);
    std::ofstream(deep / "IMG1.jpg") << "x";
    const std::string stored = deep.string();
    ASSERT_GT(stored.size(), 255u);
    {
        SettingsStore store;
        store.writeText("Data", "RootDir", stored);
        store.close();
    }

    EXPECT_TRUE(engine_.ReadRegDir());
    EXPECT_EQ(engine_.FolderPath(), stored + "/");
    EXPECT_EQ(form_.caption, engine_.FolderPath().substr(0, 45) + "...");
    EXPECT_EQ(form_.hint, engine_.FolderPath());
    EXPECT_EQ(form_.before, (std::vector<std::string>{"IMG1.jpg"}));
    EXPECT_EQ(form_.fileCount, std::size_t(1));
}

TEST_F(ListingTest, ReadRegDirKeepsASingleTrailingSlash)
{
    {
        SettingsStore store;
        store.writeText("Data", "RootDir", "/");
        store.close();
    }
    // The root folder holds whatever the machine has, so only the path and its caption are
    // checked, not the names.
    engine_.ReadRegDir();
    EXPECT_EQ(engine_.FolderPath(), "/");
    EXPECT_EQ(form_.caption, "/");
    EXPECT_EQ(form_.hint, "");
}

TEST_F(ListingTest, ReadRegDirWithNothingStoredListsTheCurrentFolder)
{
    makeFiles({"b.txt", "a.txt"});
    // The working directory belongs to the whole process, so it is put back before the checks and
    // later tests do not inherit it.
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    engine_.ReadRegDir();
    fs::current_path(previous);

    EXPECT_EQ(engine_.FolderPath(), folder_);
    EXPECT_EQ(form_.before, (std::vector<std::string>{"a.txt", "b.txt"}));
    // Falling back to the current folder must not create a settings file.
    EXPECT_FALSE(fs::exists(root_ / "config" / "Tessaline" / "Kirabo.conf"));
}

} // namespace
