#pragma once
// A date a file records (DateTaken), and the dates files record as text,
// read into one: Exif's date and time with its offset and fraction of a
// second, and a video container's creation time; and the calendar
// arithmetic they need. Times are seconds since 1970-01-01 UTC.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VideoDate.h"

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

// The moment as a row's tooltip shows it, after a label for its source:
// "2024/05/03 14:22:01.25 +09:00", with as many digits of the second as the
// file recorded and the offset only when it recorded one. Empty for Unknown.
std::string dateTimeText(const DateTaken& date);

// A date and time of the proleptic Gregorian calendar, as a clock shows it.
struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

// "YYYY:MM:DD HH:MM:SS"; a few cameras write "-" in the date or a "T"
// before the time. A blank or zero date ("0000:00:00 00:00:00") is none.
std::optional<Civil> readExifDateTime(std::string_view text);

// An Exif offset from UTC, "+09:00" or "-05:30", in minutes (east positive).
std::optional<int> readOffsetMinutes(std::string_view text);

// Sets the fraction of the second of `date` from an Exif sub-second text:
// its leading digits are the fraction, "25" is a quarter.
void readSubSeconds(std::string_view text, DateTaken& date);

// Sets the moment and offset of `date` from a wall-clock time recorded
// without an offset (`wallSeconds`: `civil` counted as if it were UTC),
// read as local time.
void readAsLocal(const Civil& civil, std::int64_t wallSeconds, DateTaken& date);

// The offset of local time at the UTC moment `seconds`.
std::int16_t localOffsetMinutes(std::int64_t seconds);

// A video's date: QuickTime's local date with its offset, else the
// creation time in UTC. A movie header's zero time is no date.
DateTaken videoDate(const VideoDates& dates);

}  // namespace kirabo
