// Ageing of open items: age_bucket(date, as_of, days).
//
//  1. date and as_of are calendar dates 'YYYY-MM-DD', optionally followed
//     by a time of day (' HH:MM', ' HH:MM:SS', a 'T' in place of the blank,
//     seconds with a fraction), or the library's time values: INTEGER or
//     REAL seconds since 1970-01-01 00:00:00 UTC, whose UTC calendar date
//     counts. A time of day never changes the count: ageing counts calendar
//     days.
//  2. The age is the number of whole calendar days from date to as_of:
//     as_of's day number minus date's, exact across month, year and leap
//     days. An age below 0 (date after as_of) is 'future'.
//  3. days is an ascending list of whole numbers '30,60,90' (blanks around
//     them allowed, each >= 0, strictly ascending, at least one); anything
//     else is an error that quotes it. An age up to the first bound is
//     '0-30', then '31-60', '61-90' (each bound closes its bucket), and
//     above the last 'over 90'.
//  4. A NULL argument gives NULL; a text that is no valid date (the 30th of
//     February, '2024-1-5', '') gives NULL as SQLite's date() does, so that
//     one stray value does not stop a whole ageing; the days list is
//     checked all the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "catalogue/value.h"

namespace ledgrix::ageing {

// The day number (days since 1970-01-01) of a date text of point 1; empty
// when it is none.
std::optional<std::int64_t> dayOfDateText(std::string_view text);

catalogue::Outcome ageBucketRoutine(catalogue::Arguments row);

}  // namespace ledgrix::ageing
