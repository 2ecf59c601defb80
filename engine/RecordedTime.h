#pragma once
// The dates files record as text, read into a DateTaken: Exif's date and
// time with its offset and fraction of a second, and a video container's
// creation time; and the calendar arithmetic they need. Times are seconds
// since 1970-01-01 UTC.

#include <cstdint>
#include <optional>
#include <string_view>

#include "DateTaken.h"
#include "VideoDate.h"

namespace kirabo {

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
