// Damaged and hostile image headers through the date reader: each one gives
// a date or none, never a crash or a hang (run under the sanitizer build).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DateTaken.h"
#include "PhotoFixture.h"
#include "RenameNoReplace.h"
#include "TempFolder.h"

using namespace kirabo;
using namespace kirabo::test;

namespace {

class DamagedPhotoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    TempFolder temp_;
};

std::string le16(unsigned v) { return {char(v & 0xff), char(v >> 8 & 0xff)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)}; }
std::string entry(unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value)
{
    return le16(tag) + le16(type) + le32(count) + le32(value);
}
const std::string tiffHeader = std::string("II*\0", 4) + le32(8);
const std::string date = std::string("2024:05:03 10:00:00\0", 20);

DateTaken readBytes(const std::string& bytes)
{
    return recordedDate(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// What any answer must look like, whatever the bytes were.
void expectWellFormed(const DateTaken& got, const std::string& what)
{
    EXPECT_LE(got.source, DateTaken::Unknown) << what;
    EXPECT_LT(got.nanoseconds, 1000000000u) << what;
    EXPECT_LE(got.subSecondDigits, 9) << what;
    EXPECT_FALSE(dateShown(got).empty()) << what;
}

TEST_F(DamagedPhotoTest, EveryCutAndFlippedByteOfAPhotoIsReadOrPassedOver)
{
    const std::string scratch = temp_ / "photo.jpg";
    writePhoto(scratch, {"2024:05:03 10:00:00", "25", "+09:00", "2024:05:04 11:00:00"});
    const std::string photo = readFile(scratch);
    const DateTaken whole = readBytes(photo);
    ASSERT_EQ(dateShown(whole), "taken 2024/05/03 10:00:00.25 +09:00");

    for (std::size_t length = 0; length < photo.size(); ++length) {
        const DateTaken got = readBytes(photo.substr(0, length));
        expectWellFormed(got, "cut at " + std::to_string(length));
        EXPECT_TRUE(got.source == DateTaken::Unknown || got.seconds == whole.seconds) << "cut at " << length;
    }
    // The metadata sits before the tables of the image; flip each of its bytes.
    const std::size_t metadataEnd = photo.find("\xff\xdb");
    ASSERT_GT(metadataEnd, 100u);
    ASSERT_NE(metadataEnd, std::string::npos);
    for (std::size_t at = 0; at < metadataEnd; ++at)
        for (const unsigned char flip : {0x00, 0xff, 0x80, 0x01}) {
            std::string bytes = photo;
            bytes[at] = char(flip == 0x80 || flip == 0x01 ? bytes[at] ^ flip : flip);
            expectWellFormed(readBytes(bytes), "byte " + std::to_string(at) + " set from " + std::to_string(flip));
        }
}

TEST_F(DamagedPhotoTest, HostileHeadersGiveTheModificationTime)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* shown;  // nullptr: any answer will do, as long as there is one
    };
    const std::string exifIfdToItself = tiffHeader + le16(1) + entry(0x8769, 4, 1, 8) + le32(0);
    const std::vector<Case> cases = {
        // The one well-formed file: proves the others are read, not skipped.
        {"TIFF with its date", tiffHeader + le16(1) + entry(0x0132, 2, 20, 26) + le32(0) + date,
         "image 2024/05/03 10:00:00"},
        {"IFD that is its own next IFD", tiffHeader + le16(1) + entry(0x0132, 2, 20, 26) + le32(8) + date, nullptr},
        {"Exif IFD pointing back to IFD0", exifIfdToItself, "modified 2010/06/01 12:00:00"},
        {"IFD claiming 65535 entries", tiffHeader + le16(0xffff) + entry(0x0132, 2, 20, 26),
         "modified 2010/06/01 12:00:00"},
        {"date of 4 GiB far past the end", tiffHeader + le16(1) + entry(0x0132, 2, 0xffffffff, 100) + le32(0),
         "modified 2010/06/01 12:00:00"},
        {"IFD0 past the end", std::string("II*\0", 4) + le32(0xfffffff0), "modified 2010/06/01 12:00:00"},
        {"date taken as numbers",
         tiffHeader + le16(1) + entry(0x8769, 4, 1, 26) + le32(0) + le16(1) + entry(0x9003, 3, 10, 60) + le32(0)
             + std::string(20, '\x31'),
         "modified 2010/06/01 12:00:00"},
        {"JPEG Exif block longer than the file", std::string("\xff\xd8\xff\xe1\xff\xff" "Exif\0\0", 12) + tiffHeader,
         "modified 2010/06/01 12:00:00"},
        {"JPEG block of length 1", std::string("\xff\xd8\xff\xe1\x00\x01", 6) + std::string(64, '\0'),
         "modified 2010/06/01 12:00:00"},
        {"JPEG of fill bytes", std::string("\xff\xd8", 2) + std::string(4096, '\xff'), "modified 2010/06/01 12:00:00"},
        {"PNG chunk of 4 GiB", std::string("\x89PNG\r\n\x1a\n", 8) + be32(0xffffffff) + "IHDR" + std::string(16, 0),
         "modified 2010/06/01 12:00:00"},
        {"PNG Exif chunk of junk", std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + std::string(17, 1)
                                       + be32(12) + "eXIf" + std::string("II*\0", 4) + le32(0x7fffffff)
                                       + std::string(8, 0),
         "modified 2010/06/01 12:00:00"},
        {"PNG text of broken zlib", std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + std::string(17, 1)
                                        + be32(40) + "zTXt" + std::string("Raw profile type exif\0\0", 23)
                                        + std::string(17, '\x78') + std::string(4, 0),
         "modified 2010/06/01 12:00:00"},
        {"WebP of 4 GiB", std::string("RIFF", 4) + le32(0xffffffff) + "WEBPVP8X" + le32(0xfffffff0),
         "modified 2010/06/01 12:00:00"},
        {"text", "2024:05:03 10:00:00", "modified 2010/06/01 12:00:00"},
    };
    const FolderHandle folder(temp_.path());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "case" + std::to_string(i);
        writeFile(temp_ / name, cases[i].bytes);
        setModified(temp_ / name, 1275393600);  // 2010-06-01 12:00:00 UTC
        const DateTaken got = dateTaken(folder.fd(), name);
        expectWellFormed(got, cases[i].what);
        if (cases[i].shown) {
            EXPECT_EQ(dateShown(got), cases[i].shown) << cases[i].what;
        }
    }
}

