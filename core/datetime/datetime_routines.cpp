/*
 * Implements the date and time routines: each reads its arguments by the classic readings, fails
 * when a required leading argument is missing or NULL, and hands the work to calendar_time.
 * format_gmtime and format_localtime share formatTime and differ only in the converter, the
 * default format and the name their messages give. Length errors from formatting become failure
 * outcomes.
 */
#include "core/datetime/datetime_routines.h"

#include <stdexcept>
#include <string>

#include "core/common/value_reading.h"
#include "core/datetime/calendar_time.h"

namespace ledgrix::datetime {
namespace {

using catalogue::Arguments;
using catalogue::Outcome;

// A row shorter than count counts as having a NULL, so weekday called with one argument (count 2)
// gets the same missing-parameter failure as weekday(t, NULL).
bool anyNull(Arguments row, std::size_t count) {
    if (row.size() < count) return true;
    for (std::size_t k = 0; k < count; ++k) {
        if (row[k].isNull()) return true;
    }
    return false;
}

// The body of format_gmtime and format_localtime (point 3); `name` is the
// SQL name their messages give.
Outcome formatTime(Arguments row, TimeConverter converter, const char* defaultFormat, const char* name) {
    if (anyNull(row, 1)) return Outcome::failure("formatTime requires 1 non-null numeric parameter");
    const std::int64_t t = classicLong(row[0]);
    std::tm fields{};
    // The converter fails when t's year would not print as an int, so strftime never sees such
    // fields.
    if (!converter(t, fields)) {
        return Outcome::failure(std::string(name) + " cannot break down time " + std::to_string(t));
    }
    const std::string given = row.size() >= 2 ? classicText(row[1]) : std::string();  // NULL counts as empty
    try {
        return Outcome::ofText(formatTimeText(given.empty() ? defaultFormat : given.c_str(), fields));
    } catch (const std::length_error&) {
        return Outcome::failure(std::string(name) + " result too long");
    }
}

}  // namespace

Outcome nowRoutine(Arguments) { return Outcome::ofInteger(currentTime()); }

Outcome formatGmtimeRoutine(Arguments row) {
    return formatTime(row, breakDownUtc, kUtcDefaultFormat, "format_gmtime");
}

Outcome formatLocaltimeRoutine(Arguments row) {
    return formatTime(row, breakDownLocal, kLocalDefaultFormat, "format_localtime");
}

Outcome weekdayRoutine(Arguments row) {
    if (anyNull(row, 2)) return Outcome::failure("weekday requires 2 non-null numeric parameter");
    char buffer[12];
    // The style is read by the atoi rule; any value other than 1 or 2, including 0 from unreadable
    // text, gives the full name.
    weekdayText(classicLong(row[0]), classicInt(row[1]), buffer);
    return Outcome::ofText(buffer);
}

Outcome ageRoutine(Arguments row) {
    if (anyNull(row, 1)) return Outcome::failure("age requires 1 non-null numeric parameter");
    // The difference is taken in 128 bits, so a t of INT64_MIN gives a large positive span instead
    // of wrapping.
    return Outcome::ofReal(timeDifference(currentTime(), classicLong(row[0])));
}

Outcome difftimeRoutine(Arguments row) {
    if (anyNull(row, 2)) return Outcome::failure("difftime requires 2 non-null numeric parameters");
    return Outcome::ofReal(timeDifference(classicLong(row[0]), classicLong(row[1])));
}

}  // namespace ledgrix::datetime
