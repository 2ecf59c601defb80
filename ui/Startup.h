#pragma once
// Start-up of the main window, with the folder the command line may name.

#include <optional>
#include <string>

class TForm1;

// Stores `folder` as the folder dialog's OK stores one, so the window lists
// it and the dialog opens on it, then runs the window's FormCreate. A folder
// that cannot be listed is reported on standard error and in the error box,
// like a stored folder that has gone, and the window starts on the folder it
// would have listed anyway. Errors are shown and start-up goes on.
void startMainWindow(TForm1& form, const std::optional<std::string>& folder);
