/*
 * Checks how the home, settings and journal paths follow from the environment and the executable's
 * path, and how missing folders are made. Tests that depend on a variable set it through a scoped
 * object, because the environment is shared by the whole process and a value left behind would
 * change the results of later tests. The expected paths are plain text, except where the password
 * file decides the fallback.
 */
#include "UserFolders.h"
#include "FolderTree.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// Sets or unsets an environment variable for one test and puts it back after.
class ScopedVariable {
public:
    // The pointer is kept and used again by the destructor, so the name must outlive the object,
    // as a string literal does.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        // The old value has to be copied before set() runs, since setenv may invalidate what
        // getenv returned. A variable that did not exist leaves old_ empty, and the destructor
        // then unsets it.
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    // A copy would restore the old value a second time, perhaps over a newer one.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // No value removes the variable, while "" leaves it present but empty; the tests need both
    // states.
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A relative $HOME would put the settings wherever the program was started
// from; like the XDG variables it counts only when absolute.
TEST(UserFolders, HomeIsAbsoluteAndTidy)
{
    // The account running the tests decides the fallback, so it is looked up here, with "/" when
    // the entry has no absolute folder.
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::string fromPasswordFile = user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : "/";
    const struct {
        std::optional<std::string> value;
        std::string home;
    } cases[] = {
        {"/home/tester", "/home/tester"},
        {"/home/tester/", "/home/tester"},
        {"/home//tester/./", "/home/tester"},
        {"relative/home", kirabo::tidyFolder(fromPasswordFile)},
        {"", kirabo::tidyFolder(fromPasswordFile)},
        {std::nullopt, kirabo::tidyFolder(fromPasswordFile)},
    };
    for (const auto& c : cases) {
        const ScopedVariable home("HOME", c.value);
        const ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(kirabo::homeFolder(), c.home) << c.value.value_or("(unset)");
        // A home of "/" adds nothing in front, so "/.config" is expected and not "//.config".
        EXPECT_EQ(kirabo::configHome(), (c.home == "/" ? "" : c.home) + "/.config") << c.value.value_or("(unset)");
    }
}

TEST(UserFolders, XdgVariablesCountOnlyWhenAbsolute)
{
    // Each value goes into both variables, yet the defaults differ. "~/conf" counts as relative
    // because expanding the tilde is the shell's work.
    const struct {
        std::optional<std::string> value;
        std::string config, state;
    } cases[] = {
        {"/srv/user/conf", "/srv/user/conf", "/srv/user/conf"},
        {"/srv/user/conf/", "/srv/user/conf", "/srv/user/conf"},
        {std::nullopt, "/home/tester/.config", "/home/tester/.local/state"},
        {"", "/home/tester/.config", "/home/tester/.local/state"},
        {"relative/conf", "/home/tester/.config", "/home/tester/.local/state"},
        {"~/conf", "/home/tester/.config", "/home/tester/.local/state"},
    };
    const ScopedVariable home("HOME", "/home/tester");
    for (const auto& c : cases) {
        const ScopedVariable config("XDG_CONFIG_HOME", c.value);
        const ScopedVariable state("XDG_STATE_HOME", c.value);
        const std::string shown = c.value.value_or("(unset)");
        EXPECT_EQ(kirabo::configHome(), c.config) << shown;
        EXPECT_EQ(kirabo::stateHome(), c.state) << shown;
        EXPECT_EQ(kirabo::settingsFilePath(), c.config + "/Tessaline/Kirabo.conf") << shown;
    }
}

TEST(UserFolders, JournalIsNamedAfterTheExecutable)
{
    const ScopedVariable state("XDG_STATE_HOME", "/state");
    // Only the last extension of the file name gives way to ".ini": "kirabo.tar.gz" becomes
    // "kirabo.tar.ini", and the dot in the folder "v1.2" is left alone.
    const struct {
        std::string executable, journal;
    } cases[] = {
        {"/usr/bin/kirabo", "/state/Tessaline/kirabo.ini"},
        {"/opt/k/Kirabo.exe", "/state/Tessaline/Kirabo.ini"},
        {"/opt/v1.2/kirabo", "/state/Tessaline/kirabo.ini"},
        {"/x/kirabo.tar.gz", "/state/Tessaline/kirabo.tar.ini"},
        {"kirabo", "/state/Tessaline/kirabo.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kirabo::journalFilePath(c.executable), c.journal) << c.executable;
}

TEST(UserFolders, ExecutableAndCurrentFolderAreThoseOfThisProcess)
{
    // This ties the test to the name of its own binary; renaming the build target means changing
    // it here too.
    EXPECT_EQ(std::filesystem::path(kirabo::executablePath()).filename(), "UserFoldersTest");

    TempFolder folder;
    // The current folder belongs to the whole process, so it is put back as soon as the answer has
    // been read.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const std::string current = kirabo::currentFolder();
    std::filesystem::current_path(before);
    EXPECT_EQ(current, std::filesystem::canonical(folder.path()).string());
}

TEST(UserFolders, MakeFoldersCreatesEveryMissingLevelPrivately)
{
    TempFolder folder;
    const std::string deep = folder / "state/Tessaline";
    EXPECT_EQ(kirabo::makeFolders(deep), 0);
    struct stat status;
    ASSERT_EQ(stat(deep.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask 0077 covers all permissions of group and others. The level above is checked as
    // well, since the same call had to create it.
    EXPECT_EQ(status.st_mode & 0077, 0u);
    ASSERT_EQ(stat((folder / "state").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u);

    EXPECT_EQ(kirabo::makeFolders(deep), 0) << "an existing folder is fine";
    EXPECT_EQ(kirabo::makeFolders(deep + "/"), 0);

    // A regular file in the way gives ENOTDIR whether it is the last level or one above it, so an
    // existing name counts as success only when it is a folder.
    writeFile(folder / "file", "");
    EXPECT_EQ(kirabo::makeFolders(folder / "file"), ENOTDIR);
    EXPECT_EQ(kirabo::makeFolders(folder / "file/below"), ENOTDIR);
    EXPECT_EQ(kirabo::makeFolders(""), ENOENT);
}

} // namespace
