#pragma once
// What the engine benchmarks share: a window that is just enough for the
// engine, and a folder of empty files made to be renamed.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FormState.h"
#include "SettingsStore.h"
#include "UserFolders.h"

namespace kirabo::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Prefix "NEW", numbers from 0 in two digits, extensions kept, sorted by name;
// every confirmation answered OK.
class BenchForm : public FormState {
public:
    void setPathLabel(const std::string&, const std::string&) override {}
    FormOptions options() const override
    {
        return {{ExtensionMode::Keep, DigitMode::TwoDigits, ListingOrder::ByName, false}, "NEW", "0", ""};
    }
    Rows beforeRows() const override { return before; }
    void setBeforeRows(Rows rows) override { before = std::move(rows); }
    Rows afterRows() const override { return after; }
    void setAfterRows(Rows rows, std::vector<std::size_t>, std::vector<RefusalReason>) override
    {
        after = std::move(rows);
    }
    void setStartText(const std::string&) override {}
    void setExtensionText(const std::string&) override {}
    void setStartEnabled(bool) override {}
    void setFileCount(std::size_t) override {}
    void setStatusNote(const StatusNote& shown) override { note = shown; }
    std::vector<std::string> history() const override { return {}; }
    void setHistory(std::vector<std::string>) override {}
    bool confirm(const RunConfirmation&) override { return true; }
    void setUndoEnabled(bool enabled) override { undo = enabled; }
    void focusExitButton() override {}
    void beginWait() override {}
    void endWait() override {}

    // Whether the last note is empty: every file was renamed or put back.
    bool noteEmpty() const { return note.kind == StatusNote::Kind::None; }
    // The note for a warning: its kind and count.
    std::string noteSaid() const
    {
        return "note " + std::to_string(static_cast<int>(note.kind)) + ", " + std::to_string(note.count) + " files";
    }

    Rows before, after;
    StatusNote note;
    bool undo = false;
};

// `count` empty files IMG_000000.jpg ... in `folder`, on disk.
inline void makeFiles(const std::string& folder, int count)
{
    std::filesystem::create_directories(folder);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        const int fd = open((folder + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0 || close(fd) != 0) {
            std::perror(name);
            std::exit(1);
        }
    }
    sync();
}

// The folder the next ReadRegDir lists.
inline void storeFolder(const std::string& folder)
{
    SettingsStore store;
    store.writeText("Data", "RootDir", folder);
    store.close();
}

// A fresh folder under the temporary folder holding this benchmark's
// settings and journal, so nothing of the user's is touched.
struct BenchHome {
    std::string root;     // the folder itself, without a trailing "/"
    std::string journal;  // where the engine keeps its journal
};
inline BenchHome makeBenchHome(const char* name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        std::exit(1);
    }
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (pattern + "/state").c_str(), 1);
    return {pattern, journalFilePath("/usr/bin/kirabo")};
}

} // namespace kirabo::bench
