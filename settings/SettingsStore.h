#pragma once
// The per-user settings: sections of idents holding text, kept in
// $XDG_CONFIG_HOME/Tessaline/Kirabo.conf. Open, read or write, close; nothing
// stays open between events. Errors are AppError naming the section or ident.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IniFile.h"

namespace kirabo {

class SettingsStore {
public:
    // Opens the store at settingsFilePath(), creating its folder when missing.
    // A folder that cannot be created is reported by the first write
    // (SettingsNotCreated, naming the section).
    SettingsStore();
    explicit SettingsStore(const std::string& filePath);

    std::string readText(std::string_view section, std::string_view ident, std::string_view defaultValue) const;
    std::int32_t readNumber(std::string_view section, std::string_view ident, std::int32_t defaultValue) const;
    // An empty ident addresses the section's default value (key "@").
    void writeText(std::string_view section, std::string_view ident, std::string_view text);
    void writeNumber(std::string_view section, std::string_view ident, std::int32_t number);

    // Writes the file when anything was written; a file that cannot be written
    // raises SettingNotSaved naming the last ident written.
    void close();

private:
    std::optional<IniFile> file_;  // empty when the file exists but could not be read
    int folderError_ = 0;
    bool dirty_ = false;
    std::string lastIdent_;
};

// What the main window restores when it is created.
struct MainWindowSettings {
    int left = 0;
    int top = 0;
    std::vector<std::string> history;  // oldest first
    std::string prefix;                // the current prefix text ("NEW" when nothing is stored)
    std::string lastHistoryText;       // the text read for the last slot, for the undo check
};

MainWindowSettings loadMainWindowSettings(int defaultLeft, int defaultTop);
void saveMainWindowSettings(int left, int top, const std::vector<std::string>& history);

inline constexpr int historyLimit = 10;
inline constexpr const char* versionText = "0.16";

}  // namespace kirabo
