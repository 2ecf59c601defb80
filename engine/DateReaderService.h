#pragma once
// The helper's side of reading dates in a process of its own (see
// DateReaderProcess.h): it takes on its limits, then answers each file
// name it is sent with that file's date until its input ends.

#include <functional>
#include <string>

#include "RecordedTime.h"

namespace kirabo {

// The reader the helper answers with: the date of the file `name` in the
// folder open as `folderFd`. dateTaken for the real helper.
using DateReader = std::function<DateTaken(int folderFd, const std::string& name)>;

// Runs the helper, started with the arguments the program gives it; returns
// the exit status. Refuses to run when not started by the program.
int serveDateRequests(int argc, char** argv, const DateReader& reader);

}  // namespace kirabo
