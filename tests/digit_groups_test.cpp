// The digit rules of the digit-analysis suite, its records (tally, remove,
// merge), its figures against plain long-double computations, and the
// chi-squared tail against independent high-precision values.
#include "core/digits/digit_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/common/value_text.h"
#include "core/digits/chi_squared_tail.h"
#include "core/digits/compensated_sum.h"
#include "core/digits/digit_statistics.h"
#include "core/digits/leading_digits.h"
#include "sqlfuncs/mantissa_tests.h"

namespace ledgrix {
namespace {

// ---- First three (and two) significant digits against the rendering ----

// The reference: the first three digits of the text the project renders,
// read before the exponent, padded with zeros.
int renderedFirstThree(double v) {
    // formatReal returns the end of what it wrote, and the string is terminated there.
    char text[kRealTextMax + 1];
    *formatReal(std::fabs(v), text) = '\0';
    std::string digits;
    // Reading stops at 'e', so exponent digits are ignored. Signs, the decimal point and leading
    // zeros are skipped. For 4.94065645841247e-324 the first digits are "494".
    for (const char* p = text; *p != '\0' && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && !(digits.empty() && *p == '0')) digits += *p;
    }
    // A text with no nonzero digit before any exponent has no group.
    if (digits.empty()) return -1;
    // Short renderings are padded with zeros: "5" becomes "500".
    digits.resize(3, '0');
    return std::stoi(digits.substr(0, 3));
}

void expectFirstThree(double v) {
    const int firstThree = renderedFirstThree(v);
    // hexfloat prints the exact double of a failing value.
    ASSERT_EQ(firstThreeDigitsOfReal(v), firstThree) << std::hexfloat << v;
    // The two-digit group is the three-digit one divided by 10, and -1 carries over unchanged.
    ASSERT_EQ(firstTwoDigitsOfReal(v), firstThree < 0 ? -1 : firstThree / 10) << std::hexfloat << v;
}

TEST(FirstThreeDigits, RealMatchesRenderingNearBoundaries) {
    // Around every n * 10^e for three-digit n at chosen points, a few units in
    // the last place either side, over the whole exponent range.
    for (int e = -324; e <= 308; ++e) {
        for (int n : {100, 101, 109, 110, 199, 200, 499, 500, 990, 999, 1000}) {
            // n followed by "e(e - 2)" puts the three digits at magnitude 10^e; for n = 100 and e
            // = 0 the text is "100e-2", which is 1.0. n = 1000 reaches the next decade's boundary.
            const std::string text = std::to_string(n) + "e" + std::to_string(e - 2);
            double v = std::strtod(text.c_str(), nullptr);
            // Decades at the edges can underflow to zero or overflow to infinity; those values are
            // skipped.
            if (!std::isfinite(v) || v == 0.0) continue;
            // Three steps toward zero, then seven values upward, cover three units in the last
            // place on each side of the point.
            for (int k = 0; k < 3; ++k) v = std::nextafter(v, 0.0);
            for (int k = 0; k < 7; ++k, v = std::nextafter(v, INFINITY)) {
                expectFirstThree(v);
                expectFirstThree(-v);
            }
        }
        // Mantissas placed just around a tie at 15 significant digits, where rounding decides the
        // leading digits.
        for (const char* mantissa : {"9.999999999999994", "9.999999999999995", "9.999999999999996",
                                     "1.099999999999995", "4.9999999999999949", "1.234999999999995"}) {
            const double v = std::strtod((std::string(mantissa) + "e" + std::to_string(e)).c_str(), nullptr);
            if (std::isfinite(v) && v != 0.0) expectFirstThree(v);
        }
    }
}

TEST(FirstThreeDigits, RealMatchesRenderingOnRandomValues) {
    std::mt19937_64 random(5);
    for (int i = 0; i < 300000; ++i) {
        // Raw bit patterns cover subnormals and infinities. NaN is skipped here and checked on its
        // own below.
        const double bits = std::bit_cast<double>(random());
        if (!std::isnan(bits)) expectFirstThree(bits);
        expectFirstThree(static_cast<double>(random() % 100000000) / 100.0);  // cents
        expectFirstThree(static_cast<double>(random() % 100000));              // whole amounts
    }
    // Exact ties at 15 digits round up.
    for (int i = 0; i < 20000; ++i) {
        // n15 lies in [1e14, 1e15), below 2^50, so n15 + 0.5 is an exact double. Its 16th
        // significant digit is 5, making an exact tie at 15 digits.
        const std::uint64_t n15 = 100000000000000ULL + random() % 900000000000000ULL;
        expectFirstThree(static_cast<double>(n15) + 0.5);
    }
    EXPECT_EQ(firstThreeDigitsOfReal(999999999999999.5), 100);  // a tie rendered as 1e+15
    EXPECT_EQ(firstThreeDigitsOfReal(0.1 + 0.2), 300);
    EXPECT_EQ(firstThreeDigitsOfReal(0.0), -1);
    EXPECT_EQ(firstThreeDigitsOfReal(std::numeric_limits<double>::infinity()), -1);
    EXPECT_EQ(firstThreeDigitsOfReal(std::numeric_limits<double>::quiet_NaN()), -1);
}

// The reference for an INTEGER: its exact decimal digits rounded to 15
// significant digits, a tie going up.
int integerFirstThree(std::int64_t v) {
    // Zero has no group.
    if (v == 0) return -1;
    std::string digits = std::to_string(v);
    if (digits[0] == '-') digits.erase(0, 1);
    if (digits.size() > 15) {
        // Only the 16th digit decides the rounding: 5 or more rounds up.
        const bool up = digits[15] >= '5';
        digits.resize(15);
        if (up) {
            int k = 14;
            while (k >= 0 && digits[k] == '9') digits[k--] = '0';
            if (k < 0) return 100;
            ++digits[k];
        }
    }
    // Short integers are padded: 5 gives "500" and 99 gives "990".
    digits.resize(std::max<std::size_t>(digits.size(), 3), '0');
    return std::stoi(digits.substr(0, 3));
}

TEST(FirstThreeDigits, IntegerMatchesRoundedDecimal) {
    // The fixed cases include both int64 limits; the minimum's sign is removed from its text.
    const std::int64_t fixed[] = {0, 1, -5, 99, 100, 12345, 999999999999999, 1000000000000000,
                                  9999999999999994, 9999999999999995, 1999999999999999, 1234999999999999949,
                                  12345678901234567, std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()};
    for (std::int64_t v : fixed) EXPECT_EQ(firstThreeDigitsOfInteger(v), integerFirstThree(v)) << v;
    // Its 16th digit is 5, so it rounds up to 1.00000000000000e16.
    EXPECT_EQ(firstThreeDigitsOfInteger(9999999999999995), 100);
    EXPECT_EQ(firstThreeDigitsOfInteger(9999999999999994), 999);
    std::mt19937_64 random(9);
    for (int i = 0; i < 200000; ++i) {
        // Shifting by a random amount spreads values over every bit width. Both signs are checked.
        const auto v = static_cast<std::int64_t>(random() >> (random() % 64));
        ASSERT_EQ(firstThreeDigitsOfInteger(v), integerFirstThree(v)) << v;
        ASSERT_EQ(firstThreeDigitsOfInteger(-v), integerFirstThree(-v)) << -v;
    }
}

// ---- Digit groups ----

TEST(DigitGroups, GroupsOfValues) {
    // Short names for the two factories keep the table compact.
    const auto R = NumericValue::ofReal;
    const auto I = NumericValue::ofInteger;
    // One expected group per test, with -1 for no group. For -4937.25: F1 is 4, SD is 9, F2 is 49
    // and F3 is 493; L2 is 37, the integer part's last two digits; C2 is 25, the cents. Integers
    // below 10 have no L2 group.
    const struct {
        NumericValue x;
        int f1, sd, f2, f3, l2, c2;
    } cases[] = {
        {I(5), 5, 0, 50, 500, -1, 0},
        {I(-5), 5, 0, 50, 500, -1, 0},
        {I(10), 1, 0, 10, 100, 10, 0},
        {I(1234), 1, 2, 12, 123, 34, 0},
        {I(0), -1, -1, -1, -1, -1, -1},
        {R(0.1 + 0.2), 3, 0, 30, 300, -1, 30},      // 15 digits: 0.3
        {R(100.0), 1, 0, 10, 100, 0, 0},             // an exact power of ten
        {R(1e-5), 1, 0, 10, 100, -1, 0},
        {R(9.995), 9, 9, 99, 999, 10, 99},           // 15 digits 9.995; the double lies below the half cent
        {R(10.0), 1, 0, 10, 100, 10, 0},
        {R(9.5), 9, 5, 95, 950, 10, 50},             // round(9.5) = 10 counts for L2
        {R(9.49), 9, 4, 94, 949, -1, 49},
        {R(-4937.25), 4, 9, 49, 493, 37, 25},
        {R(-0.07), 7, 0, 70, 700, -1, 7},
        {R(1234.995), 1, 2, 12, 123, 35, 99},        // the double 1234.99499999999989...
        {R(0.125), 1, 2, 12, 125, -1, 13},           // an exact half cent rounds away from zero
        {R(0.605), 6, 0, 60, 605, -1, 60},           // the double 0.60499999999999998...: below the half cent
        {R(3.815), 3, 8, 38, 381, -1, 81},           // the double 3.81499999999999994...
        {R(2.675), 2, 6, 26, 267, -1, 67},           // the double 2.67499999999999982...
        {R(1.005), 1, 0, 10, 100, -1, 0},            // the double 1.00499999999999989...
        {R(0.005), 5, 0, 50, 500, -1, 1},            // the double 0.00500000000000000010...: above the half cent
        {R(0.995 + 0.005), 1, 0, 10, 100, -1, 0},    // 1: cents 100 wrap to 0
        {I(12345678901234567), 1, 2, 12, 123, 67, 0},  // beyond 2^53: exact last digits
        {R(12345678901234567.0), 1, 2, 12, 123, 68, 0},  // the REAL is 12345678901234568
        {I(9999999999999999), 1, 0, 10, 100, 99, 0},  // 15 digits: 1.00000000000000e16
        {R(std::numeric_limits<double>::infinity()), -1, -1, -1, -1, -1, -1},
        {R(std::numeric_limits<double>::quiet_NaN()), -1, -1, -1, -1, -1, -1},
        {R(5e-324), 4, 9, 49, 494, -1, 0},           // the smallest subnormal, 4.94065645841247e-324
        {I(std::numeric_limits<std::int64_t>::min()), 9, 2, 92, 922, 8, 0},
    };
    for (const auto& c : cases) {
        // Only a label for failure messages. std::to_string prints six decimals, so tiny reals
        // show as 0.000000.
        const std::string name = c.x.isInteger ? std::to_string(c.x.integer) : std::to_string(c.x.real);
        EXPECT_EQ(digitGroup(DigitTest::F1, c.x), c.f1) << name;
        EXPECT_EQ(digitGroup(DigitTest::SD, c.x), c.sd) << name;
        EXPECT_EQ(digitGroup(DigitTest::F2, c.x), c.f2) << name;
        EXPECT_EQ(digitGroup(DigitTest::F3, c.x), c.f3) << name;
        EXPECT_EQ(digitGroup(DigitTest::L2, c.x), c.l2) << name;
        EXPECT_EQ(digitGroup(DigitTest::C2, c.x), c.c2) << name;
    }
}

TEST(DigitGroups, CentsAgreeWithExactProductOnRandomValues) {
    // |x| * 100 is exact in long double (53 + 7 bits), so roundl of it is
    // the definition itself.
    std::mt19937_64 random(17);
    for (int i = 0; i < 200000; ++i) {
        double x = std::bit_cast<double>(random());
        // Values that are not finite, exceed 1e15 or are zero are replaced by thousandths below
        // 10000.
        if (!std::isfinite(x) || std::fabs(x) > 1e15 || x == 0.0) x = static_cast<double>(random() % 10000000) / 1000.0;
        // The replacement itself can be zero, which has no group.
        if (x == 0.0) continue;
        // std::round on the long double rounds halves away from zero: 0.125 becomes 12.5, then 13,
        // as the table above expects.
        const long double exact = std::round(std::fabs(static_cast<long double>(x)) * 100.0L);
        // The remainder modulo 100 is the cents, so an amount of 100 cents wraps to 0.
        const int expected = static_cast<int>(std::fmod(exact, 100.0L));
        ASSERT_EQ(digitGroup(DigitTest::C2, NumericValue::ofReal(x)), expected) << std::hexfloat << x;
    }
}

TEST(DigitGroups, TestNamesAndShares) {
    EXPECT_EQ(digitTestNamed("F2"), DigitTest::F2);
    EXPECT_EQ(digitTestNamed("sd"), DigitTest::SD);
    EXPECT_EQ(digitTestNamed("c2"), DigitTest::C2);
    // Matching ignores case but nothing else: a trailing space, a missing digit or an unknown
    // letter all fail.
    for (const char* bad : {"", "F", "F4", "F2 ", "D2", "L1", "F22"}) EXPECT_FALSE(digitTestNamed(bad)) << bad;
    for (DigitTest test : {DigitTest::F1, DigitTest::SD, DigitTest::F2, DigitTest::F3, DigitTest::L2, DigitTest::C2}) {
        long double total = 0;
        // The first group of each test: 1 for F1, 10 for F2, 0 for SD.
        const int first = firstGroupDigits(test);
        // Summed in long double, so the shares themselves, not the summation, decide the 1e-14
        // check.
        for (int d = first; d < first + groupCount(test); ++d) total += benfordShare(test, d);
        EXPECT_NEAR(static_cast<double>(total), 1.0, 1e-14) << digitTestName(test);
        // Groups just outside the range on either side get NaN.
        EXPECT_TRUE(std::isnan(benfordShare(test, first - 1)));
        EXPECT_TRUE(std::isnan(benfordShare(test, first + groupCount(test))));
    }
    // The second digit: sum over k of log10(1 + 1/(10k + d)).
    // From mpmath at 30 digits.
    EXPECT_NEAR(benfordShare(DigitTest::SD, 0), 0.11967926859688076667, 1e-16);
    EXPECT_NEAR(benfordShare(DigitTest::SD, 9), 0.084997352057692199898, 1e-16);
    // log10(1 + 1/10) = log10(1.1).
    EXPECT_DOUBLE_EQ(benfordShare(DigitTest::F2, 10), std::log10(1.1));
}

// A MAD that equals a limit stays in the better class. For F1, 0.006 is Close conformity while
// 0.0060001 is only Acceptable.
TEST(DigitGroups, ConformityLimitsAreInclusive) {
    const struct {
        DigitTest test;
        double mad;
        const char* expected;
    } cases[] = {
        {DigitTest::F1, 0.006, "Close conformity"},
        {DigitTest::F1, 0.0060001, "Acceptable conformity"},
        {DigitTest::F1, 0.012, "Acceptable conformity"},
        {DigitTest::F1, 0.015, "Marginally acceptable conformity"},
        {DigitTest::F1, 0.0151, "Nonconformity"},
        {DigitTest::SD, 0.009, "Acceptable conformity"},
        {DigitTest::SD, 0.011, "Marginally acceptable conformity"},
        {DigitTest::F2, 0.0012, "Close conformity"},
        {DigitTest::F2, 0.0019, "Marginally acceptable conformity"},
        {DigitTest::F2, 0.0023, "Nonconformity"},
        {DigitTest::F3, 0.0004, "Acceptable conformity"},
        {DigitTest::F3, 0.00051, "Nonconformity"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(conformityClass(*conformityLimits(c.test), c.mad), c.expected) << c.mad;
    }
    // L2 and C2 have no conformity limits.
    EXPECT_FALSE(conformityLimits(DigitTest::L2));
    EXPECT_FALSE(conformityLimits(DigitTest::C2));
}

// ---- The chi-squared tail ----

TEST(ChiSquaredTail, AgreesWithHighPrecisionValues) {
    // Q(df/2, chi2/2) and its natural logarithm from mpmath 1.3.0
    // (gammainc(df/2, chi2/2, inf, regularized=True) at 60 digits, Debian's
    // python3-mpmath); 0.0 where the tail is below the doubles.
    const struct {
        int df;
        // p is Q itself and logP its natural logarithm.
        double chi2, p, logP;
    } cases[] = {
        {8, 0.5, 9.9986663034948593762e-1, -0.00013337854503674988306},
        {8, 7.6517426989499855, 4.682063813003673806e-1, -0.7588460945855551446},
        {89, 166.816238777126, 1.139445906837215903e-6, -13.684968460350845096},
        {9, 30, 4.3872177097947948895e-4, -7.7316451249019924656},
        {899, 850, 8.7727591077960429546e-1, -0.13093372858611759077},
        {899, 1200, 5.6811719484971218101e-11, -23.591278482523574217},
        {89, 1400, 1.5198746938860387307e-234, -538.38628386737959218},
        {89, 1460, 8.8018859995200164547e-247, -566.56355195288069756},
        {99, 1500, 6.4669843672284276159e-249, -571.47697825037014041},
        {8, 1300, 2.3506152837959175937e-275, -632.35622345658424746},  // just above the switch at 1e-280
        {8, 1340, 5.3053779927319604151e-284, -652.26544538861697692},  // just below it
        {89, 5000, 0.0, -2283.0587880556313541},
        {8, 4000, 0.0, -1978.9875517159769481},
        {899, 10000, 0.0, -3473.9170165561346646},
        {99, 3000, 0.0, -1287.8932494307928952},
        {9, 1000000.0, 0.0, -499956.52545774991679},
        {89, 25000000.0, 0.0, -12499412.578426705579},
    };
    for (const auto& c : cases) {
        const double p = chiSquaredUpperTail(c.chi2, c.df);
        // Where the tail is below the smallest double, the function must return exactly 0 while
        // the logarithm stays finite.
        if (c.p == 0.0) {
            EXPECT_EQ(p, 0.0) << c.df << " " << c.chi2;
        } else {
            // Agreement to 1e-13 relative to the reference.
            EXPECT_NEAR(p, c.p, 1e-13 * c.p) << c.df << " " << c.chi2;
        }
        EXPECT_NEAR(logChiSquaredUpperTail(c.chi2, c.df), c.logP, 1e-13 * std::fabs(c.logP)) << c.df << " " << c.chi2;
    }
    // A chi-squared of 0 gives the whole tail, 1, and its logarithm 0.
    EXPECT_EQ(chiSquaredUpperTail(0.0, 8), 1.0);
    EXPECT_EQ(logChiSquaredUpperTail(0.0, 8), 0.0);
    // NaN input propagates.
    EXPECT_TRUE(std::isnan(chiSquaredUpperTail(std::numeric_limits<double>::quiet_NaN(), 8)));
}

TEST(ChiSquaredTail, LogarithmIsContinuousAcrossTheSwitch) {
    // The direct logarithm and the continued fraction meet without a step.
    for (int df : {8, 9, 89, 99, 899}) {
        // Steps from chi2 = df in units of 1 until the tail falls below 1e-280, the point where
        // the logarithm changes method.
        double chi2 = df;
        while (chiSquaredUpperTail(chi2, df) >= 1e-280) chi2 += 1.0;
        // Two evaluations 1e-6 apart, one just below the found point.
        const double below = logChiSquaredUpperTail(chi2 - 1e-6, df);
        const double above = logChiSquaredUpperTail(chi2, df);
        // The expected difference is the step times the leading asymptotic slope of -log Q, 0.5 *
        // (1 - (df - 2) / chi2). A jump between the two methods would show as an error far above
        // 1e-9.
        EXPECT_NEAR(below - above, 1e-6 * 0.5 * (1.0 - (df - 2.0) / chi2), 1e-9) << df;
    }
}

// ---- Records: tally, remove, merge ----

std::vector<NumericValue> randomColumn(std::mt19937_64& random, int size) {
    // A mixed column. Two cases in five are integers of random bit width, sometimes less 1000, or
    // zeros, which have no group. The other three are cent amounts from 0.01 to 1e9, a quarter of
    // them negative.
    std::vector<NumericValue> column;
    std::uniform_real_distribution<double> logAmount(-2.0, 9.0);
    for (int i = 0; i < size; ++i) {
        switch (random() % 5) {
            case 0: column.push_back(NumericValue::ofInteger(static_cast<std::int64_t>(random() >> (random() % 64)) - 
                                                              static_cast<std::int64_t>(random() % 2) * 1000)); break;
            case 1: column.push_back(NumericValue::ofReal(0.0)); break;
            default: {
                const double amount = std::round(std::pow(10.0, logAmount(random)) * 100.0) / 100.0;
                column.push_back(NumericValue::ofReal(random() % 4 == 0 ? -amount : amount));
            }
        }
    }
    return column;
}

// All six tests, in the order the SQL error message lists them.
constexpr DigitTest kAllTests[] = {DigitTest::F1, DigitTest::SD, DigitTest::F2,
                                   DigitTest::F3, DigitTest::L2, DigitTest::C2};

// Counts must agree exactly; sums of magnitudes to 1e-13 relative.
void expectSameTallies(std::span<const DigitTally> a, std::span<const DigitTally> b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].count, b[k].count) << what << " group " << k;
        const double x = a[k].magnitudes.value(), y = b[k].magnitudes.value();
        EXPECT_NEAR(x, y, 1e-13 * std::fabs(y)) << what << " group " << k;
    }
}

