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
    FolderDriveGone,      // the working folder is missing, and so is the drive it was listed on
    FolderNotReadable,    // a folder given cannot be opened for listing; the working folder cannot
                          // be read (its drive gone): then with the system's error number
    FolderNoPermission,   // the working folder may no longer be opened by this user
    FileNotWritable,      // a file (the journal) cannot be written
    FileNotReadable,      // a file (the journal) cannot be read
    FolderNotOpened,      // the working folder cannot be opened for a run or an undo
    FolderChanged,        // the working folder's path leads elsewhere than when it was listed
    FolderReadOnly,       // the folder's file system is mounted read-only
    RenamesUnsupported,   // the folder's file system renames nothing
    RenamesNotPermitted,  // the user may not rename in the folder
    UndoOtherWindow,      // the last run was another window's (no subject)
    UndoOtherFolder,      // the last run was made in another folder: that folder
    FolderBusy,           // another window's run or undo is renaming in the folder: the folder
    SettingsNotCreated,   // the settings' folder cannot be made: the section being written
    SettingNotSaved,      // a setting cannot be written: its ident
};

class AppError : public std::runtime_error {
public:
    // `systemError`: the errno that says why, where the user is told it; 0 for none.
    AppError(ErrorId id, std::string subject, int systemError = 0);

    ErrorId id() const { return id_; }
    const std::string& subject() const { return subject_; }
    int systemError() const { return systemError_; }

private:
    ErrorId id_;
    std::string subject_;
    int systemError_ = 0;
};

// Puts `argument` in place of the first "%s" of `pattern`.
std::string formatMessage(const std::string& pattern, const std::string& argument);

}  // namespace kirabo
