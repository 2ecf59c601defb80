// Reading the date a file records: a photo's Exif dates with exiv2, a
// video's creation date with libavformat, how much of each file to read for
// them, and ordering a listing by them.

#include "DateTaken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "DateReaderProcess.h"
#include "DirHandle.h"
#include "NamePlan.h"
#include "RecordedTime.h"
#include "VideoDate.h"

namespace kirabo {

namespace {

void prepareLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A damaged file is expected here, not worth a line on stderr.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // HEIF, AVIF and CR3 photos: off unless asked for.
        Exiv2::enableBMFF(true);
        // Set up once, before any file may be read on another thread.
        Exiv2::XmpParser::initialize();
    });
}

std::string exifText(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key)
{
    const auto found = exif.findKey(key);
    if (found == exif.end())
        return {};
    // The text as stored; toString would format it through a stream.
    if (const auto* text = dynamic_cast<const Exiv2::StringValueBase*>(&found->value()))
        return text->value_;
    return found->toString();
}

struct DateTags {
    Exiv2::ExifKey dateTime, subSeconds, offset;
    DateTaken::Source source;
};

std::optional<DateTaken> readDate(const Exiv2::ExifData& exif, const DateTags& tags)
{
    const std::optional<Civil> civil = readExifDateTime(exifText(exif, tags.dateTime));
    if (!civil)
        return std::nullopt;
    DateTaken date;
    date.source = tags.source;
    const std::int64_t wallSeconds = daysFromCivil(civil->year, civil->month, civil->day) * 86400 + civil->hour * 3600
                                     + civil->minute * 60 + civil->second;
    if (const auto offset = readOffsetMinutes(exifText(exif, tags.offset))) {
        date.hasOffset = true;
        date.offsetMinutes = std::int16_t(*offset);
        date.seconds = wallSeconds - std::int64_t(*offset) * 60;
    } else {
        readAsLocal(*civil, wallSeconds, date);
    }
    readSubSeconds(exifText(exif, tags.subSeconds), date);
    return date;
}

DateTaken modified(const struct stat& status)
{
    DateTaken date;
    date.source = DateTaken::Modified;
    date.seconds = status.st_mtim.tv_sec;
    date.nanoseconds = std::uint32_t(status.st_mtim.tv_nsec);
    date.offsetMinutes = localOffsetMinutes(status.st_mtim.tv_sec);
    return date;
}

// Every file's first bytes are read, whole when it is no larger: the
// metadata of a photo nearly always lies there. A file read at its head
// alone without a date, of a kind the library knows, is read again further:
// whole, up to the larger size, where the metadata is found by offsets that
// may point anywhere (TIFF-based RAW files, HEIC and CR3, JPEG 2000), and up
// to the smaller one where it lies in header blocks that come before the
// picture (JPEG, PNG and the rest). A folder of screenshots or exported
// pictures without a date then costs a megabyte a file at most, not the
// whole of each.
constexpr std::size_t headSize = 64 * 1024;
constexpr std::size_t wholeLimit = std::size_t(256) * 1024 * 1024;
constexpr std::size_t headerLimit = std::size_t(1) * 1024 * 1024;
// Folders from this size on are read on two threads, in batches of files.
constexpr std::size_t parallelFrom = 64;
constexpr std::size_t batch = 16;

std::atomic<FileReadSeam> readSeam{nullptr};

