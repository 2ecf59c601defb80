// Reading a video's creation date with libavformat through a read callback.
// The library (with the codec and utility libraries it needs, about a hundred
// shared objects in all) is loaded the first time a video is read, so that
// starting the program or reading a folder of photos never pays for it.

#include "VideoDate.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "RecordedTime.h"

#define KIRABO_TEXT(x) #x
#define KIRABO_SONAME(name, major) "lib" name ".so." KIRABO_TEXT(major)

namespace kirabo {

namespace {

constexpr std::size_t maxVideoAllocation = std::size_t(64) * 1024 * 1024;

// The calls made into the library, found by name once it is loaded. The
// headers give their types; the library loaded must be the one they came
// with, since the context's fields are read directly.
struct AvLibrary {
    decltype(&av_log_set_level) logSetLevel;
    decltype(&av_max_alloc) maxAlloc;
    decltype(&av_find_input_format) findInputFormat;
    decltype(&av_dict_get) dictGet;
    decltype(&av_dict_set) dictSet;
    decltype(&av_dict_free) dictFree;
    decltype(&av_malloc) malloc;
    decltype(&av_free) free;
    decltype(&av_freep) freep;
    decltype(&avio_alloc_context) ioAllocContext;
    decltype(&avio_context_free) ioContextFree;
    decltype(&avformat_alloc_context) allocContext;
    decltype(&avformat_open_input) openInput;
    decltype(&avformat_close_input) closeInput;
};

// The containers read here, by the name of the library's reader of each.
constexpr const char* containerNames[] = {"mov", "avi", "matroska", "asf", "mpegts", "mpeg"};
constexpr std::size_t containerCount = std::size(containerNames);

std::atomic<const char*> libraryName{KIRABO_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};

template <typename Call> bool find(void* library, Call& call, const char* name)
{
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

// Loads the library and finds its calls (those of the utility library
// through its dependencies); none when it is missing or lacks one.
std::optional<AvLibrary> loadLibrary()
{
    void* library = dlopen(libraryName.load(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::nullopt;
    AvLibrary av{};
    if (!find(library, av.logSetLevel, "av_log_set_level") || !find(library, av.maxAlloc, "av_max_alloc")
        || !find(library, av.findInputFormat, "av_find_input_format") || !find(library, av.dictGet, "av_dict_get")
        || !find(library, av.dictSet, "av_dict_set") || !find(library, av.dictFree, "av_dict_free")
        || !find(library, av.malloc, "av_malloc") || !find(library, av.free, "av_free")
        || !find(library, av.freep, "av_freep") || !find(library, av.ioAllocContext, "avio_alloc_context")
        || !find(library, av.ioContextFree, "avio_context_free")
        || !find(library, av.allocContext, "avformat_alloc_context")
        || !find(library, av.openInput, "avformat_open_input")
        || !find(library, av.closeInput, "avformat_close_input")) {
        dlclose(library);
        return std::nullopt;
    }
    // A damaged video is expected here, not worth a line on stderr.
    av.logSetLevel(AV_LOG_QUIET);
    // A few hundred bytes can claim tables of billions of entries, which
    // the library would allocate and clear before it reads them. The
    // tables of a real video of ten hours stay below this.
    av.maxAlloc(maxVideoAllocation);
    // Kept loaded while the program runs.
    return av;
}

struct LoadedLibrary {
    AvLibrary av;
    // The readers of the containers, looked up once (finding a reader by
    // name walks the list of them all); null where the library has none.
    const AVInputFormat* formats[containerCount];
};

std::optional<LoadedLibrary> loadWithFormats()
{
    std::optional<AvLibrary> av = loadLibrary();
    if (!av)
        return std::nullopt;
    LoadedLibrary loaded{*av, {}};
    for (std::size_t i = 0; i < containerCount; ++i)
        loaded.formats[i] = av->findInputFormat(containerNames[i]);
    return loaded;
}

// The library, loaded by the first caller; null when it cannot be loaded,
// and then no video gives a date.
const LoadedLibrary* videoLibrary()
{
    static const std::optional<LoadedLibrary> library = loadWithFormats();
    return library ? &*library : nullptr;
}

constexpr int ioBufferSize = 32 * 1024;

bool startsWith(const unsigned char* data, std::size_t size, std::size_t at, std::string_view text)
{
    return size >= at + text.size() && std::memcmp(data + at, text.data(), text.size()) == 0;
}

struct Reading {
    const ReadAt* readAt;
    std::uint64_t size;
    std::uint64_t position = 0;
    bool changed = false;
    bool pastEnd = false;  // asked for bytes after the last one
};

int readPacket(void* opaque, std::uint8_t* into, int wanted)
{
    auto& reading = *static_cast<Reading*>(opaque);
    if (wanted <= 0)
        return 0;
    if (reading.position >= reading.size) {
        reading.pastEnd = true;
        return AVERROR_EOF;
    }
    const std::size_t count =
        std::size_t(std::min<std::uint64_t>(std::uint64_t(wanted), reading.size - reading.position));
    if (!(*reading.readAt)(reading.position, into, count)) {
        reading.changed = true;
        return AVERROR(EIO);
    }
    reading.position += count;
    return int(count);
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence)
{
    auto& reading = *static_cast<Reading*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return std::int64_t(reading.size);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = std::int64_t(reading.position);
    else if (whence == SEEK_END)
        base = std::int64_t(reading.size);
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return AVERROR(EINVAL);
    reading.position = std::uint64_t(base + offset);
    return base + offset;
}

std::string tag(const AvLibrary& av, const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av.dictGet(metadata, key, nullptr, 0);
    return entry && entry->value ? std::string(entry->value) : std::string();
}

// The ASF header object, which starts every ASF (WMV, WMA) file, and its
// file properties object.
constexpr char asfHeader[] = {'\x30', '\x26', '\xb2', '\x75', '\x8e', '\x66', '\xcf', '\x11',
                              '\xa6', '\xd9', '\x00', '\xaa', '\x00', '\x62', '\xce', '\x6c'};
constexpr unsigned char asfFileProperties[] = {0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                               0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65};

std::uint64_t littleEndian(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// The creation date of an ASF file, which the library reads but does not
// give: the file properties object's, in 100 ns since 1601 (UTC), as
// "2024-05-03T10:00:00Z". Empty where the header has none; none when a read
// fails. Only the objects of the header are looked at, a bounded number.
std::optional<std::string> asfCreationDate(const ReadAt& readAt, std::uint64_t size)
{
    unsigned char bytes[56];
    if (size < 30 || !readAt(0, bytes, 30))
        return std::nullopt;
    const std::uint64_t headerEnd = std::min(size, littleEndian(bytes + 16, 8));
    std::uint64_t at = 30;
    for (int object = 0; object < 64 && headerEnd >= 24 && at <= headerEnd - 24; ++object) {
        if (!readAt(at, bytes, 24))
            return std::nullopt;
        const std::uint64_t objectSize = littleEndian(bytes + 16, 8);
        if (objectSize < 24)
            break;
        if (std::memcmp(bytes, asfFileProperties, sizeof asfFileProperties) == 0) {
            if (objectSize < 56 || at + 56 > headerEnd)
                break;
            if (!readAt(at, bytes, 56))
                return std::nullopt;
            const std::uint64_t ticks = littleEndian(bytes + 48, 8);
            if (ticks == 0)
                break;
            const std::time_t seconds = std::time_t(ticks / 10000000) - std::time_t(11644473600);
            std::tm utc{};
            char text[64];
            if (!gmtime_r(&seconds, &utc) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
                break;
            return std::string(text);
        }
        if (objectSize > headerEnd - at)
            break;
        at += objectSize;
    }
    return std::string();
}

// The first of an AVI's dates that reads as one: the camera's date (IDIT,
// which the library gives as the creation time), else the creation date of
// its information list (ICRD), else the one some cameras leave in its
// SMPTE time code (ISMP).
std::string aviDate(const AvLibrary& av, const AVDictionary* metadata)
{
    for (const char* key : {"creation_time", "date", "timecode"}) {
        std::string text = tag(av, metadata, key);
        if (readExifDateTime(std::string_view(text).substr(0, 19)))
            return text;
    }
    return {};
}

}  // namespace

void setVideoLibraryName(const char* name) { libraryName.store(name); }

const char* videoContainer(const unsigned char* head, std::size_t size)
{
    if (startsWith(head, size, 4, "ftyp")) {
        // Images in the same container: HEIF and AVIF (and their
        // sequences), Canon's CR3, JPEG XL.
        static constexpr std::string_view imageBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                           "mif1", "msf1", "avif", "avis", "crx ", "jxl "};
        for (const std::string_view brand : imageBrands)
            if (startsWith(head, size, 8, brand))
                return nullptr;
        return "mov";
    }
    // QuickTime files older than the file-type box start with another one.
    for (const std::string_view box : {"moov", "mdat", "wide", "free", "skip", "pnot", "junk", "uuid", "PICT", "pict"})
        if (startsWith(head, size, 4, box))
            return "mov";
    if (startsWith(head, size, 0, "RIFF")) {
        // A WebP picture is an image; a video CD's track is an MPEG program
        // stream; every other form (AVI and its OpenDML parts, AMV, a
        // damaged form) is the AVI reader's to take or refuse.
        if (startsWith(head, size, 8, "WEBP"))
            return nullptr;
        return startsWith(head, size, 8, "CDXA") ? "mpeg" : "avi";
    }
    if (startsWith(head, size, 0, "\x1a\x45\xdf\xa3"))
        return "matroska";
    if (startsWith(head, size, 0, std::string_view(asfHeader, sizeof asfHeader)))
        return "asf";
    // MPEG transport streams: packets of 188 bytes, or of 192 behind a time
    // stamp of four (M2TS, a camcorder's MTS), each starting with 0x47.
    if ((size > 188 && head[0] == 0x47 && head[188] == 0x47) || (size > 196 && head[4] == 0x47 && head[196] == 0x47))
        return "mpegts";
    if (startsWith(head, size, 0, std::string_view("\0\0\1\xba", 4)))
        return "mpeg";
    return nullptr;
}

std::optional<VideoDates> readVideoDates(const char* container, std::uint64_t size, const ReadAt& readAt)
{
    const LoadedLibrary* const library = container && size > 0 ? videoLibrary() : nullptr;
    if (!library)
        return VideoDates{};
    const AvLibrary& av = library->av;
    const std::string_view name = container;
    const AVInputFormat* format = nullptr;
    for (std::size_t i = 0; i < containerCount; ++i)
        if (name == containerNames[i])
            format = library->formats[i];
    if (!format)
        return VideoDates{};

    Reading reading{&readAt, size};
    auto* buffer = static_cast<unsigned char*>(av.malloc(ioBufferSize));
    if (!buffer)
        return VideoDates{};
    AVIOContext* io = av.ioAllocContext(buffer, ioBufferSize, 0, &reading, readPacket, nullptr, seekTo);
    if (!io) {
        av.free(buffer);
        return VideoDates{};
    }
    // An AVI is read forward only: where it can seek, the reader goes on to
    // load the index at the file's end, which holds no date, and running
    // into that end would look like a header cut short.
    if (name == "avi")
        io->seekable = 0;
    VideoDates dates;
    bool headerRead = false;
    AVFormatContext* context = av.allocContext();
    if (context) {
        context->pb = io;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Only the header's dates are wanted: QuickTime's chapters and the
        // edit lists that shape its index are left alone.
        AVDictionary* options = nullptr;
        if (name == "mov") {
            av.dictSet(&options, "ignore_chapters", "1", 0);
            av.dictSet(&options, "ignore_editlist", "1", 0);
        }
        // A transport or program stream records no date the library gives:
        // what it reads to find the streams is kept small.
        if (name == "mpegts" || name == "mpeg")
            av.dictSet(&options, "probesize", "65536", 0);
        // On failure the context is freed and set to null.
        const int opened = av.openInput(&context, nullptr, format, &options);
        av.dictFree(&options);
        if (opened == 0) {
            headerRead = !reading.pastEnd;
            // A header that runs past the end of the file is cut short:
            // the reader fills what is missing with zeros, so its dates
            // could be made up. (The end flag of the reader is no help:
            // a seek clears it.)
            if (!reading.pastEnd) {
                dates.withOffset = tag(av, context->metadata, "com.apple.quicktime.creationdate");
                dates.utc =
                    name == "avi" ? aviDate(av, context->metadata) : tag(av, context->metadata, "creation_time");
            }
            av.closeInput(&context);
        }
    }
    av.freep(&io->buffer);
    av.ioContextFree(&io);
    if (reading.changed)
        return std::nullopt;
    if (name == "asf" && headerRead && dates.utc.empty()) {
        const std::optional<std::string> created = asfCreationDate(readAt, size);
        if (!created)
            return std::nullopt;
        dates.utc = *created;
    }
    return dates;
}

}  // namespace kirabo
