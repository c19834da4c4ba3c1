/*
 * Classifies a value's text under one of six digit tests, counts the classes into a
 * DigitAccumulator's 1000 bins, and turns the bins into a chi-square statistic and a table
 * p-value. Every entry point maps the test name through digitTestCode first. accumulateValue
 * stores what extractTestDigits finds. The chiSquare routines and digitTestPValue read back only
 * the named test's class range, and benfordf1Outcome and dbgOutcome report a record through the
 * fixed name "f1".
 */
#include "core/digits/digit_accumulator.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/digits/chi_square_tables.h"
#include "core/digits/leading_digits.h"
#include "core/common/row_count.h"

namespace ledgrix {
namespace {

enum TestCode { F1 = 1, F2 = 2, F3 = 3, L1 = 4, L2 = 5, D2 = 6 };

constexpr const char* kTestNames[] = {"F1", "F2", "F3", "L1", "L2", "D2"};

// The name benfordf1 and dbg give their test.
constexpr const char* kFirstDigitTest = "f1";

// Proportions of the second significant digit 0 to 9 under Benford's law.
constexpr double kSecondDigitProportions[10] = {
    0.119679269, 0.113890103, 0.108821499, 0.10432956,  0.100308202,
    0.096677236, 0.093374736, 0.090351989, 0.087570054, 0.084997352,
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNonZeroDigit(char c) { return c >= '1' && c <= '9'; }

// The value of the first `count` significant digits of text (point 2), or
// -1 when the text ends before `count` of them.
int leadingSignificantDigits(const char* text, int count) {
    // Skips everything up to the first nonzero digit, so leading zeros, signs and the point never
    // count. For example, "0.0456" with count 2 starts at '4', builds 4 then 45 and returns 45;
    // with count 3 it returns 456. "-7" with count 2 runs out after 7 and returns -1.
    const char* p = text;
    while (*p != '\0' && !isNonZeroDigit(*p)) ++p;
    int value = 0;
    int collected = 0;
    for (; *p != '\0'; ++p) {
        if (!isDigit(*p)) continue;
        value = 10 * value + (*p - '0');
        if (++collected == count) return value;
    }
    return -1;
}

// Keeps overwriting with each digit 1-9 it meets, so "120.50" gives 5 and "0.00" gives -1.
int lastNonZeroDigit(const char* text) {
    int digit = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (isNonZeroDigit(*p)) digit = *p - '0';
    }
    return digit;
}

// Zeros count here: "1,205" ends with 0 and 5 and gives 5, while a text with a single digit such
// as "7" leaves beforeLast at -1 and returns -1.
int lastTwoDigits(const char* text) {
    int last = -1;
    int beforeLast = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isDigit(*p)) continue;
        beforeLast = last;
        last = *p - '0';
    }
    return beforeLast < 0 ? -1 : 10 * beforeLast + last;
}

double benfordProportion(int d) { return std::log10(1.0 + 1.0 / d); }
double uniformProportion(int) { return 0.1; }
double secondDigitProportion(int d) { return kSecondDigitProportions[d]; }

// The statistic over classes low to high with expected proportions P (point 3).
double chiSquareStatistic(const DigitAccumulator* accumulator, int low, int high,
                          double (*proportion)(int)) {
    // N sums only the scored classes, not accepted, so a bin outside low..high does not raise the
    // expected counts; one example is class 0, which F2 leaves for a text with too few digits.
    std::int64_t n = 0;
    for (int d = low; d <= high; ++d) addRowCount(n, accumulator->bins[d]);
    double statistic = 0.0;
    for (int d = low; d <= high; ++d) {
        // E is truncated toward zero. With N = 100 and d = 1 under Benford, 100 * log10(2) = 30.10
        // gives 30, and an observed 35 adds 25 / 30.
        const auto expected = static_cast<std::int64_t>(static_cast<double>(n) * proportion(d));
        const std::int64_t observed = accumulator->bins[d];
        // The difference is exact as a double (counts stay far below 2^53), so
        // its square is the 64-bit square rounded once, and cannot overflow.
        const double difference = static_cast<double>(observed - expected);
        const double square = difference * difference;
        // A class whose truncated E is 0, from a small N or a tiny proportion, adds the raw square
        // instead of dividing by zero.
        if (expected > 0) {
            statistic += square / static_cast<double>(expected);
        } else {
            statistic += square;
        }
    }
    return statistic;
}

void countClass(DigitAccumulator* accumulator, int digitClass) {
    ++accumulator->bins[digitClass];
    ++accumulator->accepted;
}

// The value when fewer than two values were counted.
catalogue::Outcome tooFew(std::int64_t accepted) {
    // 32 bytes hold "N/A " plus any long long, which has at most 20 characters with its sign.
    char message[32];
    std::snprintf(message, sizeof message, "N/A %lld", static_cast<long long>(accepted));
    return catalogue::Outcome::ofText(message);
}

}  // namespace

