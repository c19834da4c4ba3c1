// The digit-test accumulator behind benfordf1 and dbg: test names, the six
// digit rules, counting, the chi-square statistics and the p-value.
#include "sqlfuncs/digit_tests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/value_text.h"
#include "core/digits/chi_square_tables.h"

namespace ledgrix {
namespace {

std::string rendering(double v) {
    char text[kRealTextMax + 1];
    *formatReal(v, text) = '\0';
    return text;
}

DigitAccumulator cleared() {
    DigitAccumulator accumulator;
    std::memset(&accumulator, 0x5a, sizeof accumulator);
    initDigitAccumulator(&accumulator);
    return accumulator;
}

TEST(DigitTestCode, NamesByTheirFirstTwoCharacters) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"F1", 1}, {"f1", 1}, {"f1 anything", 1}, {"F2", 2}, {"f3", 3}, {"L1", 4}, {"l2", 5},
        {"D2", 6}, {"d2x", 6}, {"F", -1}, {"F4", -1}, {"", -1}, {"1F", -1}, {"FF1", -1},
        {"f\xb1", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(digitTestCode(c.name), c.code) << '"' << c.name << '"';
}

TEST(ExtractTestDigits, ClassesUnderEachTest) {
    const char* const tests[] = {"F1", "F2", "F3", "L1", "L2", "D2"};
    const struct {
        const char* text;
        int classes[6];
    } cases[] = {
        {"1234", {1, 12, 123, 4, 34, 2}},
        {"0.0405", {4, 40, 405, 5, 5, 0}},
        {"-5.5", {5, 55, 0, 5, 55, 5}},
        {"7", {7, 0, 0, 7, -1, 0}},
        {"100", {1, 10, 100, 1, 0, 0}},
        {"120", {1, 12, 120, 2, 20, 2}},
        {"12.50", {1, 12, 125, 5, 50, 2}},
        {"1e5", {1, 15, 0, 5, 15, 5}},
        {"9.87654", {9, 98, 987, 4, 54, 8}},
        {"0", {-1, 0, 0, -1, -1, 0}},
        {"abc", {-1, 0, 0, -1, -1, 0}},
        {"", {-1, 0, 0, -1, -1, 0}},
        {"$1,0 0 7 x", {1, 10, 100, 7, 7, 0}},
        {"1.5e-08", {1, 15, 150, 8, 8, 5}},
        {"-0.00", {-1, 0, 0, -1, 0, 0}},
    };
    for (const auto& c : cases) {
        for (int t = 0; t < 6; ++t) {
            EXPECT_EQ(extractTestDigits(c.text, tests[t]), c.classes[t])
                << '"' << c.text << "\" under " << tests[t];
        }
    }
    EXPECT_EQ(extractTestDigits("1234", "f2"), 12);  // names in any case
    EXPECT_EQ(extractTestDigits("1234", "X1"), -1);  // no test
}

TEST(AccumulateValue, CountsClassesAndSkipsValuesWithout) {
    DigitAccumulator accumulator = cleared();
    EXPECT_EQ(accumulateValue("0.0405", "F3", &accumulator), 0);
    EXPECT_EQ(accumulateValue("abc", "F3", &accumulator), 0);  // class 0 is counted
    EXPECT_EQ(accumulateValue("4.05", "F3", &accumulator), 0);
    EXPECT_EQ(accumulateValue("7", "L2", &accumulator), -1);   // no class
    EXPECT_EQ(accumulateValue("7", "Q9", &accumulator), -1);   // no test
    EXPECT_EQ(accumulator.bins[405], 2);
    EXPECT_EQ(accumulator.bins[0], 1);
    EXPECT_EQ(accumulator.accepted, 3);
    EXPECT_EQ(accumulator.readyMark, 0.0);
    int sum = 0;
    for (int bin : accumulator.bins) sum += bin;
    EXPECT_EQ(sum, 3);
}

TEST(InitDigitAccumulator, ClearsEveryField) {
    DigitAccumulator accumulator;
    std::memset(&accumulator, 0x5a, sizeof accumulator);
    initDigitAccumulator(&accumulator);
    for (int bin : accumulator.bins) ASSERT_EQ(bin, 0);
    EXPECT_EQ(accumulator.readyMark, 0.0);
    EXPECT_EQ(accumulator.accepted, 0);
}

TEST(ChiSquareStatistic, FirstDigitWorkedFigures) {
    // Ten values 1: expected counts 3, 1, 1, then 0; 49/3 + 1 + 1.
    DigitAccumulator tenOnes = cleared();
    tenOnes.bins[1] = 10;
    EXPECT_EQ(rendering(chiSquareFirstDigits(&tenOnes, "F1")), "18.3333333333333");
    EXPECT_EQ(rendering(digitTestPValue(&tenOnes, "f1")), "0.0316782373695243");

    // 1 and 2: every expected count is 0, so the squares add up undivided.
    DigitAccumulator oneTwo = cleared();
    oneTwo.bins[1] = 1;
    oneTwo.bins[2] = 1;
    EXPECT_EQ(rendering(chiSquareFirstDigits(&oneTwo, "F1")), "2");
    EXPECT_EQ(rendering(digitTestPValue(&oneTwo, "F1")), "0.990845113142546");

    DigitAccumulator hundred = cleared();
    const int counts[] = {30, 18, 12, 10, 8, 7, 6, 5, 4};
    for (int d = 1; d <= 9; ++d) hundred.bins[d] = counts[d - 1];
    EXPECT_EQ(rendering(chiSquareFirstDigits(&hundred, "F1")), "0.679458450046685");
    EXPECT_EQ(rendering(digitTestPValue(&hundred, "F1")), "0.999866335168265");

    DigitAccumulator thousandOnes = cleared();
    thousandOnes.bins[1] = 1000;
    EXPECT_EQ(rendering(digitTestPValue(&thousandOnes, "F1")), "3.00000000037986e-07");
}

TEST(ChiSquareStatistic, SquareDoesNotOverflow) {
    // 100000 values 1: expected counts 30102, 17609, 12493, 9691, 7918,
    // 6694, 5799, 5115, 4575. |O - E| = 69898 for class 1, whose square
    // (4885730404) is beyond 32 bits; each other class adds (0 - E)^2 / E = E.
    DigitAccumulator accumulator = cleared();
    accumulator.bins[1] = 100000;
    const double expected =
        4885730404.0 / 30102 + (17609 + 12493 + 9691 + 7918 + 6694 + 5799 + 5115 + 4575);
    EXPECT_DOUBLE_EQ(chiSquareFirstDigits(&accumulator, "F1"), expected);
}

TEST(ChiSquareStatistic, OtherTestsUseTheirClassesProportionsAndTables) {
    // F2: nine values 10 (expected counts all 0) and class 0 outside the
    // scored range; 9^2 = 81 on 90 degrees of freedom.
    DigitAccumulator f2 = cleared();
    f2.bins[10] = 9;
    f2.bins[0] = 50;
    EXPECT_EQ(chiSquareFirstDigits(&f2, "F2"), 81.0);
    EXPECT_EQ(digitTestPValue(&f2, "F2"), chiSquarePValue(90, 81.0));

    // F3: 32 values 100, expected counts all 0: 32^2 on 990.
    DigitAccumulator f3 = cleared();
    f3.bins[100] = 32;
    f3.bins[99] = 5;  // an F2 class: outside the range
    EXPECT_EQ(chiSquareFirstDigits(&f3, "F3"), 1024.0);
    EXPECT_EQ(digitTestPValue(&f3, "F3"), chiSquarePValue(990, 1024.0));

    // L1: two values in each of 1 to 9, N = 18, every expected count
    // trunc(1.8) = 1, class 0 scored too: 10 terms of 1, on 10.
    DigitAccumulator l1 = cleared();
    for (int d = 1; d <= 9; ++d) l1.bins[d] = 2;
    EXPECT_EQ(chiSquareLastDigits(&l1, "L1"), 10.0);
    EXPECT_EQ(digitTestPValue(&l1, "l1"), chiSquarePValue(10, 10.0));

    // D2: ten values in each of 0 to 9, expected counts 11, 11, 10, 10, 10,
    // 9, 9, 9, 8, 8: 2/11 + 3/9 + 2*4/8, on 10.
    DigitAccumulator d2 = cleared();
    for (int d = 0; d <= 9; ++d) d2.bins[d] = 10;
    EXPECT_DOUBLE_EQ(chiSquareSecondDigit(&d2, "D2"), 2.0 / 11 + 1.0 / 3 + 1.0);
    EXPECT_DOUBLE_EQ(digitTestPValue(&d2, "D2"), chiSquarePValue(10, 2.0 / 11 + 1.0 / 3 + 1.0));

    // L2 asks for 89 degrees of freedom, which have no table; an unknown
    // name has no test.
    EXPECT_EQ(digitTestPValue(&d2, "L2"), -1.0);
    EXPECT_EQ(digitTestPValue(&d2, "zz"), -1.0);
}

}  // namespace
}  // namespace ledgrix
