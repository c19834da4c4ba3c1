// Date and time functions: now, format_gmtime, format_localtime, weekday,
// age and difftime, as catalogue routines.
//
//  1. A time is a signed 64-bit count of seconds since 1970-01-01 00:00:00
//     UTC (calendar_time.h). A time argument is read from its text by the
//     atol rule (leading blanks, sign, digits up to the first other
//     character; text beyond the 64-bit range saturates): ' 86400xyz' is
//     86400, '1e9' is 1, '12.7' is 12 and 'abc' is 0; a REAL by its
//     "%.15g" text, so 1e9 is 1000000000 and 1e20 ("1e+20") is 1. None of
//     these is an error. The readings are those of value_reading.h, so an
//     engine hands INTEGER and REAL values over as numbers and TEXT as
//     text.
//  2. now() is the clock's time, an INTEGER. Spans (age, difftime) are
//     exact differences, delivered as REAL seconds; nothing wraps. age(t)
//     is now() - t.
//  3. format_gmtime(t, format) and format_localtime(t, format): the time
//     broken down in UTC or in the process's local time zone, formatted by
//     strftime with the format given, or with "%Y/%m/%dT%H:%M:%SZ" (UTC)
//     and "%Y/%m/%dT%H:%M:%S" (local) when the format is empty or NULL.
//     A text longer than 64 KiB is the error "format_gmtime result too
//     long" (or format_localtime); a time too far out to break down the
//     error "format_gmtime cannot break down time T".
//  4. weekday(t, style) names the UTC day of t: style (atoi rule) 1 gives
//     "Mon", 2 the ISO day number ("1" Monday to "7" Sunday), anything else
//     the full English name ("Monday").
//  5. A NULL time (or style) is an error that words the parameters wanted:
//     "formatTime requires 1 non-null numeric parameter", "weekday requires
//     2 non-null numeric parameter", "age requires 1 non-null numeric
//     parameter", "difftime requires 2 non-null numeric parameters".
#pragma once

#include "catalogue/value.h"

namespace ledgrix::datetime {

catalogue::Outcome nowRoutine(catalogue::Arguments row);
catalogue::Outcome formatGmtimeRoutine(catalogue::Arguments row);
catalogue::Outcome formatLocaltimeRoutine(catalogue::Arguments row);
catalogue::Outcome weekdayRoutine(catalogue::Arguments row);
catalogue::Outcome ageRoutine(catalogue::Arguments row);
catalogue::Outcome difftimeRoutine(catalogue::Arguments row);

}  // namespace ledgrix::datetime
