#pragma once
// A temporary working folder for the rename tests, with the settings and the
// journal kept in temporary per-user folders, and snapshots of the folder
// (every entry with its contents) to compare before and after.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SettingsStore.h"
#include "TempFolder.h"
#include "UserFolders.h"

namespace kirabo::test {

// name -> contents for files, "<folder>" for folders, "<link>target" for links.
using FolderSnapshot = std::map<std::string, std::string>;

class RenameFolder {
public:
    RenameFolder()
    {
        folder = root + "/files/";
        std::filesystem::create_directory(folder);
        temp_.isolateUserFolders();
        journal = journalFilePath("/usr/bin/kirabo");
        storeFolder(folder);
    }

    // The folder the engine's ReadRegDir will work on.
    static void storeFolder(const std::string& path)
    {
        SettingsStore store;
        store.writeText("Data", "RootDir", path);
        store.close();
    }
    RenameFolder(const RenameFolder&) = delete;
    RenameFolder& operator=(const RenameFolder&) = delete;

    // Each file holds its own name followed by `salt`, so contents tell
    // files apart after any renaming.
    void makeFiles(const std::vector<std::string>& names, const std::string& salt = " contents") const
    {
        for (const std::string& name : names)
            std::ofstream(folder + name, std::ios::binary) << name << salt;
    }
    void makeFolder(const std::string& name) const { std::filesystem::create_directory(folder + name); }

    FolderSnapshot snapshot() const
    {
        FolderSnapshot result;
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr)
            return result;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + name;
            struct stat st {};
            lstat(path.c_str(), &st);
            if (S_ISDIR(st.st_mode)) {
                result[name] = "<folder>";
            } else if (S_ISLNK(st.st_mode)) {
                result[name] = "<link>" + std::filesystem::read_symlink(path).string();
            } else {
                std::ifstream in(path, std::ios::binary);
                result[name] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        closedir(dir);
        return result;
    }

    std::string journalText() const
    {
        std::ifstream in(journal, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeJournal(const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(journal).parent_path());
        std::ofstream(journal, std::ios::binary) << text;
    }

private:
    TempFolder temp_;  // removed with all it holds when the fixture ends

public:
    const std::string root = temp_.path();
    std::string folder;   // ends with "/"
    std::string journal;  // where the engine keeps its journal
};

// The contents as a sorted list, blind to names: what must survive any run.
inline std::multiset<std::string> contentsOf(const FolderSnapshot& snapshot)
{
    std::multiset<std::string> result;
    for (const auto& [name, contents] : snapshot)
        result.insert(contents);
    return result;
}

// The first few names that differ between two snapshots, for big folders.
inline std::string differences(const FolderSnapshot& actual, const FolderSnapshot& expected)
{
    std::string text;
    int shown = 0;
    auto note = [&](const std::string& name, const std::string& what) {
        if (shown++ < 5)
            text += "\n  " + name + ": " + what;
    };
    for (const auto& [name, contents] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end())
            note(name, "missing");
        else if (found->second != contents)
            note(name, "holds " + found->second);
    }
    for (const auto& [name, contents] : actual)
        if (!expected.count(name))
            note(name, "unexpected");
    return shown == 0 ? std::string() : std::to_string(shown) + " names differ:" + text;
}

} // namespace kirabo::test
