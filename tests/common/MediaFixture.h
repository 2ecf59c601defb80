#pragma once
// Photos and videos as phones and cameras write them, made once per test
// program with Debian's tools:
// - photo.heic: heif-enc (libheif-examples) from a 64x64 JPEG whose Exif it
//   carries over, as a phone writes it; exiftool then sets the date taken,
//   2024:05:03 10:00:00 +09:00;
// - clip.mp4: ffmpeg, movie header created 2024-05-03T01:30:00Z;
// - clip.mov: ffmpeg, QuickTime creation date 2024-05-03T10:45:00+0900
//   beside an earlier header time, 2024-05-03T00:10:00Z;
// - long.mov: ffmpeg, over 64 KiB with its header after the pictures, QuickTime
//   creation date 2024-05-03T11:00:00+0900;
// - clip.mkv: ffmpeg, Matroska dated 2024-05-03T02:00:00Z;
// - nodate.mp4: ffmpeg, no date at all;
// - clip.avi: ffmpeg, its information list's creation date (ICRD) 2024-05-03
//   09:00:00, and a camera's date chunk (IDIT) "FRI MAY 03 03:15:00 2024"
//   written over the padding chunk ffmpeg leaves before the pictures
//   (ffmpeg writes no IDIT of its own);
// - icrd.avi: ffmpeg, the ICRD 2024-05-03 03:20:00 alone;
// - clip.wmv: ffmpeg, ASF file properties created 2024-05-03T03:30:00Z;
// - clip.mts: ffmpeg, an M2TS stream as camcorders write, which records no
//   date that libavformat gives;
// - raw.tif: a TIFF written by ffmpeg, Exif date taken 2024:05:03 00:45:00 added
//   by exiftool: the stand-in for a TIFF-based RAW file (CR2, NEF, DNG).

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "TempFolder.h"

namespace kirabo::test {

class MediaFiles {
public:
    // The files' folder, or empty when a tool is missing (then `missing()` says which).
    const std::string& folder() const { return folder_; }
    const std::string& missing() const { return missing_; }
    std::string operator/(const std::string& name) const { return folder_ + "/" + name; }

    static const MediaFiles& get()
    {
        static const MediaFiles files;
        return files;
    }

private:
    MediaFiles()
    {
        for (const char* tool : {"ffmpeg", "heif-enc", "exiftool"})
            if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
                missing_ = std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
                return;
            }
        const std::string d = temp_.path() + "/";
        const std::string ffmpeg = "ffmpeg -loglevel error -y -f lavfi ";
        const std::string still = "-i color=c=gray:s=16x16 -frames:v 1 -c:v mpeg4 ";
        const std::string exiftool = "exiftool -q -q -overwrite_original ";
        const std::string steps[] = {
            ffmpeg + "-i color=c=gray:s=64x64 -frames:v 1 " + d + "source.jpg",
            exiftool + "-DateTimeOriginal='2000:01:01 00:00:00' " + d + "source.jpg",
            "heif-enc -q 10 -o " + d + "photo.heic " + d + "source.jpg >/dev/null",
            exiftool + "-DateTimeOriginal='2024:05:03 10:00:00' -OffsetTimeOriginal='+09:00' " + d + "photo.heic",
            ffmpeg + still + "-metadata creation_time=2024-05-03T01:30:00Z " + d + "clip.mp4",
            ffmpeg + still + "-metadata creation_time=2024-05-03T00:10:00Z "
                "-metadata com.apple.quicktime.creationdate=2024-05-03T10:45:00+0900 -movflags use_metadata_tags "
                + d + "clip.mov",
            ffmpeg + "-i testsrc=s=320x240:d=2 -c:v mpeg4 -q:v 1 "
                "-metadata com.apple.quicktime.creationdate=2024-05-03T11:00:00+0900 -movflags use_metadata_tags "
                + d + "long.mov",
            ffmpeg + still + "-metadata creation_time=2024-05-03T02:00:00Z " + d + "clip.mkv",
            ffmpeg + still + d + "nodate.mp4",
            ffmpeg + still + "-metadata ICRD='2024-05-03 09:00:00' " + d + "clip.avi",
            ffmpeg + still + "-metadata ICRD='2024-05-03 03:20:00' " + d + "icrd.avi",
            ffmpeg + "-i color=c=gray:s=16x16 -frames:v 1 -c:v wmv2 -metadata creation_time=2024-05-03T03:30:00Z "
                + d + "clip.wmv",
            ffmpeg + "-i color=c=gray:s=16x16 -frames:v 1 -c:v mpeg2video -mpegts_m2ts_mode 1 -f mpegts " + d
                + "clip.mts",
            ffmpeg + "-i color=c=gray:s=16x16 -frames:v 1 " + d + "raw.tif",
            exiftool + "-DateTimeOriginal='2024:05:03 00:45:00' " + d + "raw.tif",
        };
        for (const std::string& step : steps)
            if (std::system(step.c_str()) != 0) {
                missing_ = "could not make the media files: " + step;
                return;
            }
        if (!writeCameraDate(d + "clip.avi", "FRI MAY 03 03:15:00 2024\n")) {
            missing_ = "could not write the camera's date into clip.avi";
            return;
        }
        folder_ = temp_.path();
    }

    // Turns the last padding chunk before an AVI's pictures into a date
    // chunk holding `date`, as a camera writes it.
    static bool writeCameraDate(const std::string& path, const std::string& date)
    {
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::size_t junk = bytes.rfind("JUNK", bytes.find("movi"));
        if (junk == std::string::npos || bytes.compare(0, 4, "RIFF") != 0)
            return false;
        const std::size_t size = std::size_t(std::uint8_t(bytes[junk + 4])) | std::size_t(std::uint8_t(bytes[junk + 5])) << 8;
        if (size < date.size() + 1 || junk + 8 + size > bytes.size())
            return false;
        bytes.replace(junk, 4, "IDIT");
        bytes.replace(junk + 8, date.size() + 1, date + '\0');
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        return bool(out);
    }

    TempFolder temp_;
    std::string folder_;
    std::string missing_;
};

} // namespace kirabo::test
