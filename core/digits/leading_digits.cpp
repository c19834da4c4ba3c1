#include "core/digits/leading_digits.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/common/value_text.h"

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

// a * 10^-e in [1, 10) (up to the rounding described above), e its
// decimal exponent; a in [kFastLow, kFastHigh).
double scaleToUnit(double a, int* exponentOut) {
    // floor(log10 a) is floor(e2 * log10 2) or one more, e2 = floor(log2 a);
    // (e2 * 78913) >> 18 is floor(e2 * log10 2) over this range. A wrong
    // estimate would only send the value to the rendering (the digit checks
    // below reject a scaled value outside [1, 10)).
    const int e2 = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7ff) - 1023;
    int exponent = (e2 * 78913) >> 18;
    // Both candidates, then a choice without a branch: whether the estimate
    // is one short follows no pattern a branch predictor could learn.
    const double* inverse = &kInversePowersOfTen[exponent - kLowestExponent];
    // The choice is made on the bits, as the compiler turns a conditional
    // expression into a branch.
    const double low = a * inverse[0];
    const double high = a * inverse[1];
    const bool over = low >= 10.0;
    *exponentOut = exponent + (over ? 1 : 0);
    const std::uint64_t lowBits = std::bit_cast<std::uint64_t>(low);
    const std::uint64_t highBits = std::bit_cast<std::uint64_t>(high);
    const std::uint64_t overMask = 0 - static_cast<std::uint64_t>(over);
    return std::bit_cast<double>(lowBits ^ ((lowBits ^ highBits) & overMask));
}

// Whether a is the double nearest to n * 10^exponent, for |exponent| <= 22
// where 10^exponent is an exact double and the product or quotient is
// rounded once (rule (b)).
bool isNearestTo(double a, int n, int exponent) {
    if (exponent < -22 || exponent > 22) return false;
    const double power = kExactPowersOfTen[exponent < 0 ? -exponent : exponent];
    const double closest = exponent < 0 ? n / power : n * power;
    return closest == a;
}

// The first digit of a's rendering by (a) or (b), for a in [kFastLow,
// kFastHigh); 0 when the rendering must decide (c).
int scaledFirstDigit(double a) {
    int exponent = 0;
    const double scaled = scaleToUnit(a, &exponent);
    const int digit = static_cast<int>(scaled);
    const double fraction = scaled - digit;
    if (fraction >= kDigitMargin && fraction <= 1.0 - kDigitMargin) {
        return digit >= 1 && digit <= 9 ? digit : 0;  // (a)
    }
    const int nearest = static_cast<int>(scaled + 0.5);  // (b)
    if (nearest < 1 || nearest > 9) return 0;
    return isNearestTo(a, nearest, exponent) ? nearest : 0;
}

// The first three digits of a's rendering (point 6) by (a) or (b) applied to
// a * 10^(2-e) in [100, 1000); 0 when the rendering must decide (c). The
// scaled value carries three roundings (under 1e-12 absolute), the
// rendering moves it by at most half a unit of its 15th digit (5e-13).
int scaledFirstThreeDigits(double a) {
    int exponent = 0;
    const double scaled = scaleToUnit(a, &exponent) * 100.0;
    const int digits = static_cast<int>(scaled);
    const double fraction = scaled - digits;
    if (fraction >= kDigitMargin && fraction <= 1.0 - kDigitMargin) {
        return digits >= 100 && digits <= 999 ? digits : 0;  // (a)
    }
    const int nearest = static_cast<int>(scaled + 0.5);  // (b)
    if (nearest < 100 || nearest > 999) return 0;
    return isNearestTo(a, nearest, exponent - 2) ? nearest : 0;
}

// Point 6 read from the rendering itself: the digits before the exponent.
int firstThreeDigitsOfRendering(double v) {
    char text[kRealTextMax + 1];
    *formatReal(v, text) = '\0';
    int digits = 0;
    int taken = 0;
    for (const char* p = text; *p != '\0' && *p != 'e' && taken < 3; ++p) {
        if (!isDigit(*p) || (taken == 0 && *p == '0')) continue;
        digits = 10 * digits + (*p - '0');
        ++taken;
    }
    if (taken == 0) return -1;
    for (; taken < 3; ++taken) digits *= 10;
    return digits;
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

int firstThreeDigitsOfReal(double v) {
    const double a = std::fabs(v);
    if (a >= kFastLow && a < kFastHigh) {
        // scaledFirstThreeDigits' rule (a), inline: the common case.
        int exponent = 0;
        const double scaled = scaleToUnit(a, &exponent) * 100.0;
        const int digits = static_cast<int>(scaled);
        const double fraction = scaled - digits;
        if (fraction >= kDigitMargin && fraction <= 1.0 - kDigitMargin &&
            static_cast<unsigned>(digits - 100) < 900u) {
            return digits;
        }
        const int nearest = scaledFirstThreeDigits(a);
        if (nearest != 0) return nearest;
    } else if (!std::isfinite(a) || a == 0.0) {
        return -1;
    }
    return firstThreeDigitsOfRendering(a);
}

int firstTwoDigitsOfReal(double v) {
    const double a = std::fabs(v);
    if (a >= kFastLow && a < kFastHigh) {
        // Rule (a) on a * 10^(1-e) in [10, 100): its errors are a tenth of
        // those of the three-digit scaling, far inside the margin. Values
        // near a boundary (whole amounts like 120.0) take the three digits'
        // own rules.
        int exponent = 0;
        const double scaled = scaleToUnit(a, &exponent) * 10.0;
        const int digits = static_cast<int>(scaled);
        const double fraction = scaled - digits;
        if (fraction >= kDigitMargin && fraction <= 1.0 - kDigitMargin &&
            static_cast<unsigned>(digits - 10) < 90u) {
            return digits;
        }
    }
    const int digits = firstThreeDigitsOfReal(a);
    return digits < 0 ? -1 : digits / 10;
}

int firstThreeDigitsOfInteger(std::int64_t v) {
    std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (u == 0) return -1;
    if (u < (std::uint64_t{1} << 53)) {
        const int digits = scaledFirstThreeDigits(static_cast<double>(u));
        if (digits != 0) return digits;
    }
    // Beyond 15 digits, round to 15 with a tie going up, as the rendering
    // of a REAL does.
    constexpr std::uint64_t kFifteenDigits = 1000000000000000ULL;
    if (u >= kFifteenDigits) {
        std::uint64_t dropped = 1;
        while (u / dropped >= kFifteenDigits) dropped *= 10;
        const std::uint64_t rest = u % dropped;
        u /= dropped;
        if (rest >= dropped - rest) ++u;  // rest >= dropped / 2, without overflow
        if (u == kFifteenDigits) return 100;
    }
    while (u >= 1000) u /= 10;
    while (u < 100) u *= 10;
    return static_cast<int>(u);
}

}  // namespace ledgrix