// Reads `size` bytes of the file at `offset` into `into`. The file is read,
// never mapped: a file another program shortens meanwhile only gives fewer
// bytes, which is reported as false, and the file is taken as changed.
bool readBytes(int fd, unsigned char* into, std::size_t size, std::uint64_t offset, unsigned readNumber)
{
    if (const FileReadSeam seam = readSeam.load(std::memory_order_relaxed))
        seam(fd, readNumber);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, into + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

// exiv2's numbers of its types, whose headers do not all compile on their
// own: its video types (riff, mkv, qtime, asf), whose readers are never
// used (libavformat reads every video, or nothing does), and the types
// whose metadata is reached by offsets (crw, tiff and its RAW files, mrw,
// cr2, raf, orf, jp2, rw2, bmff).
constexpr int videoTypes[] = {20, 21, 22, 24};
constexpr int byOffsetTypes[] = {3, 4, 5, 7, 8, 9, 15, 16, 19};

// The type exiv2 sees in `data`: none for a video, or what it cannot tell.
int imageType(const unsigned char* data, std::size_t size)
{
    int type = Exiv2::ImageType::none;
    try {
        type = Exiv2::ImageFactory::getType(data, long(size));
    } catch (...) {
        return Exiv2::ImageType::none;
    }
    if (std::find(std::begin(videoTypes), std::end(videoTypes), type) != std::end(videoTypes))
        return Exiv2::ImageType::none;
    return type;
}

// How far a file of `size` bytes whose head alone gave no date is worth
// reading (see above): 0 for none, where the library does not know it as an
// image.
std::size_t furtherReading(const unsigned char* head, std::size_t headBytes, std::size_t size)
{
    const int type = imageType(head, headBytes);
    if (type == Exiv2::ImageType::none)
        return 0;
    const bool byOffsets =
        std::find(std::begin(byOffsetTypes), std::end(byOffsetTypes), type) != std::end(byOffsetTypes);
    if (byOffsets)
        return size > wholeLimit ? 0 : size;
    return std::min(size, headerLimit);
}

// The recorded date of a regular file of `size` bytes, or none when the
// file changed while it was read.
std::optional<DateTaken> readRecorded(int fd, std::size_t size)
{
    thread_local std::vector<unsigned char> head(headSize);
    const std::size_t headBytes = std::min(size, headSize);
    if (!readBytes(fd, head.data(), headBytes, 0, 0))
        return std::nullopt;
    if (const char* container = videoContainer(head.data(), headBytes)) {
        // The header of a video may lie at its end: read where the
        // container's reader asks, never the whole file.
        unsigned reads = 1;
        const std::optional<VideoDates> dates =
            readVideoDates(container, size, [&](std::uint64_t offset, unsigned char* into, std::size_t count) {
                if (offset + count <= headBytes) {
                    std::copy_n(head.data() + offset, count, into);
                    return true;
                }
                return readBytes(fd, into, count, offset, reads++);
            });
        if (!dates)
            return std::nullopt;
        return videoDate(*dates);
    }
    const DateTaken date = recordedDate(head.data(), headBytes);
    if (date.source != DateTaken::Unknown || headBytes == size)
        return date;
    const std::size_t further = furtherReading(head.data(), headBytes, size);
    if (further <= headBytes)
        return date;
    const std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[further]);
    if (!bytes)
        return date;
    if (!readBytes(fd, bytes.get(), further, 0, 1))
        return std::nullopt;
    return recordedDate(bytes.get(), further);
}

// Reads every file's date into `read` (sized as `names`) in helper
// processes (DateReaderProcess.h): no file's metadata is parsed in this one.
// Parsing costs more than reading a small photo, so a large folder is read
// by two helpers where the machine has the cores, each fed from its own
// thread: files are handed out in small batches, and only the calling
// thread reports progress.
bool readDates(int folderFd, const std::vector<std::string>& names, std::vector<DateTaken>& read,
               const DateProgress& progress, const std::function<bool()>& stopped)
{
    const std::size_t count = names.size();
    if (count < parallelFrom || std::thread::hardware_concurrency() < 2) {
        DateReaderProcess helper(folderFd);
        std::size_t done = 0;
        return helper.readDates(
            names, 0, count, read,
            [&] {
                if (progress)
                    progress(++done, count);
            },
            stopped);
    }

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    auto work = [&](bool reporting) {
        DateReaderProcess helper(folderFd);
        while (!stopped()) {
            const std::size_t first = next.fetch_add(batch, std::memory_order_relaxed);
            if (first >= count)
                return;
            const std::size_t last = std::min(count, first + batch);
            if (!helper.readDates(names, first, last, read, {}, stopped))
                return;
            const std::size_t total = done.fetch_add(last - first, std::memory_order_relaxed) + (last - first);
            if (reporting && progress)
                progress(total, count);
        }
    };
    std::thread second;
    try {
        second = std::thread(work, false);
    } catch (const std::system_error&) {
        // No second thread to be had: this one reads them all.
    }
    work(true);
    if (second.joinable())
        second.join();
    if (stopped())
        return false;
    if (progress)
        progress(count, count);
    return true;
}

}  // namespace

