/*
 * Keeps the program's settings in memory between one open and one close, and on top of that loads
 * and saves the main window's position and history. Opening reads the file, or leaves no file
 * object when it can't be read. Writes change only the memory copy and mark it dirty, and closing
 * saves it, so a store dropped without closing loses its writes. Failures on opening are held
 * back: reads still answer, while writing or closing throws.
 */
#include "SettingsStore.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "AppError.h"
#include "UserFolders.h"

namespace kirabo {

namespace {

std::string folderOf(const std::string& filePath) { return std::filesystem::path(filePath).parent_path().string(); }

std::string keyOf(std::string_view ident) { return ident.empty() ? std::string("@") : std::string(ident); }

std::string historyIdent(int slot) { return "Item" + std::to_string(slot); }

}  // namespace

SettingsStore::SettingsStore() : SettingsStore(settingsFilePath()) {}

SettingsStore::SettingsStore(const std::string& filePath)
{
    const std::string folder = folderOf(filePath);
    // A bare file name has no folder part, and makeFolders answers ENOENT for an empty path, which
    // would make every later write throw.
    if (!folder.empty())
        folderError_ = makeFolders(folder);
    // A file that exists but cannot be read is never written over: reads give
    // their defaults and a save reports the failure.
    try {
        file_.emplace(filePath);
    } catch (const std::system_error&) {
        file_.reset();
    }
}

std::string SettingsStore::readText(std::string_view section, std::string_view ident,
                                    std::string_view defaultValue) const
{
    if (!file_)
        return std::string(defaultValue);
    return file_->readText(section, keyOf(ident), defaultValue);
}

std::int32_t SettingsStore::readNumber(std::string_view section, std::string_view ident,
                                       std::int32_t defaultValue) const
{
    if (!file_)
        return defaultValue;
    return file_->readNumber(section, keyOf(ident), defaultValue);
}

void SettingsStore::writeText(std::string_view section, std::string_view ident, std::string_view text)
{
    if (folderError_ != 0)
        throw AppError(ErrorId::SettingsNotCreated, std::string(section));
    std::string key = keyOf(ident);
    // With no file object the write is still recorded below, so that close() throws instead of
    // losing it silently.
    if (file_) {
        try {
            file_->writeText(section, key, text);
        } catch (const std::invalid_argument&) {
            throw AppError(ErrorId::SettingNotSaved, key);
        }
    }
    lastIdent_ = std::move(key);
    dirty_ = true;
}

void SettingsStore::writeNumber(std::string_view section, std::string_view ident, std::int32_t number)
{
    writeText(section, ident, std::to_string(number));
}

void SettingsStore::close()
{
    if (!dirty_)
        return;
    if (!file_)
        throw AppError(ErrorId::SettingNotSaved, lastIdent_);
    try {
        file_->save();
    } catch (const std::system_error&) {
        throw AppError(ErrorId::SettingNotSaved, lastIdent_);
    }
    // Reached only after a successful save; after a failure the store stays dirty and another
    // close() tries again.
    dirty_ = false;
}

MainWindowSettings loadMainWindowSettings(int defaultLeft, int defaultTop)
{
    MainWindowSettings settings;
    SettingsStore store;
    settings.left = store.readNumber("Window", "Left", defaultLeft);
    settings.top = store.readNumber("Window", "Top", defaultTop);
    // A missing slot repeats the text read before it.
    std::string text;
    for (int slot = 0; slot < historyLimit; ++slot) {
        // With Item0 "A", Item1 missing and Item2 stored empty, the history gets "A" twice, then
        // the empty text carries on through any missing slots after it.
        text = store.readText("Data", historyIdent(slot), text);
        if (!text.empty()) {
            settings.history.push_back(text);
            settings.prefix = text;
        }
    }
    store.close();
    if (settings.prefix.empty())
        settings.prefix = "NEW";
    settings.lastHistoryText = std::move(text);
    return settings;
}

void saveMainWindowSettings(int left, int top, const std::vector<std::string>& history)
{
    SettingsStore store;
    store.writeNumber("Window", "Left", left);
    store.writeNumber("Window", "Top", top);
    store.writeText("Version", "", versionText);
    for (int slot = 0; slot < historyLimit; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        // Slots past the history's end are written empty, not skipped: otherwise old texts would
        // stay, or a missing slot would repeat the one before it on loading.
        store.writeText("Data", historyIdent(slot), index < history.size() ? history[index] : std::string());
    }
    store.close();
}

}  // namespace kirabo
