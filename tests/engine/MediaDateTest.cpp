// The dates of what phones and cameras write beside JPEGs: HEIC photos, a
// TIFF-based RAW file, MP4, QuickTime, Matroska, AVI, WMV and MTS videos, made by Debian's
// tools once per run of this program (MediaFixture.h).

#include <gtest/gtest.h>

#include <unistd.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "DateTaken.h"
#include "Engine.h"
#include "MediaFixture.h"
#include "MemoryForm.h"
#include "PhotoFixture.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"
#include "VideoDate.h"

using namespace kirabo;
using namespace kirabo::test;
using Names = std::vector<std::string>;

namespace {

constexpr std::time_t june2010 = 1275393600;  // 2010-06-01 12:00:00 UTC

class MediaDateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        if (!media.missing().empty())
            GTEST_SKIP() << media.missing();
    }

    void copyMedia(const std::string& from, const std::string& to) const
    {
        std::filesystem::copy_file(media / from, files_.folder + to);
    }

    const MediaFiles& media = MediaFiles::get();
    RenameFolder files_;
};

DateTaken readBytes(const std::string& bytes)
{
    return recordedDate(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST_F(MediaDateTest, EachFileGivesTheDateItRecords)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"photo.heic", "taken 2024/05/03 10:00:00 +09:00"},
        {"raw.tif", "taken 2024/05/03 00:45:00"},
        {"clip.mp4", "created 2024/05/03 01:30:00"},
        // The local date with its offset wins over the header's UTC time.
        {"clip.mov", "created 2024/05/03 10:45:00 +09:00"},
        // Its header lies past the first 64 KiB.
        {"long.mov", "created 2024/05/03 11:00:00 +09:00"},
        {"clip.mkv", "created 2024/05/03 02:00:00"},
        {"nodate.mp4", "modified 2010/06/01 12:00:00"},
        // The camera's date chunk wins over the information list's.
        {"clip.avi", "created 2024/05/03 03:15:00"},
        {"icrd.avi", "created 2024/05/03 03:20:00"},
        {"clip.wmv", "created 2024/05/03 03:30:00"},
        {"clip.mts", "modified 2010/06/01 12:00:00"},
    };
    ASSERT_GT(std::filesystem::file_size(media / "long.mov"), 64u * 1024);
    const FolderHandle folder(files_.folder);
    for (const auto& [name, shown] : cases) {
        copyMedia(name, name);
        setModified(files_.folder + name, june2010);
        EXPECT_EQ(dateShown(dateTaken(folder.fd(), name)), shown) << name;
    }
}

// Names in an order different from the dates: the before-list, the numbers
// on disk and the tooltips follow the dates, and the undo is exact.
TEST_F(MediaDateTest, PhotosAndVideosAreNumberedInTheOrderTheyWereTaken)
{
    copyMedia("clip.mkv", "A.mkv");  // 02:00 UTC
    writePhoto(files_.folder + "B.jpg", {"2024:05:03 02:30:00", "", "", ""});
    copyMedia("clip.mov", "C.mov");  // 01:45 UTC
    copyMedia("clip.mp4", "D.mp4");  // 01:30 UTC
    writePhoto(files_.folder + "E.jpg", {"2024:05:03 01:15:00", "", "", ""});
    copyMedia("photo.heic", "F.heic");  // 01:00 UTC
    copyMedia("raw.tif", "G.CR2");      // 00:45 UTC
    writeFile(files_.folder + "H.txt", "no date");
    setModified(files_.folder + "H.txt", 1714696200);  // 00:30 UTC
    copyMedia("clip.avi", "I.avi");                    // 03:15, its camera's date
    copyMedia("clip.wmv", "J.wmv");                    // 03:30 UTC
    // A camcorder's stream records no date the library gives.
    copyMedia("clip.mts", "K.mts");
    setModified(files_.folder + "K.mts", 1714707900);  // 03:45 UTC
    const FolderSnapshot original = files_.snapshot();

    MemoryForm form;
    Engine engine(form, files_.journal);
    form.order = ListingOrder::ByDateTaken;
    ASSERT_TRUE(engine.ReadRegDir());
    const Names expected{"H.txt", "G.CR2", "F.heic", "E.jpg", "D.mp4", "C.mov",
                         "A.mkv", "B.jpg", "I.avi",  "J.wmv", "K.mts"};
    EXPECT_EQ(form.before, expected);
    Names tooltips;
    for (const DateTaken& date : form.dates)
        tooltips.push_back(dateShown(date));
    EXPECT_EQ(tooltips,
              (Names{"modified 2024/05/03 00:30:00", "taken 2024/05/03 00:45:00", "taken 2024/05/03 10:00:00 +09:00",
                     "taken 2024/05/03 01:15:00", "created 2024/05/03 01:30:00", "created 2024/05/03 10:45:00 +09:00",
                     "created 2024/05/03 02:00:00", "taken 2024/05/03 02:30:00", "created 2024/05/03 03:15:00",
                     "created 2024/05/03 03:30:00", "modified 2024/05/03 03:45:00"}));

    engine.Button1Click();
    ASSERT_EQ(form.after, (Names{"NEW00.txt", "NEW01.CR2", "NEW02.heic", "NEW03.jpg", "NEW04.mp4", "NEW05.mov",
                                 "NEW06.mkv", "NEW07.jpg", "NEW08.avi", "NEW09.wmv", "NEW10.mts"}));
    const FolderSnapshot renamed = files_.snapshot();
    const Names numbered{"NEW00.txt", "NEW01.CR2", "NEW02.heic", "NEW03.jpg", "NEW04.mp4", "NEW05.mov",
                         "NEW06.mkv", "NEW07.jpg", "NEW08.avi",  "NEW09.wmv", "NEW10.mts"};
    ASSERT_EQ(renamed.size(), numbered.size());
    for (std::size_t i = 0; i < numbered.size(); ++i)
        EXPECT_EQ(renamed.at(numbered[i]), original.at(expected[i])) << numbered[i];

    engine.Undo1Click();
    EXPECT_EQ(files_.snapshot(), original) << differences(files_.snapshot(), original);
}

