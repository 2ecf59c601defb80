// Reading a video's creation date with libavformat through a read callback.

#include "VideoDate.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace kirabo {

namespace {

constexpr int ioBufferSize = 32 * 1024;
constexpr std::size_t maxVideoAllocation = std::size_t(64) * 1024 * 1024;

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
    const std::size_t count = std::size_t(std::min<std::uint64_t>(std::uint64_t(wanted), reading.size - reading.position));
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

std::string tag(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? std::string(entry->value) : std::string();
}

} // namespace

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
    for (const std::string_view box : {"moov", "mdat", "wide", "free", "skip", "pnot"})
        if (startsWith(head, size, 4, box))
            return "mov";
    if (startsWith(head, size, 0, "RIFF") && startsWith(head, size, 8, "AVI "))
        return "avi";
    if (startsWith(head, size, 0, "\x1a\x45\xdf\xa3"))
        return "matroska";
    return nullptr;
}

std::optional<VideoDates> readVideoDates(const char* container, std::uint64_t size, const ReadAt& readAt)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A damaged video is expected here, not worth a line on stderr.
        av_log_set_level(AV_LOG_QUIET);
        // A few hundred bytes can claim tables of billions of entries, which
        // the library would allocate and clear before it reads them. The
        // tables of a real video of ten hours stay below this.
        av_max_alloc(maxVideoAllocation);
    });
    // Looked up once: finding a reader by name walks the list of them all.
    static const AVInputFormat* const mov = av_find_input_format("mov");
    static const AVInputFormat* const avi = av_find_input_format("avi");
    static const AVInputFormat* const matroska = av_find_input_format("matroska");
    const std::string_view name = container ? container : "";
    const AVInputFormat* format = name == "mov" ? mov : name == "avi" ? avi : name == "matroska" ? matroska : nullptr;
    if (!format || size == 0)
        return VideoDates{};

    Reading reading{&readAt, size};
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!buffer)
        return VideoDates{};
    AVIOContext* io = avio_alloc_context(buffer, ioBufferSize, 0, &reading, readPacket, nullptr, seekTo);
    if (!io) {
        av_free(buffer);
        return VideoDates{};
    }
    VideoDates dates;
    AVFormatContext* context = avformat_alloc_context();
    if (context) {
        context->pb = io;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Only the header's dates are wanted: QuickTime's chapters and the
        // edit lists that shape its index are left alone.
        AVDictionary* options = nullptr;
        if (format == mov) {
            av_dict_set(&options, "ignore_chapters", "1", 0);
            av_dict_set(&options, "ignore_editlist", "1", 0);
        }
        // On failure the context is freed and set to null.
        const int opened = avformat_open_input(&context, nullptr, format, &options);
        av_dict_free(&options);
        if (opened == 0) {
            // A header that runs past the end of the file is cut short:
            // the reader fills what is missing with zeros, so its dates
            // could be made up. (The end flag of the reader is no help:
            // a seek clears it.)
            if (!reading.pastEnd) {
                dates.withOffset = tag(context->metadata, "com.apple.quicktime.creationdate");
                dates.utc = tag(context->metadata, "creation_time");
            }
            avformat_close_input(&context);
        }
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    if (reading.changed)
        return std::nullopt;
    return dates;
}

} // namespace kirabo