TEST(DigitRecords, MergedPartsEqualTheWhole) {
    std::mt19937_64 random(23);
    for (DigitTest test : kAllTests) {
        for (int round = 0; round < 20; ++round) {
            const auto column = randomColumn(random, 3000);
            std::vector<DigitTally> whole(groupCount(test)), merged(groupCount(test));
            for (const auto& x : column) tallyValue(test, whole, x, +1);
            // Split at random points, tally each part alone, merge the parts.
            std::vector<std::size_t> cuts = {0, column.size()};
            for (int c = 0; c < 4; ++c) cuts.push_back(random() % column.size());
            std::sort(cuts.begin(), cuts.end());
            for (std::size_t part = 0; part + 1 < cuts.size(); ++part) {
                std::vector<DigitTally> tallies(groupCount(test));
                for (std::size_t i = cuts[part]; i < cuts[part + 1]; ++i) tallyValue(test, tallies, column[i], +1);
                // Each part is merged into the running total, so the result also checks that
                // merging is associative over the parts.
                mergeTallies(merged, tallies);
            }
            expectSameTallies(merged, whole, digitTestName(test));
        }
    }
}

TEST(DigitRecords, RemovingRowsGivesTheFreshRecord) {
    // A sliding frame of 50 rows over amounts from 0.01 to 1e9 and integers
    // below 2^40, against a fresh record of the frame's rows.
    std::mt19937_64 random(29);
    std::vector<NumericValue> column;
    for (const auto& x : randomColumn(random, 3000)) {
        // C++ % keeps the sign, so integers stay below 2^40 in magnitude with their sign
        // unchanged.
        column.push_back(x.isInteger ? NumericValue::ofInteger(x.integer % (std::int64_t{1} << 40)) : x);
    }
    for (DigitTest test : kAllTests) {
        std::vector<DigitTally> sliding(groupCount(test));
        for (std::size_t i = 0; i < column.size(); ++i) {
            tallyValue(test, sliding, column[i], +1);
            // From the 51st row on, the row 50 places back leaves, keeping the window at 50 rows.
            if (i >= 50) tallyValue(test, sliding, column[i - 50], -1);
            // Only every 37th step is checked against a fresh record.
            if (i % 37 != 0) continue;
            std::vector<DigitTally> fresh(groupCount(test));
            // The fresh window covers i - 49 through i: the same 50 rows, or fewer at the start.
            for (std::size_t k = i >= 50 ? i - 49 : 0; k <= i; ++k) tallyValue(test, fresh, column[k], +1);
            expectSameTallies(sliding, fresh, digitTestName(test));
        }
    }
}

