#include "core/datetime/calendar_time.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ledgrix::datetime {

static_assert(sizeof(std::time_t) == 8 && std::numeric_limits<std::time_t>::is_signed,
              "time values are signed 64-bit seconds");

namespace {

// The C library breaks times down to years whose count since 1900 fits an
// int, but strftime's %Y adds 1900 to that count in an int as well: years
// beyond INT_MAX would print as negative numbers. Such times count as not
// broken down.
bool printableYear(const std::tm& fields) {
    return fields.tm_year <= std::numeric_limits<int>::max() - 1900;
}

}  // namespace

std::int64_t currentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool breakDownUtc(std::int64_t t, std::tm& out) {
    const std::time_t value = t;
    return gmtime_r(&value, &out) != nullptr && printableYear(out);
}

bool breakDownLocal(std::int64_t t, std::tm& out) {
    // The zone is read once, at the first local conversion of the process
    // (as localtime_r does in practice); a program that changes TZ later
    // calls tzset itself. Calling tzset on every row instead would re-check
    // the system's zone file each time: eight times slower with TZ unset.
    static const bool zoneRead = (tzset(), true);
    (void)zoneRead;
    const std::time_t value = t;
    return localtime_r(&value, &out) != nullptr && printableYear(out);
}

std::string formatBrokenDownTime(const char* format, const std::tm& fields) {
    // strftime returns 0 both when the text does not fit and when it is
    // empty ("%p" in some locales); a leading blank makes every text
    // non-empty, so 0 always means "grow the buffer". The buffer (blank,
    // text, NUL) never grows past the cap: strftime checks a field's padded
    // width against the room left before it writes the field, so a format
    // such as "%0999999999Y" fails at once, without writing or allocating.
    constexpr std::size_t kLargestBuffer = kMaxFormattedTime + 2;
    std::string pattern = " ";
    pattern += format;
    std::string out(std::min(pattern.size() * 4 + 128, kLargestBuffer), '\0');
    for (;;) {
        const std::size_t length = std::strftime(out.data(), out.size(), pattern.c_str(), &fields);
        if (length > 0) return out.substr(1, length - 1);
        if (out.size() == kLargestBuffer) throw std::length_error("formatted time too long");
        out.resize(std::min(out.size() * 2, kLargestBuffer));
    }
}

std::string formatTimeText(const char* format, const std::tm& fields) {
    // The common case: a short format whose text fits a local buffer, with
    // the leading blank of formatBrokenDownTime's rule.
    const std::size_t formatLength = std::strlen(format);
    if (formatLength < 128) {
        char pattern[130];
        pattern[0] = ' ';
        std::memcpy(pattern + 1, format, formatLength + 1);
        char buffer[512];
        const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &fields);
        if (length > 0) return std::string(buffer + 1, length - 1);
    }
    return formatBrokenDownTime(format, fields);
}

int utcDayOfWeek(std::int64_t t) {
    // Day number since 1970-01-01 (a Thursday), rounded towards the past.
    std::int64_t day = t / 86400;
    if (t % 86400 < 0) --day;
    const int weekday = static_cast<int>((day + 4) % 7);
    return weekday < 0 ? weekday + 7 : weekday;
}

void weekdayText(std::int64_t t, int style, char (&buffer)[12]) {
    static constexpr const char* kNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
    const int day = utcDayOfWeek(t);
    switch (style) {
        case 1:
            std::memcpy(buffer, kNames[day], 3);
            buffer[3] = '\0';
            break;
        case 2:  // ISO: Monday 1 .. Sunday 7
            buffer[0] = static_cast<char>('0' + (day == 0 ? 7 : day));
            buffer[1] = '\0';
            break;
        default:
            std::strcpy(buffer, kNames[day]);
            break;
    }
}

double timeDifference(std::int64_t a, std::int64_t b) {
    // The exact 65-bit difference, rounded once to the nearest double.
    return static_cast<double>(static_cast<__int128>(a) - static_cast<__int128>(b));
}

}  // namespace ledgrix::datetime
