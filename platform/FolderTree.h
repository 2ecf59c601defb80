#pragma once
// The folder tree of the folder dialog without a window: the folders on the
// way from "/" to the current folder, and the subfolders listed below it.
// Folder texts are absolute, without a trailing "/" except for "/" itself.

#include <functional>
#include <string>
#include <vector>

namespace kirabo {

// The process's current folder ("" when it cannot be read).
std::string currentFolder();

// `path` made absolute (against the process's current folder) and tidied:
// no empty, "." or ".." components and no trailing "/".
std::string tidyFolder(const std::string& path);

// "/a/b" -> {"/", "/a", "/a/b"}; `folder` is a tidy folder text.
std::vector<std::string> pathFolders(const std::string& folder);

// `parent` + "/" + `name`, without doubling the "/" of the root.
std::string childFolder(const std::string& parent, const std::string& name);

// True when `path` is a folder or a link to one.
bool isFolder(const std::string& path);

// `folder` itself when it is a folder, else its nearest parent that is one.
std::string nearestExistingFolder(const std::string& folder);

// The names of the subfolders of `folder` (links to folders included, names
// beginning with "." left out), in natural order ignoring case. A folder
// that cannot be read gives what could be read, possibly nothing. `stop` is
// asked between entries; when it answers true the listing ends at once and
// its result is to be thrown away.
std::vector<std::string> subfolderNames(const std::string& folder, const std::function<bool()>& stop = {});

}  // namespace kirabo
