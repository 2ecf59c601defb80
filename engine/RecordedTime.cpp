// Reading the dates files record as text, and writing one for a tooltip.

#include "RecordedTime.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace kirabo {

namespace {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table directly. readExifDateTime tests the month
// before it calls this.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The inverse of daysFromCivil, with the time of day split off first. Division truncates toward
// zero, so a moment before 1970 leaves a negative rest and borrows a day: -1 becomes day -1 with
// rest 86399, which is 1969-12-31 23:59:59.
Civil civilFromSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 0000-03-01 instead of 1970-01-01. With years starting in March the leap day
    // comes last, so month lengths follow one formula. Day 0 becomes 719468: era 4, day 135080 of
    // it, year 369, day 306 of that year, mp 10, hence 1 January, and the year is 369 + 1600 + 1 =
    // 1970.
    days += 719468;
    // An era is 400 years, always 146097 days. The adjustment for negative days makes the division
    // round down, which keeps dayOfEra from going negative.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2), month, day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

// The text of an Exif ASCII value without the padding cameras leave after it.
std::string_view trimmed(std::string_view text)
{
    // The length 2 is given so that the NUL counts as a character of the set; without it the
    // literal would end at the space.
    const auto end = text.find_last_not_of(std::string_view(" \0", 2));
    text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    const auto begin = text.find_first_not_of(' ');
    return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count)
{
    // Too short a text and any character but a digit, a sign or space included, both give none, so
    // callers need not check the range first.
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "2024-05-03T10:00:00+0900" or "...+09:00" (QuickTime's own date, with
// `withOffset`), else "...Z" (UTC) or a time without a zone (local), with an
// optional fraction of the second after the time.
std::optional<DateTaken> readVideoDate(std::string_view text, bool withOffset)
{
    text = trimmed(text);
    // Success here means at least 19 characters were present, so the substr(19) below cannot
    // throw.
    const std::optional<Civil> civil = readExifDateTime(text.substr(0, 19));
    if (!civil)
        return std::nullopt;
    std::string_view rest = text.substr(19);
    DateTaken date;
    date.source = DateTaken::Created;
    if (!rest.empty() && rest.front() == '.') {
        // The search starts after the dot, and min turns "not found" into the end of the text. For
        // ".250+09:00" digits is 4, so "250" is the fraction and "+09:00" remains.
        const std::size_t digits = std::min(rest.find_first_not_of("0123456789", 1), rest.size());
        // The movie header counts whole seconds; its text's zeros say nothing.
        if (withOffset)
            readSubSeconds(rest.substr(1, digits - 1), date);
        rest.remove_prefix(digits);
    }
    const std::int64_t wallSeconds = daysFromCivil(civil->year, civil->month, civil->day) * 86400 + civil->hour * 3600
                                     + civil->minute * 60 + civil->second;
    if (withOffset) {
        std::optional<int> offset;
        // The form without a colon gets one, "+0900" becoming "+09:00", so that readOffsetMinutes
        // is the one place that checks offsets.
        if (rest.size() == 5 && (rest[0] == '+' || rest[0] == '-')) {
            const std::string colon = std::string(rest.substr(0, 3)) + ':' + std::string(rest.substr(3));
            offset = readOffsetMinutes(colon);
        } else {
            offset = readOffsetMinutes(rest);
        }
        if (!offset)
            return std::nullopt;
        date.hasOffset = true;
        date.offsetMinutes = std::int16_t(*offset);
        // 10:00 at +09:00 is 01:00 UTC, so an east offset is subtracted.
        date.seconds = wallSeconds - std::int64_t(*offset) * 60;
        return date;
    }
    if (rest.empty()) {
        // AVI's date, as the camera's clock showed it.
        readAsLocal(*civil, wallSeconds, date);
        return date;
    }
    if (rest != "Z")
        return std::nullopt;
    date.seconds = wallSeconds;
    // hasOffset stays false: the offset only turns the UTC moment into local wall-clock time for
    // display.
    date.offsetMinutes = localOffsetMinutes(wallSeconds);
    return date;
}

}  // namespace

std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    // January and February count as the end of the year before, matching civilFromSeconds.
    // 1970-01-01 is thus day 306 of year 1969: era 4, day 135080 of it, and 584388 + 135080 -
    // 719468 = 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::optional<Civil> readExifDateTime(std::string_view text)
{
    text = trimmed(text);
    // The fixed positions read below all lie within these 19 characters; whatever follows them is
    // ignored.
    if (text.size() < 19)
        return std::nullopt;
    auto dateSeparator = [&](std::size_t i) { return text[i] == ':' || text[i] == '-'; };
    if (!dateSeparator(4) || !dateSeparator(7) || (text[10] != ' ' && text[10] != 'T') || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // The month is tested before daysInMonth uses it as an index. Second 60 is let through for
    // leap seconds and counts on into the next minute.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23
        || *minute > 59 || *second > 60)
        return std::nullopt;
    return Civil{*year, *month, *day, *hour, *minute, *second};
}

std::optional<int> readOffsetMinutes(std::string_view text)
{
    text = trimmed(text);
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':')
        return std::nullopt;
    const auto hours = digitsAt(text, 1, 2), minutes = digitsAt(text, 4, 2);
    if (!hours || !minutes || *hours > 14 || *minutes > 59)
        return std::nullopt;
    // The sign applies to hours and minutes together: "-05:30" is -330, not -270.
    const int total = *hours * 60 + *minutes;
    return text[0] == '-' ? -total : total;
}

void readSubSeconds(std::string_view text, DateTaken& date)
{
    text = trimmed(text);
    std::uint32_t nanoseconds = 0;
    std::uint8_t digits = 0;
    for (const char c : text) {
        // Nine digits at most keep the value below 10^9, which fits 32 bits; further digits are
        // dropped, not rounded.
        if (c < '0' || c > '9' || digits == 9)
            break;
        nanoseconds = nanoseconds * 10 + std::uint32_t(c - '0');
        ++digits;
    }
    // Scales the digits to nanoseconds: "25" becomes 250000000, with subSecondDigits still 2. A
    // text without leading digits sets both to zero.
    for (int i = digits; i < 9; ++i)
        nanoseconds *= 10;
    date.nanoseconds = nanoseconds;
    date.subSecondDigits = digits;
}

void readAsLocal(const Civil& civil, std::int64_t wallSeconds, DateTaken& date)
{
    std::tm local{};
    local.tm_year = int(civil.year - 1900);
    local.tm_mon = civil.month - 1;
    local.tm_mday = civil.day;
    local.tm_hour = civil.hour;
    local.tm_min = civil.minute;
    local.tm_sec = civil.second;
    // A negative value lets mktime work out whether summer time applies on that date; it also
    // fills in tm_gmtoff, read below.
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    // Outside what the local time zone rules cover: read it as UTC.
    date.offsetMinutes = moment == std::time_t(-1) ? 0 : std::int16_t(local.tm_gmtoff / 60);
    // Computed from the whole-minute offset rather than taken from `moment`, so that adding the
    // offset back in dateTimeText gives exactly the recorded clock time.
    date.seconds = wallSeconds - std::int64_t(date.offsetMinutes) * 60;
}

std::int16_t localOffsetMinutes(std::int64_t seconds)
{
    std::tm local{};
    const std::time_t moment = seconds;
    return localtime_r(&moment, &local) ? std::int16_t(local.tm_gmtoff / 60) : 0;
}

DateTaken videoDate(const VideoDates& dates)
{
    // A date with an offset that is missing or cannot be read falls through to the next one; if
    // both fail, the source stays Unknown.
    if (auto date = readVideoDate(dates.withOffset, true))
        return *date;
    if (auto date = readVideoDate(dates.utc, false))
        return *date;
    return {};
}

std::string dateTimeText(const DateTaken& date)
{
    if (date.source == DateTaken::Unknown)
        return {};
    const Civil wall = civilFromSeconds(date.seconds + std::int64_t(date.offsetMinutes) * 60);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d:%02d", static_cast<long long>(wall.year),
                               wall.month, wall.day, wall.hour, wall.minute, wall.second);
    std::string result(text, std::size_t(length));
    if (date.subSecondDigits > 0) {
        // Padding to nine digits keeps leading zeros: 50000000 with two digits recorded is cut
        // from "050000000" to "05".
        std::snprintf(text, sizeof text, "%09u", unsigned(date.nanoseconds));
        result += '.';
        result.append(text, std::min<std::size_t>(date.subSecondDigits, 9));
    }
    if (date.hasOffset) {
        // The sign is printed on its own, since -30 / 60 is 0 and would lose it; -30 shows as
        // "-00:30".
        const int offset = date.offsetMinutes < 0 ? -date.offsetMinutes : date.offsetMinutes;
        length = std::snprintf(text, sizeof text, " %c%02d:%02d", date.offsetMinutes < 0 ? '-' : '+', offset / 60,
                               offset % 60);
        result.append(text, std::size_t(length));
    }
    return result;
}

}  // namespace kirabo