// Every cut of each file, and flipped bytes through its header: a date the
// file records or none, never a crash (run under the sanitizer build too).
TEST_F(MediaDateTest, CutAndDamagedFilesGiveTheirDateOrNone)
{
    struct Case {
        const char* name;
        std::vector<std::time_t> dates;  // every date the whole file records
    };
    const std::vector<Case> cases = {
        {"photo.heic", {1714698000}},
        {"clip.mp4", {1714699800}},
        // Cut before its QuickTime date, the header's own time is what is left.
        {"clip.mov", {1714700700, 1714695000}},
        {"clip.mkv", {1714701600}},
        // Its camera's date chunk, else its information list's.
        {"clip.avi", {1714706100, 1714726800}},
        {"clip.wmv", {1714707000}},
    };
    for (const Case& file : cases) {
        const std::string bytes = readFile(media / file.name);
        ASSERT_EQ(readBytes(bytes).seconds, file.dates.front()) << file.name;
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            const DateTaken got = readBytes(bytes.substr(0, length));
            EXPECT_TRUE(got.source == DateTaken::Unknown
                        || std::find(file.dates.begin(), file.dates.end(), got.seconds) != file.dates.end())
                << file.name << " cut at " << length << ": " << dateShown(got);
        }
        for (std::size_t at = 0; at < bytes.size(); ++at)
            for (const unsigned char flip : {0x00, 0xff, 0x80}) {
                std::string damaged = bytes;
                damaged[at] = char(flip == 0x80 ? damaged[at] ^ flip : flip);
                const DateTaken got = readBytes(damaged);
                EXPECT_LT(got.nanoseconds, 1000000000u) << file.name << " byte " << at;
                EXPECT_NE(got.source, DateTaken::Modified) << file.name << " byte " << at;
            }
    }
}

std::string shrinking;
unsigned shrinkAt = 0;

void shrinkFile(int, unsigned readNumber)
{
    if (readNumber != shrinkAt)
        return;
    if (truncate(shrinking.c_str(), 1000) != 0)
        std::abort();
    setModified(shrinking, june2010);
}

// A video shortened while its header is read, at its first bytes or past
// them: the modification time, never a crash.
TEST_F(MediaDateTest, VideoShortenedWhileItIsReadGivesTheModificationTime)
{
    const FolderHandle folder(files_.folder);
    setFileReadSeam(shrinkFile);
    for (const unsigned at : {0u, 1u}) {
        const std::string name = "long" + std::to_string(at) + ".mov";
        copyMedia("long.mov", name);
        shrinking = files_.folder + name;
        shrinkAt = at;
        EXPECT_EQ(dateShown(dateTaken(folder.fd(), name)), "modified 2010/06/01 12:00:00") << "read " << at;
    }
    setFileReadSeam(nullptr);
}

bool videoLibraryLoaded()
{
    const auto isIt = [](dl_phdr_info* info, std::size_t, void*) {
        return info->dlpi_name && std::strstr(info->dlpi_name, "/libavformat.so") ? 1 : 0;
    };
    return dl_iterate_phdr(isIt, nullptr) != 0;
}

// The video library is loaded the first time a video is read, never for
// photos alone (a HEIC photo's container looks like a video's); where it
// cannot be loaded a video gives its modification time. Each case runs in a
// program of its own, where nothing has loaded the library yet.
TEST_F(MediaDateTest, VideoLibraryIsLoadedByTheFirstVideoAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* library;  // null: the one the program was built with
        const char* shown;
    };
    const Case cases[] = {
        {nullptr, "photo: taken 2024/05/03 10:00:00 \\+09:00, not loaded\n"
                  "video: created 2024/05/03 01:30:00, loaded\n"},
        {"libkirabo-missing.so.1", "photo: taken 2024/05/03 10:00:00 \\+09:00, not loaded\n"
                                   "video: modified 2010/06/01 12:00:00, not loaded\n"},
    };
    copyMedia("photo.heic", "photo.heic");
    copyMedia("clip.mp4", "clip.mp4");
    setModified(files_.folder + "clip.mp4", june2010);
    for (const Case& c : cases) {
        const auto readBoth = [&] {
            if (c.library)
                setVideoLibraryName(c.library);
            const FolderHandle folder(files_.folder);
            for (const char* name : {"photo", "video"}) {
                const DateTaken date = dateTaken(folder.fd(), name == std::string("photo") ? "photo.heic" : "clip.mp4");
                std::fprintf(stderr, "%s: %s, %s\n", name, dateShown(date).c_str(),
                             videoLibraryLoaded() ? "loaded" : "not loaded");
            }
            std::exit(0);
        };
        EXPECT_EXIT(readBoth(), testing::ExitedWithCode(0), c.shown) << (c.library ? c.library : "built with");
    }
}

}  // namespace
