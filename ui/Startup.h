#pragma once
// Start-up of the main window, with the folder the command line may name.

#include <optional>
#include <string>

class TForm1;

// Runs the window's FormCreate on `folder`, checked, in place of the stored
// folder, and keeps it in the settings for the next start. A folder that
// cannot be listed is reported on standard error and in the error box, like
// a stored folder that has gone, and the window starts on the folder it
// would have listed anyway. Settings that cannot be written are reported
// the same way, and the named folder is listed all the same. Errors are
// shown and start-up goes on. Returns the folder listed in place of the
// stored one, if any: the folder dialog opens on it.
std::optional<std::string> startMainWindow(TForm1& form, const std::optional<std::string>& folder);