DateTaken recordedDate(const unsigned char* data, std::size_t size)
{
    if (!data || size == 0 || size > std::size_t(std::numeric_limits<long>::max()))
        return {};
    if (const char* container = videoContainer(data, size)) {
        const std::optional<VideoDates> dates =
            readVideoDates(container, size, [&](std::uint64_t offset, unsigned char* into, std::size_t count) {
                if (offset > size || count > size - offset)
                    return false;
                std::copy_n(data + offset, count, into);
                return true;
            });
        return dates ? videoDate(*dates) : DateTaken{};
    }
    prepareLibrary();
    static const DateTags taken{Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"),
                                Exiv2::ExifKey("Exif.Photo.SubSecTimeOriginal"), Exiv2::ExifKey(0x9011, "Photo"),
                                DateTaken::Taken};
    static const DateTags image{Exiv2::ExifKey("Exif.Image.DateTime"), Exiv2::ExifKey("Exif.Photo.SubSecTime"),
                                Exiv2::ExifKey(0x9010, "Photo"), DateTaken::ImageDate};
    // What exiv2 would take for a video, whatever its first bytes are,
    // never reaches it: its video readers loop and crash on damaged files.
    if (imageType(data, size) == Exiv2::ImageType::none)
        return {};
    // Whatever the library throws on a damaged or unknown file means it
    // records no date we can trust.
    try {
        const auto file = Exiv2::ImageFactory::open(data, long(size));
        file->readMetadata();
        const Exiv2::ExifData& exif = file->exifData();
        if (auto date = readDate(exif, taken))
            return *date;
        if (auto date = readDate(exif, image))
            return *date;
    } catch (...) {
    }
    return {};
}

DateTaken dateTaken(int folderFd, const std::string& name)
{
    struct stat status {};
    // Non-blocking, so a FIFO put in a file's place since the listing
    // cannot hold the reading up.
    const FdCloser file{openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        // A dangling link still has its own time.
        if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            return modified(status);
        return {};
    }
    if (fstat(file.fd, &status) != 0)
        return {};
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        const std::optional<DateTaken> recorded = readRecorded(file.fd, std::size_t(status.st_size));
        if (!recorded) {
            // Changed while it was read: what it records cannot be trusted,
            // its modification time now can.
            if (fstat(file.fd, &status) != 0)
                return {};
        } else if (recorded->source != DateTaken::Unknown) {
            return *recorded;
        }
    }
    return modified(status);
}

DateTaken modificationDate(int folderFd, const std::string& name)
{
    struct stat status {};
    if (fstatat(folderFd, name.c_str(), &status, 0) == 0
        || fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return modified(status);
    return {};
}

void setFileReadSeam(FileReadSeam seam) { readSeam.store(seam, std::memory_order_relaxed); }

bool orderByDateTaken(int folderFd, std::vector<std::string>& names, std::vector<DateTaken>& dates,
                      const DateProgress& progress, const std::atomic<bool>* stop, const std::atomic<bool>* stopDates)
{
    const std::size_t count = names.size();
    std::vector<DateTaken> read(count);
    const auto stopped = [stop, stopDates] {
        return (stop && stop->load(std::memory_order_relaxed))
               || (stopDates && stopDates->load(std::memory_order_relaxed));
    };
    if (!readDates(folderFd, names, read, progress, stopped))
        return false;

    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (earlier(read[a], read[b]))
            return true;
        if (earlier(read[b], read[a]))
            return false;
        return naturalLess(names[a], names[b]);
    });

    std::vector<std::string> orderedNames;
    orderedNames.reserve(count);
    dates.clear();
    dates.reserve(count);
    for (const std::size_t i : order) {
        orderedNames.push_back(std::move(names[i]));
        dates.push_back(read[i]);
    }
    names = std::move(orderedNames);
    return true;
}

}  // namespace kirabo