TEST(DigitRecords, HugeValuePassingThroughLeavesNoTrace) {
    // 1.5e300 enters and leaves a group beside amounts: the amounts keep
    // plain double accuracy meanwhile, and a group that empties sums to 0.
    std::vector<DigitTally> record(groupCount(DigitTest::F1));
    const auto R = NumericValue::ofReal;
    tallyValue(DigitTest::F1, record, R(123.45), +1);
    tallyValue(DigitTest::F1, record, R(1.5e300), +1);
    tallyValue(DigitTest::F1, record, R(0.17), +1);
    tallyValue(DigitTest::F1, record, R(1.5e300), -1);
    // After the huge value leaves, the two amounts remain to 1e-13, with no residue from 1.5e300.
    EXPECT_NEAR(record[0].magnitudes.value(), 123.45 + 0.17, 1e-13);
    tallyValue(DigitTest::F1, record, R(123.45), -1);
    tallyValue(DigitTest::F1, record, R(0.17), -1);
    EXPECT_EQ(record[0].count, 0);
    // Once every value has left, the group is back to exactly zero, in count and in sum.
    EXPECT_EQ(record[0].magnitudes.value(), 0.0);
}

TEST(CompensatedSum, RemovalLeavesTheExactRest) {
    // Values within 2^53 of one another: the rest is exact.
    CompensatedSum sum;
    for (double v : {1e15, 3.25, 0.1, 7e14, 0.2}) sum.add(v);
    // Removing the two large values must leave the small ones exactly, to one final rounding.
    sum.remove(1e15);
    sum.remove(7e14);
    // The exact total of the three doubles, rounded once.
    EXPECT_EQ(sum.value(), static_cast<double>(3.25L + static_cast<long double>(0.1) + static_cast<long double>(0.2)));
    CompensatedSum a, b;
    a.add(1e20);
    b.add(1.0);
    b.add(-1e20);
    // a holds 1e20 and b holds 1 - 1e20. Merging must cancel the large terms and leave exactly 1.
    a.merge(b);
    EXPECT_EQ(a.value(), 1.0);
}

