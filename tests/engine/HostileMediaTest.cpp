// Damaged and strange media among photos, through the real listing with the
// date order on: RIFF files of every form, QuickTime files that start with an
// unusual box, WMVs with flipped bits that crashed or hung a video reader
// (kept in media/), a video whose tables claim billions of entries. Each is
// placed by its modification time and marked so; every photo is placed by
// its date; the listing ends within a bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "DateReaderProcess.h"
#include "DateTaken.h"
#include "Engine.h"
#include "MemoryForm.h"
#include "PhotoFixture.h"
#include "RenameFixture.h"
#include "RenameNoReplace.h"

using namespace kirabo;
using namespace kirabo::test;
using Names = std::vector<std::string>;

namespace {

constexpr std::time_t june2010 = 1275393600;  // 2010-06-01 12:00:00 UTC

std::string le32(std::uint32_t value) { return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)}; }

std::string chunk(const std::string& id, const std::string& data)
{
    return id + le32(std::uint32_t(data.size())) + data;
}

std::string riff(const std::string& form, const std::string& chunks)
{
    return "RIFF" + le32(std::uint32_t(4 + chunks.size())) + form + chunks;
}

std::string box(const std::string& type, const std::string& data)
{
    const auto size = std::uint32_t(8 + data.size());
    return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + type + data;
}

// An AVI-like header of the form `form`: a list of headers whose main header
// claims far more than the file holds, as the short files that made a video
// reader loop did.
std::string riffHeader(const std::string& form)
{
    std::string mainHeader(56, '\0');
    mainHeader.replace(24, 4, le32(0xffffffff));  // streams
    const std::string list =
        "LIST" + le32(0x7ffffff0) + "hdrl" + chunk("amvh", mainHeader) + chunk("strh", std::string(200, '\xff'));
    std::string file = riff(form, list);
    file.resize(296, '\0');
    return file;
}

// The processes this one started that are still there, by their pids.
std::string helpersLeft()
{
    std::string children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        children += readFile(task.path().string() + "/children");
    return children;
}

class HostileMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    RenameFolder files_;

    // Lists the folder by date taken; a listing that does not end within a
    // minute (a hang) ends the whole test program, as nothing else could.
    static bool listByDateTaken(MemoryForm& form, Engine& engine)
    {
        form.order = ListingOrder::ByDateTaken;
        auto listing = std::async(std::launch::async, [&] { return engine.ReadRegDir(); });
        if (listing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the date order of the folder did not end within a minute";
            std::_Exit(1);
        }
        return listing.get();
    }
};

TEST_F(HostileMediaTest, DamagedMediaCostOnlyTheirOwnDates)
{
    const std::string media = KIRABO_TEST_MEDIA;
    struct Case {
        const char* name;
        std::string bytes;
        const char* shown = "modified 2010/06/01 12:00:00";
    };
    const std::vector<Case> cases = {
        {"amv.avi", riffHeader("AMV ")},
        {"avix.avi", riffHeader("AVIX")},
        {"cdxa.dat", riff("CDXA", chunk("fmt ", std::string(16, '\0')) + chunk("data", std::string("\0\0\1\xba", 4)))},
        {"form.avi", riffHeader("AV\0I")},
        {"short.avi", "RIFF"},
        {"junk.mov", box("junk", std::string(64, '\xff')) + box("moov", box("mvhd", std::string(200, '\0')))},
        {"uuid.mov", box("uuid", std::string(300, '\x7f'))},
        {"pict.mov", box("PICT", std::string(40, '\0')) + box("mdat", "")},
        {"flipped-segv.wmv", readFile(media + "/flipped-segv.wmv")},
        // Its flipped bits left the header's date whole.
        {"flipped-abort.wmv", readFile(media + "/flipped-abort.wmv"), "created 2024/05/03 03:00:00"},
        {"flipped-loop.wmv", readFile(media + "/flipped-loop.wmv")},
        {"huge-tables.mov", readFile(media + "/../../fuzz/seeds/photos/huge-tables.mov")},
    };
    for (const Case& file : cases) {
        ASSERT_FALSE(file.bytes.empty()) << file.name;
        writeFile(files_.folder + file.name, file.bytes);
        setModified(files_.folder + file.name, june2010);
    }
    writePhoto(files_.folder + "a.jpg", {"2024:05:03 03:30:00", "", "", ""});
    writePhoto(files_.folder + "b.jpg", {"2024:05:03 01:00:00", "", "", ""});
    writePhoto(files_.folder + "c.jpg", {"2024:05:03 02:00:00", "", "", ""});
    const Names expected{"amv.avi",  "avix.avi",        "cdxa.dat", "flipped-loop.wmv",  "flipped-segv.wmv",
                         "form.avi", "huge-tables.mov", "junk.mov", "pict.mov",          "short.avi",
                         "uuid.mov", "b.jpg",           "c.jpg",    "flipped-abort.wmv", "a.jpg"};

    MemoryForm form;
    Engine engine(form, files_.journal);
    const bool listed = listByDateTaken(form, engine);
    ASSERT_TRUE(listed);

    EXPECT_EQ(form.before, expected);
    ASSERT_EQ(form.dates.size(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row) {
        const auto file =
            std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.name == expected[row]; });
        if (file != cases.end())
            EXPECT_EQ(dateShown(form.dates[row]), file->shown) << expected[row];
        else
            EXPECT_EQ(form.dates[row].source, DateTaken::Taken) << expected[row];
    }
}

