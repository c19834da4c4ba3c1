// The benford aggregate's record and result, engine-free: how far a
// column's first significant digits stray from Benford's law.
//
//  1. Each non-NULL value is sorted into a leading-digit class by the text
//     rules of leading_digits.h; a value without a class is not counted.
//  2. The result is the sum over the classes of |expected - observed|, the
//     observed proportion being the class count over the number of counted
//     values, the expected one log10(1 + 1/d). 0 is an exact fit; the sum
//     is always below 2.
//  3. A group whose values all lack a class gives -1.0; a group without any
//     non-NULL value gives SQL NULL. No error is ever set.
//  4. As a window function the inverse takes a row's value out of its class
//     again; the result, which leaves the counts as they are, reports the
//     frame. Counts are 64-bit, so no number of rows overflows them.
//  5. Two counters of the same setting merge by adding their counts
//     (mergeDigitCounter), exactly.
#pragma once

#include <cstdint>

#include "catalogue/value.h"

namespace ledgrix {

// The per-group record of benford. Zero-filled: numDigits 0 means not yet
// set up.
struct DigitCounter {
    double expected[100];        // expected proportion per class of the setting, else 0
    std::int64_t counts[100];    // values counted per class
    std::int32_t numDigits;      // 0 not set up; 1 classes 1-9 (firstDigit); 2 classes 10-99 (firstTwoDigits)
    double sumAbsDev;            // the deviation sumAbsDeviation last wrote
    std::int64_t present;        // non-NULL values of the group (frame), counted or not
};

// Sets up expected and clears counts for the counter's numDigits (1 or 2).
void initDigitCounter(DigitCounter* counter);

// Classifies text by the counter's rule and counts it when it has a class.
void tallyValue(const char* text, DigitCounter* counter);

// The class range of a setting; false for a setting that has none.
bool digitClassRange(std::int32_t numDigits, int* low, int* high);

// The sum of absolute deviations of the observed from the expected
// proportions over the class range; -1.0 when no value was counted or
// numDigits is neither 1 nor 2.
double digitDeviation(const DigitCounter& counter);

// Adds the counts of `from` to `into` (point 5); false, with `into`
// unchanged, when both are set up for different settings.
bool mergeDigitCounter(DigitCounter& into, const DigitCounter& from);

// The benford aggregate's row: a non-NULL value whose first-digit class is
// digitClass (-1 for none) enters, or leaves again (point 4).
// Forced inline: the SQLite step calls it once a row of a scan.
[[gnu::always_inline]] inline void addBenfordRow(DigitCounter& counter, int digitClass) {
    if (counter.numDigits != 1) {
        counter.numDigits = 1;
        initDigitCounter(&counter);
    }
    ++counter.present;
    if (digitClass != -1) ++counter.counts[digitClass];
}
inline void removeBenfordRow(DigitCounter& counter, int digitClass) {
    if (counter.numDigits != 1 || counter.present == 0) return;
    --counter.present;
    if (digitClass != -1) --counter.counts[digitClass];
}

// The benford aggregate's value (points 2 and 3).
catalogue::Outcome benfordOutcome(const DigitCounter& counter);

}  // namespace ledgrix
