/*
 * Decides which digit group a number falls in under six tests and what share Benford's law expects
 * for that group, and keeps per-group counts and magnitude sums. groupIndex is the core: L2 and C2
 * work from the number itself, while the four leading-digit tests all derive from the first three
 * significant digits. digitGroup and benfordShare move between 0-based indices and group digits
 * through firstGroupDigits.
 */
#include "core/digits/digit_groups.h"

#include <array>
#include <cmath>
#include <limits>

#include "core/digits/leading_digits.h"
#include "core/common/row_count.h"

namespace ledgrix {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Point 5, each share computed once.
const std::array<double, 1000> kLeadingShares = [] {
    // Index 0 stays 0.0 and is never read, because benfordShare reaches this table only for F1, F2
    // and F3 digits, which start at 1.
    std::array<double, 1000> shares{};
    for (int d = 1; d < 1000; ++d) shares[d] = std::log10(1.0 + 1.0 / d);
    return shares;
}();

const std::array<double, 10> kSecondDigitShares = [] {
    std::array<double, 10> shares{};
    for (int d = 0; d < 10; ++d) {
        // The share of second digit d is summed over first digits k = 1..9; for example, d = 0
        // adds log10(1 + 1/10), log10(1 + 1/20), ... up to log10(1 + 1/90).
        for (int k = 1; k <= 9; ++k) shares[d] += std::log10(1.0 + 1.0 / (10 * k + d));
    }
    return shares;
}();

// The first three significant digits (100-999), or -1 (point 4).
int firstThreeDigits(const NumericValue& x) {
    return x.isInteger ? firstThreeDigitsOfInteger(x.integer) : firstThreeDigitsOfReal(x.real);
}

std::uint64_t integerMagnitude(std::int64_t v) {
    // Negating as unsigned turns the most negative int64 into 2^63 without signed overflow.
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

int lastTwoDigits(const NumericValue& x) {
    if (x.isInteger) {
        const std::uint64_t u = integerMagnitude(x.integer);
        // Magnitudes below 10 have no group; 12345 gives 45 and -1207 gives 7.
        return u < 10 ? -1 : static_cast<int>(u % 100);
    }
    // For example, 1234.5 rounds to 1235 and gives group 35.
    const double rounded = std::round(std::fabs(x.real));  // halves away from zero
    if (!std::isfinite(rounded) || rounded < 10.0) return -1;
    return static_cast<int>(std::fmod(rounded, 100.0));  // exact for whole doubles
}

int cents(const NumericValue& x) {
    if (x.isInteger) return x.integer == 0 ? -1 : 0;
    const double a = std::fabs(x.real);
    if (!std::isfinite(a) || a == 0.0) return -1;
    const double fraction = a - std::floor(a);  // exact (point 3)
    // fraction * 100 rounded half away from zero, exactly: the product is
    // p + error with both doubles (fma gives the error), and p - floor(p)
    // is exact, so the comparison with one half sees the true product. (A
    // rounded product alone turns 0.60499999999999998... into 60.5 and 61.)
    const double p = fraction * 100.0;
    const double error = std::fma(fraction, 100.0, -p);
    const double whole = std::floor(p);
    // The true product is p + error; one is added when its fraction, (p - whole) + error, reaches
    // one half, compared without first rounding that sum.
    const int c = static_cast<int>(whole) + ((p - whole) - 0.5 >= -error ? 1 : 0);
    // A fraction such as 0.996 gives 99 plus one, so 100, which wraps to group 0.
    return c == 100 ? 0 : c;
}

}  // namespace

std::optional<DigitTest> digitTestNamed(std::string_view name) {
    // Exactly two characters are required, so "F1x" names no test.
    if (name.size() != 2) return std::nullopt;
    const char a = upper(name[0]);
    const char b = upper(name[1]);
    if (a == 'F' && b == '1') return DigitTest::F1;
    if (a == 'S' && b == 'D') return DigitTest::SD;
    if (a == 'F' && b == '2') return DigitTest::F2;
    if (a == 'F' && b == '3') return DigitTest::F3;
    if (a == 'L' && b == '2') return DigitTest::L2;
    if (a == 'C' && b == '2') return DigitTest::C2;
    return std::nullopt;
}

const char* digitTestName(DigitTest test) {
    switch (test) {
        case DigitTest::F1: return "F1";
        case DigitTest::SD: return "SD";
        case DigitTest::F2: return "F2";
        case DigitTest::F3: return "F3";
        case DigitTest::L2: return "L2";
        case DigitTest::C2: return "C2";
    }
    return "";
}

int groupCount(DigitTest test) {
    switch (test) {
        case DigitTest::F1: return 9;
        case DigitTest::SD: return 10;
        case DigitTest::F2: return 90;
        case DigitTest::F3: return 900;
        case DigitTest::L2:
        case DigitTest::C2: return 100;
    }
    return 0;
}

int firstGroupDigits(DigitTest test) {
    switch (test) {
        case DigitTest::F1: return 1;
        case DigitTest::F2: return 10;
        case DigitTest::F3: return 100;
        default: return 0;
    }
}

int digitGroup(DigitTest test, const NumericValue& x) {
    // Adds the first group's digits back, so F2 index 24 gives 34; SD, L2 and C2 start at 0, so
    // their indices are their digits.
    const int index = groupIndex(test, x);
    return index < 0 ? -1 : index + firstGroupDigits(test);
}

int groupIndex(DigitTest test, const NumericValue& x) {
    switch (test) {
        case DigitTest::L2: return lastTwoDigits(x);
        case DigitTest::C2: return cents(x);
        default: break;
    }
    // From the first three digits 345: F1 gives index 2, SD gives 4, F2 gives 24 and F3 gives 245.
    const int digits = firstThreeDigits(x);
    if (digits < 0) return -1;
    switch (test) {
        case DigitTest::F1: return digits / 100 - 1;
        case DigitTest::SD: return digits / 10 % 10;
        case DigitTest::F2: return digits / 10 - 10;
        default: return digits - 100;
    }
}

double benfordShare(DigitTest test, int digits) {
    const int first = firstGroupDigits(test);
    // This check keeps both table indices in bounds: SD accepts 0-9, and F3 accepts 100-999.
    if (digits < first || digits >= first + groupCount(test)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    switch (test) {
        case DigitTest::SD: return kSecondDigitShares[digits];
        case DigitTest::L2:
        case DigitTest::C2: return 0.01;
        default: return kLeadingShares[digits];
    }
}

std::optional<ConformityLimits> conformityLimits(DigitTest test) {
    switch (test) {
        case DigitTest::F1: return ConformityLimits{0.006, 0.012, 0.015};
        case DigitTest::SD: return ConformityLimits{0.008, 0.010, 0.012};
        case DigitTest::F2: return ConformityLimits{0.0012, 0.0018, 0.0022};
        case DigitTest::F3: return ConformityLimits{0.00036, 0.00044, 0.00050};
        default: return std::nullopt;
    }
}

// Limits are tried in rising order, so a MAD equal to a limit takes the closer class; a NaN MAD
// fails every comparison and lands in Nonconformity.
const char* conformityClass(const ConformityLimits& limits, double mad) {
    if (mad <= limits.close) return "Close conformity";
    if (mad <= limits.acceptable) return "Acceptable conformity";
    if (mad <= limits.marginal) return "Marginally acceptable conformity";
    return "Nonconformity";
}

bool tallyValue(DigitTest test, std::span<DigitTally> record, const NumericValue& x, int sign) {
    // The record must hold groupCount(test) tallies, since the group index is used as it stands.
    return tallyValue(test, record.data(), x, sign);
}

void mergeTallies(std::span<DigitTally> into, std::span<const DigitTally> from) {
    // Records of the same test have equal sizes, so every group is added.
    for (std::size_t k = 0; k < into.size() && k < from.size(); ++k) {
        addRowCount(into[k].count, from[k].count);
        into[k].magnitudes.merge(from[k].magnitudes);
    }
}

}  // namespace ledgrix
