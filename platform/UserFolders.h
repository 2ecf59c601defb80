#pragma once
// The per-user folders and the two files the program keeps there.

#include <string>

namespace kirabo {

// $HOME when it is absolute, else the user's entry in the password file,
// else "/"; tidied (no trailing "/", no "." or ".." components).
std::string homeFolder();

std::string configHome();  // $XDG_CONFIG_HOME, or ~/.config when unset or not absolute
std::string stateHome();   // $XDG_STATE_HOME, or ~/.local/state when unset or not absolute

std::string settingsFilePath();  // configHome() + "/Tessaline/Kirabo.conf"

// stateHome() + "/Tessaline/" + the executable's file name with its extension
// replaced by ".ini" (or ".ini" appended when it has none): "kirabo.ini".
std::string journalFilePath(const std::string& executablePath);
std::string executablePath();  // /proc/self/exe

// Creates `folder` and its missing parents (mode 0700); 0 or the errno.
[[nodiscard]] int makeFolders(const std::string& folder);

}  // namespace kirabo
