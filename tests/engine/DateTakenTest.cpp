// Ordering the listing by the date each photo was taken: the photos of a
// folder made here by the test, with Exif dates written by exiv2.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

std::time_t utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// Times without an offset are local: the tests fix the local zone.
class DateTakenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    std::string path(const std::string& name) const { return files_.folder + name; }

    std::vector<std::string> tooltips() const
    {
        std::vector<std::string> texts;
        for (const DateTaken& date : form_.dates)
            texts.push_back(dateShown(date));
        return texts;
    }

    RenameFolder files_;
    MemoryForm form_;
    Engine engine_{form_, files_.journal};
};

// The bytes of a photo with a date, cut inside its Exif block.
std::string damagedPhoto(const std::string& scratch)
{
    writePhoto(scratch, {"2001:01:01 00:00:00", "", "", ""});
    std::string bytes = readFile(scratch);
    std::remove(scratch.c_str());
    return bytes.substr(0, 60);
}

TEST_F(DateTakenTest, BeforeListAndPlanFollowTheDatesThenTheNames)
{
    // Names from two cameras that interleave by time, not by name.
    writePhoto(path("IMG_0001.JPG"), {"", "", "", "2024:05:03 09:00:00"});
    writePhoto(path("DSC_9000.JPG"), {"2024:05:03 18:30:00", "", "+09:00", ""});
    writePhoto(path("IMG_0002.JPG"), {"2024:05:03 10:00:00", "", "", ""});
    // The date taken wins over the image's own date.
    writePhoto(path("DSC_0100.JPG"), {"2024:05:03 10:00:00", "25", "", "2030:01:01 00:00:00"});
    writePhoto(path("P10.jpg"), {"2024:05:03 12:00:00", "", "", ""});
    writePhoto(path("P9.jpg"), {"2024:05:03 12:00:00", "", "", ""});
    writeFile(path("plain.jpg"), tinyJpeg());
    setModified(path("plain.jpg"), utc(2024, 5, 3, 9, 45, 0));
    writeFile(path("broken.jpg"), damagedPhoto(files_.root + "/scratch.jpg"));
    setModified(path("broken.jpg"), utc(2024, 5, 3, 11, 0, 0));
    writeFile(path("notes.txt"), "not a photo");
    setModified(path("notes.txt"), utc(2024, 5, 3, 8, 0, 0));
    const FolderSnapshot original = files_.snapshot();

    form_.order = ListingOrder::ByDateTaken;
    ASSERT_TRUE(engine_.ReadRegDir());
    const Names expectedBefore{"notes.txt", "IMG_0001.JPG", "DSC_9000.JPG", "plain.jpg", "IMG_0002.JPG",
                               "DSC_0100.JPG", "broken.jpg", "P9.jpg", "P10.jpg"};
    EXPECT_EQ(form_.before, expectedBefore);
    EXPECT_EQ(form_.after, (Names{"NEW00.txt", "NEW01.JPG", "NEW02.JPG", "NEW03.jpg", "NEW04.JPG", "NEW05.JPG",
                                  "NEW06.jpg", "NEW07.jpg", "NEW08.jpg"}));
    EXPECT_EQ(tooltips(), (Names{"modified 2024/05/03 08:00:00", "image 2024/05/03 09:00:00",
                                 "taken 2024/05/03 18:30:00 +09:00", "modified 2024/05/03 09:45:00",
                                 "taken 2024/05/03 10:00:00", "taken 2024/05/03 10:00:00.25",
                                 "modified 2024/05/03 11:00:00", "taken 2024/05/03 12:00:00",
                                 "taken 2024/05/03 12:00:00"}));
    EXPECT_EQ(form_.fileCount, std::size_t(9));
    EXPECT_EQ(form_.waitDepth, 0);

    // The run numbers in that order and says so; the files keep their
    // dates, so the list after the run is in the same order.
    engine_.Button1Click();
    ASSERT_EQ(form_.confirmations.size(), 1u);
    EXPECT_EQ(form_.confirmations[0], (RunConfirmation{files_.folder, true, false, 3, 0}));
    const FolderSnapshot renamed = files_.snapshot();
    for (std::size_t i = 0; i < expectedBefore.size(); ++i)
        EXPECT_EQ(renamed.at(form_.after[i]), original.at(expectedBefore[i])) << form_.after[i];
    EXPECT_EQ(form_.before, form_.after);

    engine_.Undo1Click();
    EXPECT_EQ(files_.snapshot(), original) << differences(files_.snapshot(), original);
    EXPECT_EQ(form_.before, expectedBefore);
}

