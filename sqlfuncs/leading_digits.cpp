#include "sqlfuncs/leading_digits.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/value_text.h"

namespace ledgrix {
namespace {

bool isNonZeroDigit(char c) { return c >= '1' && c <= '9'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How far past the first significant digit firstTwoDigits looks (point 3).
constexpr int kSecondDigitReach = 20;

// The REAL fast path scales |v| into [1, 10) by a power of ten. Scaling is
// exact to within two roundings (under 3e-15 on the scaled value), and
// "%.15g" moves a value by at most half a unit in its 15th digit (5e-15 on
// the scaled value). So when the scaled value lies farther than
// kDigitMargin from every integer, its integer part is the first digit of
// the rendering; otherwise the rendering itself decides.
constexpr double kDigitMargin = 1e-9;

// The scaled range: magnitudes in [1e-300, 1e300) keep every power of ten
// involved a normal double. Outside it (zero, subnormals, infinities) the
// rendering decides.
constexpr double kFastLow = 1e-300;
constexpr double kFastHigh = 1e300;
constexpr int kLowestExponent = -301;  // lowest decimal exponent estimate
constexpr int kHighestExponent = 300;  // highest, plus one for the correction

// 10^-e for e in [kLowestExponent, kHighestExponent], each the double
// nearest to the exact power (read from its decimal text once).
const std::array<double, kHighestExponent - kLowestExponent + 1> kInversePowersOfTen = [] {
    std::array<double, kHighestExponent - kLowestExponent + 1> powers{};
    for (int e = kLowestExponent; e <= kHighestExponent; ++e) {
        const std::string text = "1e" + std::to_string(-e);
        powers[e - kLowestExponent] = std::strtod(text.c_str(), nullptr);
    }
    return powers;
}();

int firstDigitOfRendering(double v) {
    char text[kRealTextMax + 1];
    *formatReal(v, text) = '\0';
    return firstDigit(text);
}

}  // namespace

int firstDigit(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (isNonZeroDigit(*p)) return *p - '0';
    }
    return -1;
}

int firstTwoDigits(const char* text) {
    if (text[0] == '\0' || text[1] == '\0') return -1;
    const char* p = text;
    while (*p != '\0' && !isNonZeroDigit(*p)) ++p;
    if (*p == '\0') return -1;
    const int first = *p - '0';
    for (int k = 1; k <= kSecondDigitReach && p[k] != '\0'; ++k) {
        if (isDigit(p[k])) return 10 * first + (p[k] - '0');
    }
    return -1;
}

int firstDigitOfInteger(std::int64_t v) {
    // The magnitude as unsigned, so that the lowest 64-bit value works too.
    std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (u == 0) return -1;
    if (u >= 10000000000ULL) u /= 10000000000ULL;
    if (u >= 100000ULL) u /= 100000ULL;
    while (u >= 10) u /= 10;
    return static_cast<int>(u);
}

int firstDigitOfReal(double v) {
    const double a = std::fabs(v);
    if (!(a >= kFastLow && a < kFastHigh)) return firstDigitOfRendering(v);

    // A whole number below 10^15 renders as its exact decimal digits.
    if (a < 1e15 && a == std::floor(a)) return firstDigitOfInteger(static_cast<std::int64_t>(a));

    // Decimal exponent: for a in [2^e2, 2^(e2+1)), floor(log10 a) is the
    // estimate below or one more.
    const int e2 = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7ff) - 1023;
    int exponent = static_cast<int>(std::floor(e2 * 0.30102999566398120));
    double scaled = a * kInversePowersOfTen[exponent - kLowestExponent];
    if (scaled >= 10.0) {
        ++exponent;
        scaled = a * kInversePowersOfTen[exponent - kLowestExponent];
    }
    const int digit = static_cast<int>(scaled);
    const double fraction = scaled - digit;
    if (digit < 1 || digit > 9 || fraction < kDigitMargin || fraction > 1.0 - kDigitMargin) {
        return firstDigitOfRendering(v);
    }
    return digit;
}

int argumentFirstDigit(const ArgText& argument) {
    switch (argument.type()) {
        case SQLITE_INTEGER:
            return firstDigitOfInteger(argument.integerValue());
        case SQLITE_FLOAT:
            return firstDigitOfReal(argument.realValue());
        case SQLITE_NULL:
            return -1;
        default: {
            const char* text = argument.text();
            return text == nullptr ? -1 : firstDigit(text);
        }
    }
}

}  // namespace ledgrix
