#pragma once
// The working folder: the one handed to the program from outside the folder
// dialog (the command line, a drop on the main window), checked, and the one
// kept in the settings for the next start. A folder handed over is listed as
// it is given; storing it is a step of its own, which may fail.

#include <string>

namespace kirabo {

// `given` made absolute (against the current folder) and tidied, when it is a
// folder the program can list. Otherwise an AppError naming it: FolderNotFound
// for a path that is missing or not a folder, as for a stored folder that
// has gone, and FolderNotReadable for one that cannot be read.
std::string checkedFolder(const std::string& given);

// The folder a dropped path stands for: a folder itself, or a file's folder.
std::string droppedFolder(const std::string& path);

// The working folder the settings keep ("Data"/"RootDir"); empty when none.
std::string storedWorkingFolder();

// Keeps `folder` in the settings as the working folder, as the folder
// dialog's OK does. Throws where the settings cannot be written.
void storeWorkingFolder(const std::string& folder);

}  // namespace kirabo