TEST_F(DateTakenTest, WithTheOptionOffTheListHasNoDatesAndTheConfirmationNoWord)
{
    writePhoto(path("b.jpg"), {"2020:01:01 00:00:00", "", "", ""});
    writePhoto(path("a.jpg"), {"2021:01:01 00:00:00", "", "", ""});
    form_.order = ListingOrder::ByDateTaken;
    engine_.ReadRegDir();
    EXPECT_EQ(form_.before, (Names{"b.jpg", "a.jpg"}));

    form_.order = ListingOrder::ByName;
    form_.answerOk = false;
    engine_.ListF(engine_.FolderPath());
    EXPECT_EQ(form_.before, (Names{"a.jpg", "b.jpg"}));
    EXPECT_TRUE(form_.dates.empty());
    engine_.Button1Click();
    ASSERT_EQ(form_.confirmations.size(), 1u);
    EXPECT_EQ(form_.confirmations[0], (RunConfirmation{files_.folder, false, false}));
}

// How the recorded texts are read: what is taken, and what falls through to
// the next source.
TEST_F(DateTakenTest, RecordedTextsAreReadOrPassedOver)
{
    struct Case {
        PhotoDates dates;
        std::string shown;
    };
    const std::time_t modified = utc(2010, 6, 1, 12, 0, 0);
    const std::vector<Case> cases = {
        {{"2024:05:03 10:00:00", "5", "-05:30", ""}, "taken 2024/05/03 10:00:00.5 -05:30"},
        {{"2024-05-03T10:00:00", "", "", ""}, "taken 2024/05/03 10:00:00"},
        {{"2024:05:03 10:00:00  ", "123456789012", " +09:00 ", ""}, "taken 2024/05/03 10:00:00.123456789 +09:00"},
        {{"2024:02:29 23:59:59", "", "", ""}, "taken 2024/02/29 23:59:59"},
        // An offset that does not read leaves the time local.
        {{"2024:05:03 10:00:00", "", "+9:00", ""}, "taken 2024/05/03 10:00:00"},
        {{"2023:02:29 10:00:00", "", "", "2023:03:01 10:00:00"}, "image 2023/03/01 10:00:00"},
        {{"0000:00:00 00:00:00", "", "", "2023:03:01 10:00:00"}, "image 2023/03/01 10:00:00"},
        {{"    :  :     :  :  ", "", "", ""}, "modified 2010/06/01 12:00:00"},
        {{"2024:13:03 10:00:00", "", "", "2024:05:03 24:00:00"}, "modified 2010/06/01 12:00:00"},
        {{"yesterday", "", "", "2024:05:03"}, "modified 2010/06/01 12:00:00"},
    };
    const FolderHandle folder(files_.folder);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "case" + std::to_string(i) + ".jpg";
        writePhoto(path(name), cases[i].dates);
        setModified(path(name), modified);
        EXPECT_EQ(dateShown(dateTaken(folder.fd(), name)), cases[i].shown) << "case " << i;
    }
}

TEST_F(DateTakenTest, LocalTimeIsTheZoneOfTheMachine)
{
    setenv("TZ", "JST-9", 1);
    tzset();
    writePhoto(path("tokyo.jpg"), {"2024:05:03 10:00:00", "", "", ""});
    writePhoto(path("utc.jpg"), {"2024:05:03 02:00:00", "", "+00:00", ""});
    writeFile(path("file.txt"), "");
    setModified(path("file.txt"), utc(2024, 5, 3, 0, 30, 0));
    form_.order = ListingOrder::ByDateTaken;
    engine_.ReadRegDir();
    // 10:00 in Tokyo is 01:00 UTC: before 02:00 UTC, after 00:30 UTC.
    EXPECT_EQ(form_.before, (Names{"file.txt", "tokyo.jpg", "utc.jpg"}));
    EXPECT_EQ(tooltips(), (Names{"modified 2024/05/03 09:30:00", "taken 2024/05/03 10:00:00",
                                 "taken 2024/05/03 02:00:00 +00:00"}));
}

TEST_F(DateTakenTest, LargeEmptyAndMissingFiles)
{
    // A photo larger than what is read whole is read in place.
    writePhoto(path("large.jpg"), {"2024:05:03 10:00:00", "", "", ""});
    std::ofstream(path("large.jpg"), std::ios::app | std::ios::binary) << std::string(300 * 1024, '\0');
    writeFile(path("empty.jpg"), "");
    setModified(path("empty.jpg"), utc(2000, 1, 1, 0, 0, 0));
    std::filesystem::create_symlink(files_.folder + "gone", path("dangling"));
    const timespec linkTime[2] = {{utc(1999, 1, 1, 0, 0, 0), 0}, {utc(1999, 1, 1, 0, 0, 0), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("dangling").c_str(), linkTime, AT_SYMLINK_NOFOLLOW), 0);
    const FolderHandle folder(files_.folder);
    EXPECT_EQ(dateShown(dateTaken(folder.fd(), "large.jpg")), "taken 2024/05/03 10:00:00");
    EXPECT_EQ(dateShown(dateTaken(folder.fd(), "empty.jpg")), "modified 2000/01/01 00:00:00");
    EXPECT_EQ(dateShown(dateTaken(folder.fd(), "dangling")), "modified 1999/01/01 00:00:00");
    const DateTaken missing = dateTaken(folder.fd(), "missing.jpg");
    EXPECT_EQ(dateShown(missing), "unknown");
    EXPECT_TRUE(earlier(dateTaken(folder.fd(), "empty.jpg"), missing));
}

