#include "core/common/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace ledgrix {
namespace {

std::string real(double v) {
    char text[kRealTextMax];
    return std::string(text, formatReal(v, text));
}

// The slow exact reference: printf's "%.15g" (ties to even in glibc) and,
// where the value is an exact tie, the rendering one step up.
std::string referenceReal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    // An exact tie shows as a 5 followed only by zeros in a long rendering.
    char exact[1100];
    std::snprintf(exact, sizeof exact, "%.900e", std::fabs(v));
    const std::string digits = std::string(exact).substr(0, std::string(exact).find('e'));
    // digits: d.ddddd..., the 16th significant digit is at index 16.
    const bool tie = digits.size() > 17 && digits[16] == '5' &&
                     digits.find_first_not_of('0', 17) == std::string::npos;
    if (tie) {
        std::snprintf(text, sizeof text, "%.15g",
                      std::nextafter(v, v > 0 ? INFINITY : -INFINITY));
    }
    return text;
}

TEST(FormatReal, RendersLikePercent15g) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {4.0, "4"},
        {0.1 + 0.2, "0.3"},
        {1e20, "1e+20"},
        {-0.0, "-0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346e+15"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.5e-300, "-2.5e-300"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
        {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
    };
    for (const auto& c : cases) EXPECT_EQ(real(c.value), c.text) << c.value;
}

TEST(FormatReal, ExactTiesRoundUp) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1234567890123445.0, "1.23456789012345e+15"},   // to even would give ...344e+15
        {-1234567890123445.0, "-1.23456789012345e+15"},
        {100000000000000.5, "100000000000001"},         // to even would give ...000
        {0.5000000000000005, "0.500000000000001"},      // not an exact tie: stays as printf
        {12345678901234.25, "12345678901234.3"},        // tie at the 15th digit, 2 -> 3
        {12345678901234.75, "12345678901234.8"},
    };
    for (const auto& c : cases) EXPECT_EQ(real(c.value), c.text) << c.value;
}

TEST(FormatReal, AgreesWithExactReferenceOnConstructedTiesAndRandomValues) {
    std::mt19937_64 random(7);
    int ties = 0;
    for (int n = 0; n < 200000; ++n) {
        double v;
        if (n % 2 == 0) {
            // m / 2^s with a short odd m: many exact ties among these.
            const std::uint64_t m = (random() >> (11 + random() % 40)) | 1;
            v = std::ldexp(static_cast<double>(m), -static_cast<int>(random() % 60));
        } else {
            v = std::bit_cast<double>(random());
            if (!std::isfinite(v)) continue;
        }
        const std::string expected = referenceReal(v);
        char plain[64];
        std::snprintf(plain, sizeof plain, "%.15g", v);
        if (expected != plain) ++ties;
        ASSERT_EQ(real(v), expected) << std::hexfloat << v;
    }
    EXPECT_GT(ties, 100);  // the constructed values really held ties
}

TEST(AtofRule, ReadsTheLongestNumberPrefix) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"12.5", 12.5},     {" \t\n-3e2xyz", -300.0}, {"+.5", 0.5},     {"5.", 5.0},
        {"1e", 1.0},        {"1e+", 1.0},             {"abc", 0.0},     {"", 0.0},
        {"-", 0.0},         {".", 0.0},               {"0x10", 0.0},    {"inf", 0.0},
        {"nan", 0.0},       {"1,5", 1.0},             {"1e400", INFINITY}, {"-1e400", -INFINITY},
        {"1e-400", 0.0},    {"00012", 12.0},          {"  7 8", 7.0},   {"1E3", 1000.0},
    };
    for (const auto& c : cases) EXPECT_EQ(atofRule(c.text), c.value) << "'" << c.text << "'";
    EXPECT_EQ(atofRule(nullptr), 0.0);
}

TEST(AtolRule, ReadsDigitsAndSaturates) {
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {" 86400xyz", 86400},
        {"1e9", 1},
        {"12.7", 12},
        {"abc", 0},
        {"-42", -42},
        {"+7", 7},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999", INT64_MIN},
        {"123456789012345678901234", INT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(atolRule(c.text), c.value) << "'" << c.text << "'";
    EXPECT_EQ(atolRule(nullptr), 0);
    EXPECT_EQ(atoiRule("4294967297"), 1);  // cut to 32 bits, as the C library does
    EXPECT_EQ(atoiRule("-5"), -5);
}

}  // namespace
}  // namespace ledgrix