// What the seam does to the file being read: at read number `at`, cut it
// to `length` bytes and give it a known modification time.
struct Shrink {
    std::string path;
    unsigned at = 0;
    off_t length = 0;
};
Shrink shrink;

void shrinkFile(int, unsigned readNumber)
{
    if (readNumber != shrink.at)
        return;
    if (truncate(shrink.path.c_str(), shrink.length) != 0)
        std::abort();
    setModified(shrink.path, 1275393600);
}

// A file another program shortens while the reader has it open gives its
// modification time, never a crash: the reader does not map files, so
// bytes that vanish are a short read rather than a fault.
TEST_F(DamagedPhotoTest, FileShortenedWhileItIsReadGivesTheModificationTime)
{
    const std::string scratch = temp_ / "photo.jpg";
    writePhoto(scratch, {"2024:05:03 10:00:00", "", "", ""});
    const std::string photo = readFile(scratch);
    // A TIFF whose date lies past the first 64 KiB: found only by the
    // second read, of the whole file.
    const std::size_t dateAt = 100 * 1024;
    std::string farDate = tiffHeader + le16(1) + entry(0x0132, 2, 20, dateAt) + le32(0);
    farDate.resize(dateAt, '\0');
    farDate += date;
    const std::string largePhoto = photo + std::string(300 * 1024, '\0');

    struct Case {
        const char* what;
        std::string bytes;
        unsigned at;     // the read that finds the file shortened
        off_t length;    // to what length
    };
    const std::vector<Case> cases = {
        {"small photo, emptied", photo, 0, 0},
        {"small photo, cut in its metadata", photo, 0, 60},
        {"large photo, cut to a few bytes", largePhoto, 0, 100},
        {"large photo, cut after its metadata", largePhoto, 0, off_t(photo.size())},
        {"TIFF with its date far in, cut before the whole is read", farDate, 1, 70 * 1024},
        {"TIFF with its date far in, emptied before the whole is read", farDate, 1, 0},
    };
    const FolderHandle folder(temp_.path());
    // Untouched, each is read for its date (the far date by the second read).
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "whole" + std::to_string(i);
        writeFile(temp_ / name, cases[i].bytes);
        EXPECT_NE(dateTaken(folder.fd(), name).source, DateTaken::Modified) << cases[i].what;
    }
    setFileReadSeam(shrinkFile);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "case" + std::to_string(i);
        writeFile(temp_ / name, cases[i].bytes);
        shrink = {temp_ / name, cases[i].at, cases[i].length};
        EXPECT_EQ(dateShown(dateTaken(folder.fd(), name)), "modified 2010/06/01 12:00:00") << cases[i].what;
    }
    setFileReadSeam(nullptr);
}

} // namespace
