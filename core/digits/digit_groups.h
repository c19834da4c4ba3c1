// Digit groups of the digit-analysis suite: the tests, which group a number
// falls in, the shares Benford's law expects, and the record an aggregate
// keeps per digit group.
//
//  1. Tests and their groups:
//       F1  first significant digit, 1-9          every nonzero number
//       SD  second significant digit, 0-9         every nonzero number
//       F2  first two significant digits, 10-99   every nonzero number
//       F3  first three significant digits, 100-999  every nonzero number
//       L2  round(|x|) mod 100, 0-99              numbers with round(|x|) >= 10
//       C2  round(|x| * 100) mod 100, 0-99        every nonzero number
//     Names are taken in either case ("f2" is F2).
//  2. Significant digits are those of |x| written with 15 significant digits
//     (leading_digits.h point 6), so 0.1 + 0.2 counts as 3 and 5 has F2
//     group 50 and second digit 0. INTEGER values keep their exact value:
//     L2 of 12345678901234567 is 67; REAL values are the doubles they are.
//  3. round() rounds halves away from zero, as SQLite's round() does. C2 is
//     computed from the fraction of |x| (exact in a double), times 100 and
//     rounded without an intermediate rounding, so every REAL has the cents
//     of the exact value it holds: 9.995, 0.605 and 3.815 all lie a hair
//     below the half cent and give 99, 60 and 81. Every REAL of 2^52 and
//     above, and every INTEGER, has cents 0.
//  4. Zero, infinities and NaN are never counted.
//  5. Expected shares: log10(1 + 1/d) for F1, F2, F3; the sum over k = 1..9
//     of log10(1 + 1/(10k + d)) for SD; 1/100 for L2 and C2.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/digits/compensated_sum.h"

namespace ledgrix {

enum class DigitTest : std::int32_t { F1 = 1, SD, F2, F3, L2, C2 };

// A number as SQLite holds it: INTEGER values stay exact.
struct NumericValue {
    bool isInteger = false;
    std::int64_t integer = 0;
    double real = 0.0;

    static NumericValue ofInteger(std::int64_t v) { return {true, v, 0.0}; }
    static NumericValue ofReal(double v) { return {false, 0, v}; }
    // |x| as a double (rounded for INTEGER values beyond 2^53).
    double magnitude() const {
        if (!isInteger) return std::fabs(real);
        const auto u = static_cast<std::uint64_t>(integer);
        return static_cast<double>(integer < 0 ? 0 - u : u);
    }
};

// The test of a name (point 1); empty for any other text.
std::optional<DigitTest> digitTestNamed(std::string_view name);
const char* digitTestName(DigitTest test);

// The number of digit groups, the first group's digits, the degrees of
// freedom of the chi-squared test (groups - 1).
int groupCount(DigitTest test);
int firstGroupDigits(DigitTest test);
inline int degreesOfFreedom(DigitTest test) { return groupCount(test) - 1; }

// The digits of x's group under the test (points 1-4), or -1 when x is not
// counted.
int digitGroup(DigitTest test, const NumericValue& x);

// x's group as an index from 0 (the first group) to groupCount(test) - 1,
// or -1 when x is not counted.
int groupIndex(DigitTest test, const NumericValue& x);

// The expected share of a group (point 5), by its digits; NaN for digits
// outside the test's groups.
double benfordShare(DigitTest test, int digits);

// Nigrini's limits of the mean absolute deviation for close, acceptable and
// marginally acceptable conformity; empty for L2 and C2.
struct ConformityLimits {
    double close, acceptable, marginal;
};
std::optional<ConformityLimits> conformityLimits(DigitTest test);

// The class of a MAD: a MAD at or below a limit is in that limit's class.
const char* conformityClass(const ConformityLimits& limits, double mad);

// What an aggregate keeps per digit group: the number of values and the sum
// of their |x|. A record is an array of groupCount(test) tallies in group
// order; all-zero memory is the empty record.
struct DigitTally {
    std::int64_t count;
    CompensatedSum magnitudes;
};

// Adds x to (sign +1) or removes it from (sign -1) the record; false when x
// is not counted. A group left without values sums to 0 exactly, whatever
// passed through it.
inline bool tallyValue(DigitTest test, DigitTally* record, const NumericValue& x, int sign) {
    const int index = groupIndex(test, x);
    if (index < 0) return false;
    DigitTally& tally = record[index];
    tally.count += sign;
    tally.magnitudes.add(sign * x.magnitude());
    if (sign < 0 && tally.count == 0) tally.magnitudes = CompensatedSum{};
    return true;
}
bool tallyValue(DigitTest test, std::span<DigitTally> record, const NumericValue& x, int sign);

// The record of the union of two records' values: adds from into into.
void mergeTallies(std::span<DigitTally> into, std::span<const DigitTally> from);

}  // namespace ledgrix
