#pragma once
// The creation date a video file records, read with libavformat (FFmpeg):
// QuickTime and MP4, AVI and Matroska. Only the container's header is read,
// through a read callback, so the file is never mapped and a file that
// changes while it is read is only a failed read. The library is loaded the
// first time a video is read; where it cannot be loaded, videos give no date.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kirabo {

// The demuxer for a video container whose first bytes are `head`
// ("mov", "avi", "matroska"), or nullptr when it is none of those. Image
// formats built on the same boxes (HEIC, AVIF, CR3) are not videos here.
const char* videoContainer(const unsigned char* head, std::size_t size);

// Reads `count` bytes at `offset` into `into`; false when fewer were there.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* into, std::size_t count)>;

// The dates as the container records them, left empty where it has none.
struct VideoDates {
    // The QuickTime creation date: local time with its offset,
    // "2024-05-03T10:00:00+0900".
    std::string withOffset;
    // The movie header's creation time (Matroska's date), UTC and ending in
    // "Z"; AVI's date of its camera's clock has no zone and is local time.
    std::string utc;
};

// The dates of a `size`-byte video whose container `videoContainer` named.
// None when a read came up short of `size`: the file changed meanwhile.
// A damaged file gives empty dates.
std::optional<VideoDates> readVideoDates(const char* container, std::uint64_t size, const ReadAt& readAt);

// For tests: the file the library is loaded from, in place of the one the
// program was built with, as long as no video has been read yet.
void setVideoLibraryName(const char* name);

}  // namespace kirabo