// Counts of 2^1023 multiples beyond int32, as a state read from bytes may
// claim them, merge to the infinity of their sign (the sanitized build
// fails on an overflow).
TEST(CompensatedSum, MergedExcessesBeyondInt32SaturateAtTheirSign) {
    for (const std::int32_t sign : {1, -1}) {
        CompensatedSum a, b;
        a.extended = b.extended = true;
        // The counters are set directly, so the merge sees 2e9 + 2e9, beyond INT32_MAX
        // (2147483647).
        a.excess = sign * 2'000'000'000;
        b.excess = sign * 2'000'000'000;
        a.merge(b);
        EXPECT_EQ(a.excess, sign > 0 ? INT32_MAX : INT32_MIN);
        // A saturated count reads back as an infinity of the same sign.
        EXPECT_EQ(a.value(), sign * HUGE_VAL);
    }
}

// ---- The figures against plain long-double computations ----

// Two passes in long double over the groups the reference gives.
struct ReferenceFigures {
    // The figures the reference computes in long double, to compare with summarizeDigits.
    long double n = 0, mad = 0, chi2 = 0, ks = 0, summationMad = 0, excessMad = 0;
    std::vector<long double> z, sumShare;
};

// The first pass tallies counts and magnitudes per group, using digitGroup for the grouping. The
// comparison therefore checks the figures, not the digit rules.
ReferenceFigures referenceFigures(DigitTest test, const std::vector<NumericValue>& column) {
    const int first = firstGroupDigits(test);
    const int groups = groupCount(test);
    std::vector<long double> counts(groups), sums(groups);
    ReferenceFigures r;
    long double total = 0;
    for (const auto& x : column) {
        const int d = digitGroup(test, x);
        if (d < 0) continue;
        // Groups start at firstGroupDigits, so d - first indexes from 0.
        counts[d - first] += 1;
        const long double a = x.isInteger ? std::fabs(static_cast<long double>(x.integer)) : std::fabs(static_cast<long double>(x.real));
        sums[d - first] += a;
        total += a;
        r.n += 1;
    }
    long double cumulative = 0;
    for (int k = 0; k < groups; ++k) {
        const int d = first + k;
        long double p;
        // The SD share sums log10(1 + 1/(10j + d)) over first digits j from 1 to 9.
        if (test == DigitTest::SD) {
            p = 0;
            for (int j = 1; j <= 9; ++j) p += std::log10(1.0L + 1.0L / (10 * j + d));
        } else if (test == DigitTest::L2 || test == DigitTest::C2) {
            // The last-two-digit and cents tests expect 100 equal shares of 0.01.
            p = 0.01L;
        } else {
            // The Benford share of leading digits d: log10(1 + 1/d), or 0.30103 for d = 1.
            p = std::log10(1.0L + 1.0L / d);
        }
        const long double share = counts[k] / r.n;
        // MAD: the mean absolute difference between observed and expected shares.
        r.mad += std::fabs(share - p) / groups;
        r.chi2 += (counts[k] - r.n * p) * (counts[k] - r.n * p) / (r.n * p);
        cumulative += share - p;
        // KS: the largest absolute difference between the cumulative observed and expected shares.
        r.ks = std::max(r.ks, std::fabs(cumulative));
        // The summation MAD compares each group's share of the total magnitude with an equal share
        // of 1/groups.
        r.summationMad += std::fabs(sums[k] / total - 1.0L / groups) / groups;
        // Starts excessMad at minus the mean of sqrt(2p(1-p)/(pi n)) over groups. The MAD is added
        // after the loop, giving MAD minus that mean.
        r.excessMad -= std::sqrt(2 * p * (1 - p) / (3.14159265358979323846264L * r.n)) / groups;
        const long double difference = std::fabs(share - p);
        const long double correction = 1 / (2 * r.n);
        // The continuity correction 1/(2n) is subtracted only when it is smaller than the
        // difference. At n = 400 it is 0.00125, so a difference of 0.001 keeps its full size.
        r.z.push_back((difference - (correction < difference ? correction : 0)) / std::sqrt(p * (1 - p) / r.n));
        r.sumShare.push_back(sums[k] / total);
    }
    r.excessMad += r.mad;
    return r;
}