// A large folder is read on more than one thread: every row must still get
// its own file's date.
TEST_F(DateTakenTest, LargeFolderKeepsEachFilesOwnDate)
{
    Names expected(300);
    for (int i = 0; i < 300; ++i) {
        // Minute i goes to a name that sorts elsewhere, photos and other files mixed.
        const std::string name = "f" + std::to_string((i * 7919) % 300) + (i % 3 ? ".txt" : ".jpg");
        char taken[32];
        std::snprintf(taken, sizeof taken, "2024:05:03 %02d:%02d:00", 10 + i / 60, i % 60);
        if (i % 3)
            writeFile(path(name), name);
        else
            writePhoto(path(name), {taken, "", "", ""});
        setModified(path(name), utc(2024, 5, 3, 10 + i / 60, i % 60, 0));
        expected[std::size_t(i)] = name;
    }
    form_.order = ListingOrder::ByDateTaken;
    engine_.ReadRegDir();
    EXPECT_EQ(form_.before, expected);
    ASSERT_EQ(form_.dates.size(), expected.size());
    EXPECT_EQ(dateShown(form_.dates[299]), "modified 2024/05/03 14:59:00");
    EXPECT_EQ(dateShown(form_.dates[297]), "taken 2024/05/03 14:57:00");
}

TEST_F(DateTakenTest, ReadingReportsProgressAndStopsWhenAsked)
{
    for (const char* name : {"c.jpg", "a.jpg", "b.jpg"}) {
        writeFile(path(name), tinyJpeg());
        setModified(path(name), utc(2020, 1, 1, 0, 0, 0));
    }
    const FolderHandle folder(files_.folder);
    Names names{"c.jpg", "a.jpg", "b.jpg"};
    std::vector<DateTaken> dates;
    std::vector<std::pair<std::size_t, std::size_t>> reported;
    std::atomic<bool> stop{false};
    ASSERT_TRUE(orderByDateTaken(folder.fd(), names, dates,
                                 [&](std::size_t done, std::size_t total) { reported.emplace_back(done, total); },
                                 &stop));
    EXPECT_EQ(names, (Names{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(dates.size(), 3u);
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));

    // Stopped after the first file: the list is left as it was.
    names = {"c.jpg", "a.jpg", "b.jpg"};
    dates.clear();
    EXPECT_FALSE(orderByDateTaken(folder.fd(), names, dates, [&](std::size_t, std::size_t) { stop = true; }, &stop));
    EXPECT_EQ(names, (Names{"c.jpg", "a.jpg", "b.jpg"}));
    EXPECT_TRUE(dates.empty());
}

// A worker that asks the work to stop at once, yet reports it done.
class StoppingRunner final : public WorkRunner {
public:
    bool run(WorkKind, std::function<void(const WorkControl&)> work) override
    {
        std::atomic<bool> stop{true};
        WorkControl control;
        control.stop = &stop;
        work(control);
        return true;
    }
};

// A listing by date stopped while the dates are read shows nothing of it:
// the window keeps the list it had rather than the folder's order under
// the name of the date order.
TEST_F(DateTakenTest, ListingStoppedWhileReadingDatesLeavesTheListAsItWas)
{
    writePhoto(path("b.jpg"), {"2020:01:01 00:00:00", "", "", ""});
    writePhoto(path("a.jpg"), {"2021:01:01 00:00:00", "", "", ""});
    engine_.ReadRegDir();
    ASSERT_EQ(form_.before, (Names{"a.jpg", "b.jpg"}));

    StoppingRunner stopping;
    engine_.setWorkRunner(stopping);
    form_.order = ListingOrder::ByDateTaken;
    form_.answerOk = false;
    EXPECT_FALSE(engine_.ListF(engine_.FolderPath()));
    EXPECT_EQ(form_.before, (Names{"a.jpg", "b.jpg"}));
    EXPECT_TRUE(form_.dates.empty());
    engine_.Button1Click();
    ASSERT_EQ(form_.confirmations.size(), 1u);
    EXPECT_FALSE(form_.confirmations[0].byDate);
}

} // namespace