// What the helper does when a parser misbehaves, shown with a stand-in that
// misbehaves on the files named for it, in a folder large enough to be read
// by two helpers: each such file is placed by its modification time, every
// other by its date, the listing ends within a bound and leaves no helper
// behind.
TEST_F(HostileMediaTest, HelperThatCrashesHangsOrOverrunsCostsOnlyThatRow)
{
    Names misbehaving{"crash.jpg", "loop.jpg", "sleep.jpg"};
    // Tries to write in the folder, and cannot; read, it is placed by its date.
    writePhoto(files_.folder + "write.jpg", {"2024:05:03 00:59:00", "", "", ""});
    writePhoto(files_.folder + "a.jpg", {"2024:05:03 03:00:00", "", "", ""});
    writePhoto(files_.folder + "b.jpg", {"2024:05:03 03:01:00", "", "", ""});
    const FolderSnapshot untouched = files_.snapshot();
#if !defined(__SANITIZE_ADDRESS__)
    // Under the sanitizer the helper's memory is not limited.
    misbehaving.push_back("hog.jpg");
#endif
    std::sort(misbehaving.begin(), misbehaving.end(), naturalLess);
    for (const std::string& name : misbehaving) {
        writePhoto(files_.folder + name, {"2024:05:03 00:00:00", "", "", ""});
        setModified(files_.folder + name, june2010);
    }
    Names expected = misbehaving;
    expected.push_back("write.jpg");
    for (int i = 0; i < 70; ++i) {
        // Named in the reverse of the order they were taken.
        const std::string name = "p" + std::to_string(100 - i) + ".jpg";
        char taken[32];
        std::snprintf(taken, sizeof taken, "2024:05:03 %02d:%02d:00", 1 + i / 60, i % 60);
        writePhoto(files_.folder + name, {taken, "", "", ""});
        expected.push_back(name);
    }
    expected.insert(expected.end(), {"a.jpg", "b.jpg"});

    setDateReaderProgram(KIRABO_MISBEHAVING_READER);
    setDateReaderLimits({std::uint64_t(512) << 20, 1, 3});
    MemoryForm form;
    Engine engine(form, files_.journal);
    const bool listed = listByDateTaken(form, engine);
    setDateReaderProgram(KIRABO_DATE_READER);
    setDateReaderLimits({});
    ASSERT_TRUE(listed);

    EXPECT_EQ(form.before, expected);
    ASSERT_EQ(form.dates.size(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(form.dates[row].source, row < misbehaving.size() ? DateTaken::Modified : DateTaken::Taken)
            << expected[row] << ": " << dateShown(form.dates[row]);
    EXPECT_EQ(helpersLeft(), "");
    const FolderSnapshot now = files_.snapshot();
    for (const auto& [name, contents] : untouched) {
        ASSERT_TRUE(now.contains(name)) << name;
        EXPECT_EQ(now.at(name), contents) << name;
    }
    EXPECT_FALSE(now.contains("made-by-the-helper"));
    EXPECT_FALSE(now.contains("renamed.jpg"));
}

// A helper still reading when the program ends (killed, crashed, or gone
// without a word) ends with it.
TEST_F(HostileMediaTest, NoHelperOutlivesTheProgram)
{
    // Forked as it is, so that the program ending knows where to leave
    // its helper's pid.
    GTEST_FLAG_SET(death_test_style, "fast");
    writePhoto(files_.folder + "sleep.jpg", {"2024:05:03 00:00:00", "", "", ""});
    const std::string pidFile = files_.root + "/helper.pid";
    const auto endWhileItReads = [&] {
        setDateReaderProgram(KIRABO_MISBEHAVING_READER);
        const FolderHandle folder(files_.folder);
        std::thread reading([&] {
            DateReaderProcess helper(folder.fd());
            std::vector<DateTaken> dates(1);
            (void)helper.readDates({"sleep.jpg"}, 0, 1, dates, {}, {});
        });
        reading.detach();
        for (int tries = 0; tries < 500; ++tries) {
            if (const std::string children = helpersLeft(); !children.empty()) {
                // Given the time to take the file and start on it.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                writeFile(pidFile, children);
                std::_Exit(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::_Exit(1);
    };
    EXPECT_EXIT(endWhileItReads(), testing::ExitedWithCode(0), "");
    const pid_t helper = std::stoi(readFile(pidFile));
    ASSERT_GT(helper, 0);
    bool gone = false;
    for (int tries = 0; tries < 500 && !gone; ++tries) {
        gone = kill(helper, 0) != 0 && errno == ESRCH;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the helper " << helper << " outlived its program";
}

}  // namespace