// Only the first two characters, upper-cased, are compared, so "f1" and "F1-whatever" both give
// F1. A one-character or empty name leaves a zero in prefix, matches nothing and gives -1.
int digitTestCode(const char* name) {
    char prefix[3] = {0, 0, 0};
    for (int i = 0; i < 2 && name[i] != '\0'; ++i) {
        const char c = name[i];
        prefix[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    for (int code = F1; code <= D2; ++code) {
        const char* test = kTestNames[code - 1];
        if (prefix[0] == test[0] && prefix[1] == test[1]) return code;
    }
    return -1;
}

// F2, F3 and D2 fall back to class 0 when the text has too few significant digits, while L1 and L2
// pass their -1 on as no class. For D2, "0.0456" yields 45 and then 5.
int extractTestDigits(const char* text, const char* name) {
    switch (digitTestCode(name)) {
        case F1:
            // The same rule as the benford aggregate's first digit.
            return firstDigit(text);
        case F2: {
            const int value = leadingSignificantDigits(text, 2);
            return value < 0 ? 0 : value;
        }
        case F3: {
            const int value = leadingSignificantDigits(text, 3);
            return value < 0 ? 0 : value;
        }
        case D2: {
            const int value = leadingSignificantDigits(text, 2);
            return value < 0 ? 0 : value % 10;
        }
        case L1:
            return lastNonZeroDigit(text);
        case L2:
            return lastTwoDigits(text);
        default:
            return -1;
    }
}

int accumulateValue(const char* text, const char* name, DigitAccumulator* accumulator) {
    const int digitClass = extractTestDigits(text, name);
    // Keeps the bin index inside the 1000 bins; a value with no class leaves bins and accepted
    // unchanged.
    if (digitClass < 0 || digitClass > 999) return -1;
    countClass(accumulator, digitClass);
    return 0;
}

void initDigitAccumulator(DigitAccumulator* accumulator) {
    for (std::int64_t& bin : accumulator->bins) bin = 0;
    accumulator->readyMark = 0.0;
    accumulator->accepted = 0;
}

double chiSquareFirstDigits(const DigitAccumulator* accumulator, const char* name) {
    switch (digitTestCode(name)) {
        case F1:
            return chiSquareStatistic(accumulator, 1, 9, benfordProportion);
        case F2:
            return chiSquareStatistic(accumulator, 10, 99, benfordProportion);
        case F3:
            return chiSquareStatistic(accumulator, 100, 999, benfordProportion);
        default:
            return -1.0;
    }
}

double chiSquareLastDigits(const DigitAccumulator* accumulator, const char* name) {
    if (digitTestCode(name) != L1) return -1.0;
    return chiSquareStatistic(accumulator, 0, 9, uniformProportion);
}

double chiSquareSecondDigit(const DigitAccumulator* accumulator, const char* name) {
    if (digitTestCode(name) != D2) return -1.0;
    return chiSquareStatistic(accumulator, 0, 9, secondDigitProportion);
}

double digitTestPValue(const DigitAccumulator* accumulator, const char* name) {
    switch (digitTestCode(name)) {
        case F1:
            return chiSquarePValue(9, chiSquareFirstDigits(accumulator, name));
        case F2:
            return chiSquarePValue(90, chiSquareFirstDigits(accumulator, name));
        case F3:
            return chiSquarePValue(990, chiSquareFirstDigits(accumulator, name));
        case L1:
            return chiSquarePValue(10, chiSquareLastDigits(accumulator, name));
        case L2:
            return chiSquarePValue(89, 0.0);  // no table for 89: -1.0
        case D2:
            return chiSquarePValue(10, chiSquareSecondDigit(accumulator, name));
        default:
            return -1.0;
    }
}

// Counts are added through addRowCount. into becomes ready when from is ready, and a ready into is
// never unmarked.
void mergeDigitAccumulator(DigitAccumulator& into, const DigitAccumulator& from) {
    for (int d = 0; d < 1000; ++d) addRowCount(into.bins[d], from.bins[d]);
    addRowCount(into.accepted, from.accepted);
    if (from.readyMark == kDigitAccumulatorReady) into.readyMark = kDigitAccumulatorReady;
}

catalogue::Outcome benfordf1Outcome(const DigitAccumulator& accumulator) {
    // With zero or one counted value, the result is the text "N/A 0" or "N/A 1" instead of a
    // number.
    if (accumulator.accepted <= 1) return tooFew(accumulator.accepted);
    return catalogue::Outcome::ofReal(digitTestPValue(&accumulator, kFirstDigitTest));
}

catalogue::Outcome dbgOutcome(const DigitAccumulator& accumulator) {
    if (accumulator.accepted <= 1) return tooFew(accumulator.accepted);
    return catalogue::Outcome::ofReal(static_cast<double>(accumulator.accepted));
}

}  // namespace ledgrix
