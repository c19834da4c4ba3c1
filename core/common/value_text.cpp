#include "core/common/value_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ledgrix {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when v (finite, non-zero) lies exactly halfway between two 15-digit
// renderings. Write |v| = m * 2^k with m odd. The last kept digit sits at
// 10^j with j = E - 14, E being the decimal exponent of the leading digit.
// v is a tie exactly when 2 * v / 10^j is an odd integer; with m odd that
// holds only when j = k + 1 and, for k >= 0, 5^(k+1) divides m. So a tie
// needs E == k + 15, which a cheap estimate of E rules out for almost every
// value; the rare survivors are settled with one exact 17-digit rendering.
bool isTieAt15Digits(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent;  // v = mantissa * 2^exponent
    if (biased == 0) {
        exponent = -1074;
    } else {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    const int zeros = std::countr_zero(mantissa);
    const std::uint64_t m = mantissa >> zeros;
    const int k = exponent + zeros;
    const int candidate = k + 15;

    // Decimal exponent estimate from the binary one: E is floor(e2*log10 2)
    // or one more, where e2 is the position of the leading bit.
    const int e2 = exponent + 63 - std::countl_zero(mantissa);
    const int estimate = static_cast<int>(std::floor(e2 * 0.30102999566398120));
    if (candidate != estimate && candidate != estimate + 1) return false;
    if (k >= 0) {
        std::uint64_t power = 1;
        for (int i = 0; i <= k; ++i) {
            if (power > std::numeric_limits<std::uint64_t>::max() / 5) return false;
            power *= 5;
        }
        if (m % power != 0) return false;
    }
    // A tie renders exactly with 17 digits (its 16th digit is a 5 followed
    // by zeros), so that rendering carries its true decimal exponent.
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, std::fabs(v),
                                 std::chars_format::scientific, 16);
    const char* e = static_cast<const char*>(std::memchr(text, 'e', r.ptr - text));
    int decimalExponent = 0;
    const char* digits = e + 1;
    if (*digits == '+') ++digits;
    std::from_chars(digits, r.ptr, decimalExponent);
    return decimalExponent == candidate;
}

// Decimal exponent of the leading significant digit of the number text
// [digits, end) (mantissa and exponent part), for the out-of-range case.
long approximateDecimalExponent(const char* digits, const char* end) {
    long leading = 0;  // position of the first non-zero digit: >0 left of the point
    long integerDigits = 0;
    const char* p = digits;
    bool seenNonZero = false;
    while (p < end && isDigit(*p)) {
        if (*p != '0') seenNonZero = true;
        if (seenNonZero) ++integerDigits;
        ++p;
    }
    if (seenNonZero) {
        leading = integerDigits - 1;
    } else if (p < end && *p == '.') {
        ++p;
        long zeros = 0;
        while (p < end && *p == '0') {
            ++zeros;
            ++p;
        }
        leading = -zeros - 1;
    }
    while (p < end && (isDigit(*p) || *p == '.')) ++p;
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        while (p < end && isDigit(*p)) {
            if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negative) exponent = -exponent;
    }
    return leading + exponent;
}

}  // namespace

char* formatReal(double v, char* out) {
    double shown = v;
    if (std::isfinite(v) && v != 0.0 && isTieAt15Digits(v)) {
        // One step away from zero lands strictly inside the upper half,
        // far from the next rounding boundary: the rendering rounds up.
        shown = std::nextafter(v, v > 0 ? std::numeric_limits<double>::infinity()
                                        : -std::numeric_limits<double>::infinity());
    }
    return std::to_chars(out, out + kRealTextMax, shown, std::chars_format::general, 15).ptr;
}

double atofRule(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* start = p;
    while (isDigit(*p)) ++p;
    bool haveDigits = p > start;
    if (*p == '.') {
        const char* q = p + 1;
        while (isDigit(*q)) ++q;
        if (haveDigits || q > p + 1) {
            haveDigits = true;
            p = q;
        }
    }
    if (!haveDigits) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (isDigit(*q)) {
            while (isDigit(*q)) ++q;
            p = q;
        }
    }
    double value = 0.0;
    const auto r = std::from_chars(start, p, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        value = approximateDecimalExponent(start, p) > 0 ? std::numeric_limits<double>::infinity()
                                                         : 0.0;
    }
    return negative ? -value : value;
}

std::int64_t atolRule(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulate as a negative number so that INT64_MIN is reachable.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (; isDigit(*p); ++p) {
        const int digit = *p - '0';
        if (value < (lowest + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated) return negative ? lowest : std::numeric_limits<std::int64_t>::max();
    if (negative) return value;
    return value == lowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

int atoiRule(const char* text) {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(atolRule(text))));
}

}  // namespace ledgrix
