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

// The fast path for numbers scales the magnitude a into [1, 10) by a power
// of ten: scaled = a * 10^-e. The scaling is exact to within two roundings
// (under 3e-15 on the scaled value), and "%.15g" moves a value by at most
// half a unit in its 15th digit (5e-15 on the scaled value). So:
//  (a) when scaled lies farther than kDigitMargin from every integer, its
//      integer part is the first digit of the rendering (and of the exact
//      value);
//  (b) when a is the double nearest to n * 10^e for a digit n (100.0, 0.5,
//      3000.0: whole amounts), the rendering is n * 10^e exactly and its
//      first digit is n; that is checked only for |e| <= 22, where 10^e is
//      an exact double and n * 10^e or n / 10^-e is rounded once;
//  (c) anything else near a boundary is left to the rendering itself.
constexpr double kDigitMargin = 1e-9;

// Magnitudes in [1e-300, 1e300) keep every power of ten involved a normal
// double. Outside (zero, subnormals, infinities) the rendering decides.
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

// 10^0 to 10^22, all exact doubles.
constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The first digit of a's rendering by (a) or (b), for a in [kFastLow,
// kFastHigh); 0 when the rendering must decide (c).
int scaledFirstDigit(double a) {
    // floor(log10 a) is floor(e2 * log10 2) or one more, e2 = floor(log2 a);
    // (e2 * 78913) >> 18 is floor(e2 * log10 2) over this range. A wrong
    // estimate would only send the value to the rendering (the digit checks
    // below reject a scaled value outside [1, 10)).
    const int e2 = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7ff) - 1023;
    int exponent = (e2 * 78913) >> 18;
    // Both candidates, then a choice without a branch: whether the estimate
    // is one short follows no pattern a branch predictor could learn.
    const double* inverse = &kInversePowersOfTen[exponent - kLowestExponent];
    const double low = a * inverse[0];
    const double high = a * inverse[1];
    const bool over = low >= 10.0;
    const double scaled = over ? high : low;
    exponent += over ? 1 : 0;
    const int digit = static_cast<int>(scaled);
    const double fraction = scaled - digit;
    if (fraction >= kDigitMargin && fraction <= 1.0 - kDigitMargin) {
        return digit >= 1 && digit <= 9 ? digit : 0;  // (a)
    }
    const int nearest = static_cast<int>(scaled + 0.5);  // (b)
    if (nearest < 1 || nearest > 9 || exponent < -22 || exponent > 22) return 0;
    const double power = kExactPowersOfTen[exponent < 0 ? -exponent : exponent];
    const double closest = exponent < 0 ? nearest / power : nearest * power;
    return closest == a ? nearest : 0;
}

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
    // Below 2^53 the double is the integer itself, and (a) and (b) give the
    // first digit of its exact digits.
    if (u < (std::uint64_t{1} << 53)) {
        const int digit = scaledFirstDigit(static_cast<double>(u));
        if (digit != 0) return digit;
    }
    while (u >= 10) u /= 10;
    return static_cast<int>(u);
}

int firstDigitOfReal(double v) {
    const double a = std::fabs(v);
    if (a >= kFastLow && a < kFastHigh) {
        const int digit = scaledFirstDigit(a);
        if (digit != 0) return digit;
    }
    return firstDigitOfRendering(v);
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
