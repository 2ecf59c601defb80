#pragma once
// When a photo or a video was taken, as the file records it, for numbering a
// folder in the order its photos were taken. A photo's metadata is read by
// exiv2 (HEIF, AVIF and CR3 included), a video's by libavformat, always in a
// helper process when a folder is ordered; a file neither can read, or
// reads with an error, gives its modification time instead, so a damaged
// file costs only its place in the order, never the listing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RecordedTime.h"  // DateTaken

namespace kirabo {

// The date of the file `name` in the folder open as `folderFd`. Only regular
// files (or links to them) are opened; anything else gives its modification time.
DateTaken dateTaken(int folderFd, const std::string& name);

// The modification time of the file `name` (of a link itself where it
// leads nowhere), or Unknown where the file has gone.
DateTaken modificationDate(int folderFd, const std::string& name);

// The recorded date of an image or a video held in memory: source Taken,
// ImageDate or Created, or Unknown when the bytes hold none that can be read.
DateTaken recordedDate(const unsigned char* data, std::size_t size);

// Called with the number of files read so far and the number to read,
// always on the thread that called orderByDateTaken.
using DateProgress = std::function<void(std::size_t done, std::size_t total)>;

// Orders `names` (files of the folder open as `folderFd`) by the date each
// was taken, ties in natural name order, and gives each row's date in
// `dates`. Returns false, leaving both untouched, once `stop` or
// `stopDates` is set. The
// files are read by dateTaken in helper processes (DateReaderProcess.h), a
// large folder by two of them.
[[nodiscard]] bool orderByDateTaken(int folderFd, std::vector<std::string>& names, std::vector<DateTaken>& dates,
                                    const DateProgress& progress = {}, const std::atomic<bool>* stop = nullptr,
                                    const std::atomic<bool>* stopDates = nullptr);

// For tests: called on the reading thread with the open file before each
// read of its bytes (0 for the first, 1 for a second read of the whole
// file, or 1, 2, ... for the reads of a video past its first bytes), so that
// a test can change the file while it is being read.
using FileReadSeam = void (*)(int fd, unsigned readNumber);
void setFileReadSeam(FileReadSeam seam);

}  // namespace kirabo
