// The leading-digit rules of the benford aggregate, and the proof that the
// INTEGER and REAL shortcuts give the class of the rendered text for every
// value.
#include "core/digits/leading_digits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/common/value_text.h"

namespace ledgrix {
namespace {

TEST(LeadingDigits, ClassesOfTexts) {
    const struct {
        const char* text;
        int first;
        int firstTwo;
    } cases[] = {
        {"1234", 1, 12},
        {"0.00452", 4, 45},
        {"-7", 7, -1},          // nothing follows the 7
        {"9", 9, -1},           // shorter than 2 characters
        {"07", 7, -1},
        {"100", 1, 10},
        {"0.0405", 4, 40},      // the zero after the 4 counts
        {"-5.5", 5, 55},        // the point is passed over
        {"1,234", 1, 12},
        {"$1,234.50", 1, 12},
        {"  0042", 4, 42},
        {"1.5e-08", 1, 15},
        {"1e5", 1, 15},         // an exponent digit is a digit
        {"2e+20", 2, 22},
        {"x9", 9, -1},
        {"5 apples 3", 5, 53},
        {"-0.0452", 4, 45},
        {"abc 4", 4, -1},
        {"0", -1, -1},
        {"", -1, -1},
        {"abc", -1, -1},
        {"0.000", -1, -1},
        {"\xb9" "7", 7, -1},    // a byte above ASCII is no digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstDigit(c.text), c.first) << '"' << c.text << '"';
        EXPECT_EQ(firstTwoDigits(c.text), c.firstTwo) << '"' << c.text << '"';
    }
}

TEST(LeadingDigits, SecondDigitReachesTwentyCharacters) {
    const std::string nineteen(19, 'x');
    EXPECT_EQ(firstTwoDigits(("1" + nineteen + "5").c_str()), 15);
    EXPECT_EQ(firstTwoDigits(("1" + nineteen + "x5").c_str()), -1);
    EXPECT_EQ(firstTwoDigits(("00" + std::string("1") + nineteen + "0").c_str()), 10);
    // The reach ends where the text ends.
    EXPECT_EQ(firstTwoDigits("1xx"), -1);
}

std::string rendering(double v) {
    char text[kRealTextMax + 1];
    *formatReal(v, text) = '\0';
    return text;
}

// The reference for a REAL: the rule applied to its rendered text.
void expectRealClass(double v) {
    const std::string text = rendering(v);
    ASSERT_EQ(firstDigitOfReal(v), firstDigit(text.c_str())) << text << " (" << std::hexfloat << v << ")";
}

TEST(LeadingDigits, IntegerShortcutMatchesText) {
    const std::int64_t fixed[] = {0, 1, -1, 9, 10, -10, 99, 100, 999999999, 1000000000,
                                  9999999999LL, 10000000000LL, 99999999999999999LL,
                                  std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::min() + 1};
    for (std::int64_t v : fixed) {
        EXPECT_EQ(firstDigitOfInteger(v), firstDigit(std::to_string(v).c_str())) << v;
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        // Random magnitudes: shift a random word by a random amount.
        const auto v = static_cast<std::int64_t>(random() >> (random() % 64));
        ASSERT_EQ(firstDigitOfInteger(v), firstDigit(std::to_string(v).c_str())) << v;
        ASSERT_EQ(firstDigitOfInteger(-v), firstDigit(std::to_string(-v).c_str())) << -v;
    }
    // Powers of ten up to 10^18, the last one below 2^63: no step past it.
    std::int64_t power = 1;
    for (int e = 0; e <= 18; ++e) {
        for (std::int64_t v : {power - 1, power, power + 1, 2 * power - 1, 9 * power}) {
            EXPECT_EQ(firstDigitOfInteger(v), firstDigit(std::to_string(v).c_str())) << v;
        }
        if (e < 18) power *= 10;
    }
}

TEST(LeadingDigits, RealShortcutMatchesTextOnSpecialValues) {
    const double fixed[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.05, 12.5, 100.0, 5e3, -500.0, 1e15, 1e15 - 1,
        999999999999999.5,            // a tie that renders as 1e+15
        999999999999999.4,            // renders as 999999999999999
        99999999999999.99, 9.999999999999995, 9.9999999999999982, 0.99999999999999994,
        1234567890123445.0,           // a tie, rendered rounding up
        9999999999999998.0, 1e16, 1e22, 1e23, 1e300, 9.99999999999999e299,
        std::nextafter(1e300, 0.0), 1e-300, std::nextafter(1e-300, 0.0), 9.5e-301,
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0, 0.29999999999999999, 0.30000000000000004,
    };
    for (double v : fixed) expectRealClass(v);
}

TEST(LeadingDigits, RealShortcutMatchesTextNearDigitBoundaries) {
    // Around every d * 10^e (d = 1..10) over the whole exponent range, a
    // few units in the last place on either side, both signs.
    for (int e = -324; e <= 308; ++e) {
        for (int d = 1; d <= 10; ++d) {
            const std::string text = std::to_string(d) + "e" + std::to_string(e);
            double v = std::strtod(text.c_str(), nullptr);
            if (!std::isfinite(v) || v == 0.0) continue;
            for (int k = 0; k < 4; ++k) v = std::nextafter(v, 0.0);
            for (int k = 0; k < 9; ++k, v = std::nextafter(v, INFINITY)) {
                expectRealClass(v);
                expectRealClass(-v);
            }
        }
        // Just below the boundary in the 15th digit: 9.99999999999999x * 10^e.
        for (const char* mantissa : {"9.999999999999994", "9.999999999999995", "9.999999999999996",
                                     "1.999999999999995", "4.9999999999999949"}) {
            const std::string text = std::string(mantissa) + "e" + std::to_string(e);
            const double v = std::strtod(text.c_str(), nullptr);
            if (std::isfinite(v) && v != 0.0) expectRealClass(v);
        }
    }
}

TEST(LeadingDigits, RealShortcutMatchesTextOnTies) {
    // Exact ties at 15 digits: 16 significant digits ending in 5, exactly
    // representable (n + 0.5 with n of 15 digits, n + 0.25 with 14, whole
    // numbers of 16 digits ending in 5 below 2^53).
    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t n15 = 100000000000000ULL + random() % 900000000000000ULL;
        const std::uint64_t n14 = 10000000000000ULL + random() % 90000000000000ULL;
        const std::uint64_t n16 = 1000000000000000ULL + random() % 8000000000000000ULL;
        for (double v : {static_cast<double>(n15) + 0.5, static_cast<double>(n14) + 0.25,
                         static_cast<double>(n16 / 10 * 10 + 5)}) {
            expectRealClass(v);
            expectRealClass(-v);
        }
    }
    expectRealClass(999999999999999.5);
    expectRealClass(99999999999999.75);
}

TEST(LeadingDigits, RealShortcutMatchesTextOnRandomValues) {
    std::mt19937_64 random(3);
    std::uniform_int_distribution<int> digits(1, 17);
    std::uniform_int_distribution<int> exponent(-330, 310);
    for (int i = 0; i < 300000; ++i) {
        // Every bit pattern except NaN: all magnitudes, subnormals, both signs.
        const double bits = std::bit_cast<double>(random());
        if (!std::isnan(bits)) expectRealClass(bits);

        // Decimal values as a ledger holds them: a few digits and an exponent.
        std::string text = std::to_string(random() % 1000000000000000000ULL);
        const auto keep = static_cast<std::size_t>(digits(random));
        if (keep < text.size()) text.resize(keep);
        text.push_back('e');
        text.append(std::to_string(exponent(random)));
        const double decimal = std::strtod(text.c_str(), nullptr);
        if (std::isfinite(decimal)) expectRealClass((i & 1) ? decimal : -decimal);

        // Amounts in cents.
        const double cents = static_cast<double>(random() % 100000000) / 100.0;
        expectRealClass(cents);
    }
}

}  // namespace
}  // namespace ledgrix
