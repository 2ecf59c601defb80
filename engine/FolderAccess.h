#pragma once
// The working folder gone from under the window: deleted or moved away, its
// permissions taken, or its drive unplugged or unmounted. The listing, the run
// and the undo each look first, and say which of these it is.

#include <cstdint>
#include <optional>
#include <string>

#include "AppError.h"

namespace kirabo {

// The error for a working folder that could not be opened or read, from the
// system's error number: FolderNotFound where nothing is at the path any more,
// FolderNoPermission where the user may not open it, and FolderNotReadable
// carrying the number for anything else (an I/O error, a drive whose
// connection is gone).
AppError folderAccessError(const std::string& folder, int error);

// The same for the working folder as listed, on the file system numbered
// `listedDevice`: missing where what is left of its path now lies on
// another file system, its drive was unmounted or unplugged since
// (FolderDriveGone), rather than the folder removed from it.
AppError folderAccessError(const std::string& folder, int error, std::optional<std::uint64_t> listedDevice);

}  // namespace kirabo
