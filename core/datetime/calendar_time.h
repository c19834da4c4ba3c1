// Times as the date/time functions take them apart: broken down in UTC or
// in local time, formatted by strftime under a length cap, named as days
// of the week, and subtracted without wrapping.
//
//  1. A time is a signed 64-bit count of seconds since 1970-01-01 00:00:00
//     UTC. Times before 1970 break down as the earlier date; a time too far
//     out to break down (its year would not print as an int) does not.
//  2. Formatted text is at most kMaxFormattedTime (64 KiB) long, found
//     without allocating more than the cap, however wide a field the
//     format asks for.
//  3. Days of the week are UTC days, defined for every 64-bit time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace ledgrix::datetime {

// The clock: seconds since 1970-01-01 00:00:00 UTC.
std::int64_t currentTime();

// Breaks t down into `out`; false when t cannot be broken down (point 1).
using TimeConverter = bool (*)(std::int64_t t, std::tm& out);
bool breakDownUtc(std::int64_t t, std::tm& out);
bool breakDownLocal(std::int64_t t, std::tm& out);

inline constexpr const char* kUtcDefaultFormat = "%Y/%m/%dT%H:%M:%SZ";
inline constexpr const char* kLocalDefaultFormat = "%Y/%m/%dT%H:%M:%S";

// The longest formatted time text (point 2).
inline constexpr std::size_t kMaxFormattedTime = 64 * 1024;

// strftime of `fields` with `format` (point 2). Throws std::length_error
// when the text would be longer than kMaxFormattedTime, std::bad_alloc when
// memory runs out.
std::string formatBrokenDownTime(const char* format, const std::tm& fields);

// The same text, a short format's short text expanded in a local buffer
// first (no heap beyond the result's own).
std::string formatTimeText(const char* format, const std::tm& fields);

// Day of the week of time t in UTC: 0 Sunday .. 6 Saturday (point 3).
int utcDayOfWeek(std::int64_t t);

// The weekday text of time t: style 1 gives "Mon", style 2 the ISO day
// number ("1" Monday to "7" Sunday), any other style the full English name
// ("Monday"); written to `buffer` (12 bytes) with its terminating NUL.
void weekdayText(std::int64_t t, int style, char (&buffer)[12]);

// a - b in seconds as a floating value, exact up to the double's rounding.
double timeDifference(std::int64_t a, std::int64_t b);

}  // namespace ledgrix::datetime
