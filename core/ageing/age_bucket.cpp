/*
 * Computes age_bucket: converts the date and as_of arguments to day numbers since 1970-01-01,
 * subtracts them and names the bucket the age falls in. ageBucketRoutine checks the days list with
 * parseDays first. dayOf then reads each date, floor-dividing integer or real seconds by
 * kSecondsPerDay or passing text to dayOfDateText, and bucketLabel walks the bounds. Text dates
 * are checked at fixed positions, against month lengths and for an optional time of day before
 * daysFromCivil converts them.
 */
#include "core/ageing/age_bucket.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace ledgrix::ageing {
namespace {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Value;
using catalogue::ValueKind;

constexpr std::int64_t kSecondsPerDay = 86400;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The number of `count` digits at text[at], or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    // Checking the length first keeps reads inside text; callers read at most four digits, so
    // value cannot overflow.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (!isDigit(text[k])) return -1;
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // January and February count in the year before, so each shifted year ends with February and
    // its leap day.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A time of day after the date (point 1): [ T]HH:MM[:SS[.f...]].
bool isTimeOfDay(std::string_view text) {
    if (text.empty()) return true;
    if (text[0] != ' ' && text[0] != 'T') return false;
    const int hours = digitsAt(text, 1, 2);
    const int minutes = digitsAt(text, 4, 2);
    if (hours < 0 || hours > 23 || text.size() < 6 || text[3] != ':' || minutes < 0 || minutes > 59) return false;
    if (text.size() == 6) return true;
    const int seconds = digitsAt(text, 7, 2);
    if (text[6] != ':' || seconds < 0 || seconds > 59) return false;
    if (text.size() == 9) return true;
    // A fraction needs at least one digit: ' 14:05:09.' fails, while 'T14:05:09.25' passes.
    if (text[9] != '.' || text.size() == 10) return false;
    for (std::size_t k = 10; k < text.size(); ++k) {
        if (!isDigit(text[k])) return false;
    }
    return true;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // Rounds toward negative infinity: -1 second gives q = 0 with remainder -1 and differing
    // signs, so day -1, which is 1969-12-31.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The day number of a date argument (point 1); empty when it is none.
std::optional<std::int64_t> dayOf(const Value& v) {
    switch (v.kind) {
        case ValueKind::Integer: return floorDiv(v.integer, kSecondsPerDay);
        case ValueKind::Real: {
            if (!std::isfinite(v.real)) return std::nullopt;
            const double day = std::floor(v.real / kSecondsPerDay);
            // Far beyond any calendar; keeps the conversion defined.
            if (std::fabs(day) > 1e15) return std::nullopt;
            return static_cast<std::int64_t>(day);
        }
        case ValueKind::Text: return dayOfDateText(v.text);
        case ValueKind::Null: break;
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The bucket bounds of point 3, or empty.
std::optional<std::vector<std::int64_t>> parseDays(std::string_view text) {
    std::vector<std::int64_t> days;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = trimmed(text.substr(0, comma));
        std::int64_t value = 0;
        const auto r = std::from_chars(item.data(), item.data() + item.size(), value);
        // The isDigit test rejects signs and empty items, from_chars rejects overflow, the end
        // pointer rejects trailing text, and the last test rejects a bound not above the previous
        // one: ' 30, 60 ,90' gives 30,60,90, while '30,30' and '30,' fail.
        if (item.empty() || !isDigit(item[0]) || r.ec != std::errc() || r.ptr != item.data() + item.size() ||
            (!days.empty() && value <= days.back())) {
            return std::nullopt;
        }
        days.push_back(value);
        if (comma == std::string_view::npos) return days;
        text.remove_prefix(comma + 1);
    }
}

std::string bucketLabel(std::int64_t age, const std::vector<std::int64_t>& days) {
    if (age < 0) return "future";
    std::int64_t from = 0;
    for (const std::int64_t bound : days) {
        // With 30,60,90 an age of 45 passes 30, sets from to 31 and stops at 60, giving '31-60';
        // an age of 100 falls through to 'over 90'.
        if (age <= bound) return std::to_string(from) + "-" + std::to_string(bound);
        from = bound + 1;
    }
    return "over " + std::to_string(days.back());
}

}  // namespace

std::optional<std::int64_t> dayOfDateText(std::string_view text) {
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    // day >= 1 means digitsAt read up to position 9, so text[4] and text[7] lie in range.
    if (year < 0 || month < 1 || month > 12 || day < 1 || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (day > daysInMonth(year, month) || !isTimeOfDay(text.substr(10))) return std::nullopt;
    return daysFromCivil(year, month, day);
}

Outcome ageBucketRoutine(Arguments row) {
    if (row[2].isNull()) return Outcome::null();
    const auto days = row[2].kind == ValueKind::Text ? parseDays(row[2].text) : std::nullopt;
    if (!days) {
        std::string message = "days must be ascending whole numbers separated by commas, such as '30,60,90'";
        // Only a text value is quoted; a non-text days value such as the integer 30 fails with the
        // bare message.
        if (row[2].kind == ValueKind::Text) message += ", not '" + std::string(row[2].text) + "'";
        return Outcome::failure(std::move(message));
    }
    // Dates are read only after the list passed, so a bad list is an error even beside an invalid
    // date.
    const auto date = dayOf(row[0]);
    const auto asOf = dayOf(row[1]);
    if (!date || !asOf) return Outcome::null();
    // Day numbers stay within about 1e15 in magnitude on every path, so this subtraction cannot
    // overflow.
    return Outcome::ofText(bucketLabel(*asOf - *date, *days));
}

}  // namespace ledgrix::ageing