// The tolerance is absolute for expected values below 1 and relative above.
void expectClose(double actual, long double expected, const char* what, double tolerance = 1e-12) {
    EXPECT_NEAR(actual, static_cast<double>(expected), tolerance * std::max(1.0L, std::fabs(expected))) << what;
}

TEST(DigitStatistics, AgreeWithPlainComputationForEveryTest) {
    std::mt19937_64 random(31);
    for (DigitTest test : kAllTests) {
        // A tiny, a middle and a large column for each test.
        for (int size : {7, 400, 20000}) {
            const auto column = randomColumn(random, size);
            std::vector<DigitTally> record(groupCount(test));
            for (const auto& x : column) tallyValue(test, record, x, +1);
            const ReferenceFigures r = referenceFigures(test, column);
            const DigitSummary s = summarizeDigits(test, record);
            SCOPED_TRACE(std::string(digitTestName(test)) + " n=" + std::to_string(size));
            EXPECT_EQ(s.n, static_cast<std::int64_t>(r.n));
            expectClose(s.mad, r.mad, "mad");
            expectClose(s.excessMad, r.excessMad, "excess mad");
            expectClose(s.chi2, r.chi2, "chi2");
            expectClose(s.ks, r.ks, "ks");
            expectClose(s.summationMad, r.summationMad, "summation mad");
            // 1.36 / sqrt(n). For the 772 rows of the first file's sample that is 1.36 / 27.785,
            // about 0.048947, the ks_critical figure expected there.
            expectClose(s.ksCritical, 1.36L / std::sqrt(r.n), "ks critical");
            EXPECT_EQ(s.df, groupCount(test) - 1);
            EXPECT_NEAR(s.p, chiSquaredUpperTail(static_cast<double>(r.chi2), s.df), 1e-12);
            // The single-figure functions must return exactly the summary's values, not merely
            // close ones.
            EXPECT_EQ(digitMad(test, record), s.mad);
            EXPECT_EQ(digitChiSquared(test, record), s.chi2);
            EXPECT_EQ(digitKs(test, record), s.ks);
            // One row per group, in group order, carrying z and the sum share.
            const auto rows = digitGroupRows(test, record);
            ASSERT_EQ(rows.size(), r.z.size());
            for (std::size_t k = 0; k < rows.size(); ++k) {
                expectClose(rows[k].z, r.z[k], "z");
                expectClose(rows[k].sumShare, r.sumShare[k], "sum share");
            }
        }
    }
}

