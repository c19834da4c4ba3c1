// Digit tests against Benford's law, engine-free: the value accumulator
// behind the benfordf1 and dbg aggregates, and their results.
//
//  1. A test is named by a text whose first two characters, with a-z taken
//     in upper case, are one of "F1", "F2", "F3", "L1", "L2", "D2" (test
//     numbers 1 to 6); "f1" and "F1-whatever" name the first-digit test.
//  2. Classes come from the value's text (stored TEXT as stored, INTEGER in
//     decimal, REAL as "%.15g" with ties up); only ASCII digits are digits,
//     every other character is passed over wherever it stands. The
//     significant digits are the digit characters from the first nonzero one
//     on, zeros included after it.
//       F1  first significant digit, 1-9; none: no class.
//       F2  first two significant digits, 10-99; too few: class 0.
//       F3  first three significant digits, 100-999; too few: class 0.
//       D2  second significant digit, 0-9; too few: class 0.
//       L1  last character among 1-9 of the whole text; none: no class.
//       L2  last two digit characters, zeros included, 0-99; fewer: no class.
//  3. The chi-square statistic sums, over the scored classes, (O - E)^2 / E
//     with E = N * P(d) truncated to an integer, and (O - E)^2 undivided
//     where E is 0. The square of the exact difference is rounded once, as
//     a 64-bit square converted to double would be, and never overflows.
//  4. The p-value is read from the chi-square tables with 9 (F1), 90 (F2),
//     990 (F3) or 10 (L1, D2) degrees of freedom; L2 asks for 89, which has
//     no table, and gets -1.0.
//  5. benfordf1 and dbg run the first-digit test "f1". With fewer than two
//     counted values a group's value is the text "N/A %d" of the count.
//  6. As window functions both share one inverse, which takes a row's class
//     out again; their finals leave the record as it is and report the
//     frame. Counts are 64-bit, so no number of rows overflows them.
//  7. Two accumulators merge by adding their bins (mergeDigitAccumulator),
//     exactly.
#pragma once

#include <cstdint>

#include "catalogue/value.h"

namespace ledgrix {

// The per-group record of benfordf1 and dbg; the engine's zero fill is the
// cleared state (zero-initialised in the catalogue's record).
struct DigitAccumulator {
    std::int64_t bins[1000];  // values counted per class 0-999
    double readyMark;         // 1.2 once benfordf1 has initialised the record
    std::int64_t accepted;    // values counted; the sum of bins
};

// The value benfordf1 leaves in readyMark after initialising a record.
inline constexpr double kDigitAccumulatorReady = 1.2;

// Test number 1 to 6 for the name (point 1), -1 for a name that is no test.
int digitTestCode(const char* name);

// The class of text under the named test (point 2), 0 to 999, or -1.
int extractTestDigits(const char* text, const char* name);

// Counts text under the named test: 0 if counted, -1 if it has no class.
int accumulateValue(const char* text, const char* name, DigitAccumulator* accumulator);

// Clears every bin, readyMark and accepted.
void initDigitAccumulator(DigitAccumulator* accumulator);

// Chi-square statistics (point 3): "F1"-"F3", "L1" and "D2" respectively;
// -1.0 for a name the routine does not serve.
double chiSquareFirstDigits(const DigitAccumulator* accumulator, const char* name);
double chiSquareLastDigits(const DigitAccumulator* accumulator, const char* name);
double chiSquareSecondDigit(const DigitAccumulator* accumulator, const char* name);

// The p-value of the named test (point 4), or -1.0.
double digitTestPValue(const DigitAccumulator* accumulator, const char* name);

// Adds the bins and counts of `from` to `into` (point 7).
void mergeDigitAccumulator(DigitAccumulator& into, const DigitAccumulator& from);

// Counts a first-digit class (-1: no class, not counted) under "f1", the
// test of benfordf1 and dbg; benfordf1 marks the record ready (markReady).
// Forced inline: the SQLite steps call it once a row of a scan.
[[gnu::always_inline]] inline void addFirstDigitRow(DigitAccumulator& accumulator, int digitClass, bool markReady) {
    if (markReady && accumulator.readyMark != kDigitAccumulatorReady) {
        initDigitAccumulator(&accumulator);
        accumulator.readyMark = kDigitAccumulatorReady;
    }
    if (digitClass >= 0) {
        ++accumulator.bins[digitClass];
        ++accumulator.accepted;
    }
}

// Takes a counted first-digit class out again (point 6); a class with no
// count left is passed over.
inline void removeFirstDigitRow(DigitAccumulator& accumulator, int digitClass) {
    if (digitClass < 0 || accumulator.bins[digitClass] == 0) return;
    --accumulator.bins[digitClass];
    --accumulator.accepted;
}

// benfordf1's value: the p-value of "f1"; dbg's: the count of counted
// values. Both "N/A %d" of the count for fewer than two (point 5).
catalogue::Outcome benfordf1Outcome(const DigitAccumulator& accumulator);
catalogue::Outcome dbgOutcome(const DigitAccumulator& accumulator);

}  // namespace ledgrix
