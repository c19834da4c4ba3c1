/*
 * Keeps benford's per-group counter. Values are classed by their leading digits and counted per
 * class. The observed class shares are compared with Benford's expected ones, and two counters
 * merge by adding their counts. numDigits must be set before initDigitCounter, which fills
 * expected and clears the counts for that setting.
 */
#include "core/digits/benford_counter.h"

#include <cmath>

#include "core/digits/leading_digits.h"
#include "core/common/row_count.h"

namespace ledgrix {

bool digitClassRange(std::int32_t numDigits, int* low, int* high) {
    switch (numDigits) {
        case 1:
            *low = 1;
            *high = 9;
            return true;
        case 2:
            *low = 10;
            *high = 99;
            return true;
        default:
            return false;
    }
}

void initDigitCounter(DigitCounter* counter) {
    for (std::int64_t& count : counter->counts) count = 0;
    int low = 0;
    // With high below low, an unknown setting runs no loop and leaves expected as it was.
    int high = -1;
    digitClassRange(counter->numDigits, &low, &high);
    // For d = 1 this is log10(2), about 0.301; for d = 9 it is log10(10/9), about 0.046.
    for (int d = low; d <= high; ++d) counter->expected[d] = std::log10(1.0 + 1.0 / d);
}

void tallyValue(const char* text, DigitCounter* counter) {
    // Any setting other than 1 takes the two-digit rule.
    const int digitClass = counter->numDigits == 1 ? firstDigit(text) : firstTwoDigits(text);
    if (digitClass != -1) ++counter->counts[digitClass];
}

double digitDeviation(const DigitCounter& counter) {
    int low = 0;
    int high = 0;
    if (!digitClassRange(counter.numDigits, &low, &high)) return -1.0;
    std::int64_t total = 0;
    // Only classed values in the range make the total; present is not used, so values without a
    // class do not dilute the shares.
    for (int d = low; d <= high; ++d) addRowCount(total, counter.counts[d]);
    if (total == 0) return -1.0;
    double sum = 0.0;
    for (int d = low; d <= high; ++d) {
        // With 10 values all in class 1, class 1 adds |0.301 - 1| = 0.699 and classes 2 to 9 add
        // their expected 0.699, giving 1.398.
        const double observed = static_cast<double>(counter.counts[d]) / static_cast<double>(total);
        sum += std::fabs(counter.expected[d] - observed);
    }
    return sum;
}

bool mergeDigitCounter(DigitCounter& into, const DigitCounter& from) {
    // A side whose numDigits is 0 is empty; an empty into takes a whole copy of from, expected
    // included.
    if (from.numDigits == 0) return true;
    if (into.numDigits == 0) {
        into = from;
        return true;
    }
    if (into.numDigits != from.numDigits) return false;
    // All 100 slots are added whatever the setting; slots outside it hold 0.
    for (int d = 0; d < 100; ++d) addRowCount(into.counts[d], from.counts[d]);
    addRowCount(into.present, from.present);
    return true;
}

catalogue::Outcome benfordOutcome(const DigitCounter& counter) {
    // Only the one-digit setting reports; present above 0 with nothing counted reaches
    // digitDeviation's -1.
    if (counter.numDigits != 1 || counter.present == 0) return catalogue::Outcome::null();
    return catalogue::Outcome::ofReal(digitDeviation(counter));
}

}  // namespace ledgrix