TEST(DigitStatistics, EmptyRecordHasNoFigures) {
    std::vector<DigitTally> record(groupCount(DigitTest::F1));
    const DigitSummary s = summarizeDigits(DigitTest::F1, record);
    EXPECT_EQ(s.n, 0);
    // With nothing counted, every figure is NaN and the conformity pointer is null.
    EXPECT_TRUE(std::isnan(s.mad) && std::isnan(s.chi2) && std::isnan(s.p) && std::isnan(s.logP));
    EXPECT_EQ(s.conformity, nullptr);
}

// ---- Mantissas and the distortion factor ----

TEST(MantissaTests, AgreeWithPlainComputation) {
    std::mt19937_64 random(37);
    const auto column = randomColumn(random, 5000);
    MantissaRecord record{};
    DistortionRecord distortion{};
    for (const auto& x : column) {
        tallyMantissa(record, x, +1);
        tallyDistortion(distortion, x, +1);
    }
    // Two passes in long double.
    std::vector<long double> m;
    long double collapsedSum = 0, collapsedCount = 0;
    for (const auto& x : column) {
        // The reference works in long double.
        const long double v = x.isInteger ? static_cast<long double>(x.integer) : x.real;
        // Zeros have no mantissa and are skipped.
        if (v == 0) continue;
        const long double e = std::log10(std::fabs(v));
        // The mantissa is the fractional part of log10|v|. For 4937.25, log10 is about 3.6934851,
        // so the mantissa is 0.6934851.
        m.push_back(e - std::floor(e));
        if (v >= 10) {
            // Values of 10 or more are scaled to two integer digits: 4937.25 / 10^(3 - 1) =
            // 49.3725. Negative values and values below 10 are left out.
            collapsedSum += v / std::pow(10.0L, std::floor(e) - 1);
            collapsedCount += 1;
        }
    }
    const long double n = m.size();
    long double mean = 0, c2 = 0, c3 = 0, c4 = 0, cosines = 0, sines = 0;
    for (long double v : m) mean += v / n;
    for (long double v : m) {
        // Central moments divide by n, as population moments do.
        c2 += (v - mean) * (v - mean) / n;
        c3 += (v - mean) * (v - mean) * (v - mean) / n;
        c4 += (v - mean) * (v - mean) * (v - mean) * (v - mean) / n;
        cosines += std::cos(2 * 3.14159265358979323846264L * v);
        sines += std::sin(2 * 3.14159265358979323846264L * v);
    }
    // l2 is the squared length of the mean of the points on the unit circle at angles 2 pi m.
    const long double l2 = (cosines / n) * (cosines / n) + (sines / n) * (sines / n);
    const MantissaSummary s = summarizeMantissas(record);
    EXPECT_EQ(s.n, static_cast<std::int64_t>(n));
    // log10 of a double carries its own rounding: 1e-12 on the moments.
    expectClose(s.mean, mean, "mean");
    expectClose(s.variance, c2, "variance");
    expectClose(s.skewness, c3 / std::pow(c2, 1.5L), "skewness", 1e-10);
    expectClose(s.excessKurtosis, c4 / (c2 * c2) - 3, "excess kurtosis", 1e-10);
    expectClose(s.l2, l2, "l2", 1e-10);
    // The expected p is exp(-n * l2).
    expectClose(s.p, std::exp(-n * l2), "p", 1e-10);
    // The percent difference between the mean collapsed value and 39.0865.
    expectClose(distortionFactor(distortion),
                100 * (collapsedSum / collapsedCount - 39.0865L) / 39.0865L, "distortion factor");

    // Merged parts equal the whole; removal gives the fresh record.
    MantissaRecord left{}, right{};
    DistortionRecord leftD{}, rightD{};
    for (std::size_t i = 0; i < column.size(); ++i) {
        // Rows before index 1234 go to the left record, the rest to the right.
        tallyMantissa(i < 1234 ? left : right, column[i], +1);
        tallyDistortion(i < 1234 ? leftD : rightD, column[i], +1);
    }
    mergeMantissas(left, right);
    mergeDistortions(leftD, rightD);
    const MantissaSummary merged = summarizeMantissas(left);
    EXPECT_EQ(merged.n, s.n);
    EXPECT_NEAR(merged.variance, s.variance, 1e-15);
    EXPECT_NEAR(merged.excessKurtosis, s.excessKurtosis, 1e-13);
    EXPECT_NEAR(merged.l2, s.l2, 1e-15);
    EXPECT_NEAR(distortionFactor(leftD), distortionFactor(distortion), 1e-12);
    for (std::size_t i = 0; i < 1234; ++i) {
        // Removing the left part's rows from the full record must leave what a fresh record of the
        // right part holds.
        tallyMantissa(record, column[i], -1);
        tallyDistortion(distortion, column[i], -1);
    }
    MantissaRecord tail{};
    for (std::size_t i = 1234; i < column.size(); ++i) tallyMantissa(tail, column[i], +1);
    EXPECT_EQ(summarizeMantissas(record).n, summarizeMantissas(tail).n);
    EXPECT_NEAR(summarizeMantissas(record).skewness, summarizeMantissas(tail).skewness, 1e-12);
    EXPECT_NEAR(distortionFactor(distortion), distortionFactor(rightD), 1e-12);
}

