#pragma once
// When a photo or a video was taken, as the file records it, for numbering a
// folder in the order its photos were taken. A photo's metadata is read by
// exiv2 (HEIF, AVIF and CR3 included), a video's by libavformat; a file
// neither can read, or reads with an error, gives its modification time
// instead, so a damaged file costs only its place in the order, never the
// listing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kirabo {

struct DateTaken {
    enum Source : std::uint8_t {
        Taken,      // Exif DateTimeOriginal: when the shutter was pressed
        ImageDate,  // Exif DateTime: the image's own date, when the former is missing
        Created,    // a video's creation date: QuickTime's local one with its offset, else the header's (UTC)
        Modified,   // the file's modification time: the file has neither
        Unknown,    // not even that could be read (the file went away)
    };
    // The moment: seconds since 1970-01-01 UTC and the part of a second. A
    // recorded time without an offset is read as local time, the way the
    // file manager shows modification times, so both kinds sort together.
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    Source source = Unknown;
    // The offset from UTC (east positive) of the wall-clock time to show:
    // the recorded one when the file has it (hasOffset), else local time's.
    bool hasOffset = false;
    std::int16_t offsetMinutes = 0;
    std::uint8_t subSecondDigits = 0;  // as many as the file recorded (at most 9)
    // Numbered one number per shot: the earliest date of the file's shot,
    // which another file of it gives.
    bool ofShot = false;
};

// Later dates sort later; an unknown date sorts after every known one.
inline bool earlier(const DateTaken& a, const DateTaken& b)
{
    if ((a.source == DateTaken::Unknown) != (b.source == DateTaken::Unknown))
        return b.source == DateTaken::Unknown;
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
}

// The date of the file `name` in the folder open as `folderFd`. Only regular
// files (or links to them) are opened; anything else gives its modification time.
DateTaken dateTaken(int folderFd, const std::string& name);

// The recorded date of an image or a video held in memory: source Taken,
// ImageDate or Created, or Unknown when the bytes hold none that can be read.
DateTaken recordedDate(const unsigned char* data, std::size_t size);

// Called with the number of files read so far and the number to read,
// always on the thread that called orderByDateTaken.
using DateProgress = std::function<void(std::size_t done, std::size_t total)>;

// Orders `names` (files of the folder open as `folderFd`) by the date each
// was taken, ties in natural name order, and gives each row's date in
// `dates`. Returns false, leaving both untouched, once `stop` is set.
// A large folder is read on two threads.
[[nodiscard]] bool orderByDateTaken(int folderFd, std::vector<std::string>& names, std::vector<DateTaken>& dates,
                      const DateProgress& progress = {}, const std::atomic<bool>* stop = nullptr);

// For tests: called on the reading thread with the open file before each
// read of its bytes (0 for the first, 1 for a second read of the whole
// file, or 1, 2, ... for the reads of a video past its first bytes), so that
// a test can change the file while it is being read.
using FileReadSeam = void (*)(int fd, unsigned readNumber);
void setFileReadSeam(FileReadSeam seam);

// The moment as a row's tooltip shows it, after a label for its source:
// "2024/05/03 14:22:01.25 +09:00", with as many digits of the second as the
// file recorded and the offset only when it recorded one. Empty for Unknown.
std::string dateTimeText(const DateTaken& date);

} // namespace kirabo
