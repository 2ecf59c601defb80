/*
 * Checks how settings are loaded, saved and refused, both through the main window's load and save
 * functions and through the store beneath them. The fixture gives each test its own user folders
 * and reads or writes the raw file directly, so the stored text is checked independently of the
 * store's own parsing. Loading falls back to defaults when the file is missing or unreadable,
 * while saving throws an AppError whose subject names the section or key concerned. Some failures
 * appear in writeText and others only at close, so the tests pin down which call throws.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "AppError.h"
#include "TempFolder.h"
#include "SettingsStore.h"
#include "UserFolders.h"

namespace fs = std::filesystem;
using namespace kirabo;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // This has to come before any settings path is asked for, because those paths follow the
    // environment.
    void SetUp() override { temp_.isolateUserFolders(); }

    static void writeSettingsFile(const std::string& text)
    {
        // An ofstream creates no folders, so the parent must exist first. The temporary stream
        // closes at the end of its statement, which puts the text on disk before the helper
        // returns.
        fs::create_directories(fs::path(settingsFilePath()).parent_path());
        std::ofstream(settingsFilePath(), std::ios::binary) << text;
    }
    static std::string settingsFileText()
    {
        std::ifstream in(settingsFilePath(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder temp_;
    // Initialized from temp_, which must therefore stay declared above it.
    const fs::path root_{temp_.path()};
};

TEST_F(SettingsStoreTest, FirstRunGivesDefaultsAndWritesNothing)
{
    const MainWindowSettings loaded = loadMainWindowSettings(186, 118);
    EXPECT_EQ(loaded.left, 186);
    EXPECT_EQ(loaded.top, 118);
    EXPECT_TRUE(loaded.history.empty());
    EXPECT_EQ(loaded.prefix, "NEW");
    EXPECT_EQ(loaded.lastHistoryText, "");
    EXPECT_FALSE(fs::exists(settingsFilePath()));

    SettingsStore store;
    EXPECT_EQ(store.readText("Data", "RootDir", ""), "");
}

// One file text and what loading it must give. The history leaves out empty slots and the prefix
// is its last entry, or "NEW" without one; lastHistoryText is the last slot as read, so it can be
// empty while the prefix is "b". The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct LoadCase {
    const char* name;
    const char* fileText;
    int left, top;
    std::vector<std::string> history;
    std::string prefix;
    std::string lastHistoryText;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoadCase; failures then show the case name instead of a dump of the members.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class HistoryLoad : public SettingsStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(HistoryLoad, RestoresPositionAndHistory)
{
    const LoadCase& c = GetParam();
    writeSettingsFile(c.fileText);
    const MainWindowSettings loaded = loadMainWindowSettings(186, 118);
    EXPECT_EQ(loaded.left, c.left);
    EXPECT_EQ(loaded.top, c.top);
    EXPECT_EQ(loaded.history, c.history);
    EXPECT_EQ(loaded.prefix, c.prefix);
    EXPECT_EQ(loaded.lastHistoryText, c.lastHistoryText);
}

// A lone Item3 fills slots 3 to 9, which makes seven entries; slots 0 to 2 have no text before
// them and stay empty.
const std::vector<std::string> sevenTrips(7, "trip");

// Values fall back one by one: an unreadable Top becomes 118 while Left keeps its -5. Lower-case
// section and key names match too.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLoad,
    ::testing::Values(
        // Each missing slot repeats the text read before it.
        LoadCase{"OnlyItem3", "[Data]\nItem3=trip\n", 186, 118, sevenTrips, "trip", "trip"},
        LoadCase{"HexLeft", "[Window]\nLeft=0x20\nTop=40\n", 32, 40, {}, "NEW", ""},
        LoadCase{"UnreadableTop", "[Window]\nLeft=-5\nTop=abc\n", -5, 118, {}, "NEW", ""},
        LoadCase{"FullHistory",
                 "[Data]\nItem0=a\nItem1=b\nItem2=c\nItem3=d\nItem4=e\nItem5=f\nItem6=g\nItem7=h\nItem8=i\nItem9=j\n",
                 186, 118, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "j", "j"},
        LoadCase{"EmptySlotsSkipped",
                 "[data]\nitem0=a\nItem1=\nItem2=b\nItem3=\nItem4=\nItem5=\nItem6=\nItem7=\nItem8=\nItem9=\n",
                 186, 118, {"a", "b"}, "b", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, SaveWritesPositionVersionAndAllTenSlots)
{
    // Unused slots are written as empty because a missing one would repeat "photo " on the next
    // load. The quotes keep that value's trailing blank, and "@" stands for the empty key.
    saveMainWindowSettings(10, 20, {"IMG", "photo "});
    EXPECT_EQ(settingsFileText(),
              "[Window]\nLeft=10\nTop=20\n"
              "[Version]\n@=0.16\n"
              "[Data]\nItem0=IMG\nItem1=\"photo \"\nItem2=\nItem3=\nItem4=\nItem5=\nItem6=\nItem7=\nItem8=\nItem9=\n");

    const MainWindowSettings loaded = loadMainWindowSettings(0, 0);
    EXPECT_EQ(loaded.left, 10);
    EXPECT_EQ(loaded.top, 20);
    EXPECT_EQ(loaded.history, (std::vector<std::string>{"IMG", "photo "}));
    EXPECT_EQ(loaded.prefix, "photo ");
}

TEST_F(SettingsStoreTest, SaveKeepsOtherEntries)
{
    writeSettingsFile("; mine\n[Data]\nRootDir=/home/me/pics\n");
    saveMainWindowSettings(1, 2, {});
    SettingsStore store;
    EXPECT_EQ(store.readText("Data", "RootDir", ""), "/home/me/pics");
    EXPECT_EQ(store.readText("Version", "", ""), "0.16");
    // Searching backwards from position 0 can match only at the very start, so this proves the
    // comment is still the first line.
    EXPECT_EQ(settingsFileText().rfind("; mine\n", 0), 0u);
}

TEST_F(SettingsStoreTest, FolderThatCannotBeMadeNamesTheSection)
{
    // A regular file where the settings folder should be.
    std::ofstream(root_ / "config") << "x";
    // Loading does not throw here; only saving reports the blocked folder.
    EXPECT_EQ(loadMainWindowSettings(186, 118).prefix, "NEW");
    try {
        saveMainWindowSettings(1, 2, {});
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.id(), ErrorId::SettingsNotCreated);
        EXPECT_EQ(e.subject(), "Window");
    }
    SettingsStore store;
    try {
        store.writeText("Data", "RootDir", "/x");
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.id(), ErrorId::SettingsNotCreated);
        EXPECT_EQ(e.subject(), "Data");
    }
}

TEST_F(SettingsStoreTest, FileThatCannotBeReadIsNeverOverwritten)
{
    // A folder where the settings file should be: it cannot be read nor replaced.
    fs::create_directories(settingsFilePath());
    EXPECT_EQ(loadMainWindowSettings(186, 118).left, 186);
    try {
        saveMainWindowSettings(1, 2, {});
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.id(), ErrorId::SettingNotSaved);
        // The error surfaces after all entries have been handed over, so it names the last key
        // written.
        EXPECT_EQ(e.subject(), "Item9");
    }
    EXPECT_TRUE(fs::is_directory(settingsFilePath()));

    SettingsStore store;
    // Accepted without an error; the unreadable file is reported by close().
    store.writeText("Version", "", "0.16");
    try {
        store.close();
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.id(), ErrorId::SettingNotSaved);
        EXPECT_EQ(e.subject(), "@");
    }
}

TEST_F(SettingsStoreTest, ValueWithLineBreakIsRefusedAndNothingSaved)
{
    // A line break would split the value over two lines of the file, so writeText itself refuses
    // it.
    SettingsStore store;
    try {
        store.writeText("Data", "RootDir", "/a\nb");
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.id(), ErrorId::SettingNotSaved);
        EXPECT_EQ(e.subject(), "RootDir");
    }
    EXPECT_FALSE(fs::exists(settingsFilePath()));
}

TEST_F(SettingsStoreTest, NumbersAreStoredAsDecimalText)
{
    {
        // The inner block ends the first store, so the second one has to get the value from the
        // file.
        SettingsStore store;
        store.writeNumber("Window", "Left", -7);
        store.close();
    }
    SettingsStore store;
    EXPECT_EQ(store.readText("Window", "Left", ""), "-7");
    EXPECT_EQ(store.readNumber("window", "left", 0), -7);
}

} // namespace