TEST(MantissaTests, CollapsedValuesAndMantissas) {
    const struct {
        double x, collapsed, mantissa;
    } cases[] = {
        {10.0, 10.0, 0.0},
        {99.99, 99.99, 0.99995656838},
        {100.0, 10.0, 0.0},
        {4937.25, 49.3725, 0.693485118484},
        {1e22, 10.0, 0.0},
        {2.5e25, 25.0, 0.39794000867},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(collapsedValue(NumericValue::ofReal(c.x)), c.collapsed) << c.x;
        EXPECT_NEAR(mantissaOf(NumericValue::ofReal(c.x)), c.mantissa, 1e-5) << c.x;
    }
    // 9.99 is below 10 and -50 is negative, so neither has a collapsed value.
    EXPECT_TRUE(std::isnan(collapsedValue(NumericValue::ofReal(9.99))));
    EXPECT_TRUE(std::isnan(collapsedValue(NumericValue::ofReal(-50.0))));
    EXPECT_TRUE(std::isnan(mantissaOf(NumericValue::ofInteger(0))));
    // An integer beyond 2^53 collapses to the double nearest 12.3456789012345678, compared for
    // exact equality.
    EXPECT_EQ(collapsedValue(NumericValue::ofInteger(123456789012345678)), 12.3456789012345678);
}

}  // namespace
}  // namespace ledgrix
