#pragma once
// The program's one error type: what went wrong, as an identifier, and the
// path, section or ident it concerns. The window words it for the error box.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kirabo {

// Each error the program reports; the subject is the one thing it names.
enum class ErrorId : std::uint8_t {
    FolderNotFound,       // a folder given or stored is missing or not a folder
    FolderNotReadable,    // a folder given cannot be opened for listing
    FileNotWritable,      // a file (the journal) cannot be written
    FileNotReadable,      // a file (the journal) cannot be read
    FolderNotOpened,      // the working folder cannot be opened for a run or an undo
    FolderChanged,        // the working folder's path leads elsewhere than when it was listed
    FolderReadOnly,       // the folder's file system is mounted read-only
    RenamesUnsupported,   // the folder's file system renames nothing
    RenamesNotPermitted,  // the user may not rename in the folder
    UndoOtherWindow,      // the last run was another window's (no subject)
    UndoOtherFolder,      // the last run was made in another folder: that folder
    SettingsNotCreated,   // the settings' folder cannot be made: the section being written
    SettingNotSaved,      // a setting cannot be written: its ident
};

class AppError : public std::runtime_error {
public:
    AppError(ErrorId id, std::string subject);

    ErrorId id() const { return id_; }
    const std::string& subject() const { return subject_; }

private:
    ErrorId id_;
    std::string subject_;
};

// Puts `argument` in place of the first "%s" of `pattern`.
std::string formatMessage(const std::string& pattern, const std::string& argument);

} // namespace kirabo
