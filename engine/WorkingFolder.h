#pragma once
// A folder handed to the program from outside the folder dialog (the command
// line, a drop on the main window), checked and stored the way the dialog's
// OK stores the folder it shows.

#include <string>

namespace kirabo {

// `given` made absolute (against the current folder) and tidied, when it is a
// folder the program can list. Otherwise an AppError naming it: FolderNotFound
// for a path that is missing or not a folder, as for a stored folder that
// has gone, and FolderNotReadable for one that cannot be read.
std::string checkedFolder(const std::string& given);

// The folder a dropped path stands for: a folder itself, or a file's folder.
std::string droppedFolder(const std::string& path);

// Stores `folder` as the working folder ("Data"/"RootDir").
void storeWorkingFolder(const std::string& folder);

} // namespace kirabo
