#include "sqlfuncs/benford.h"

#include <cmath>

#include "engine/trace.h"
#include "sqlfuncs/argument_first_digit.h"

namespace ledgrix {
namespace {

// The class range of a setting; false for a setting that has none.
bool classRange(std::int32_t numDigits, int* low, int* high) {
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

DigitCounter* counterOf(sqlite_func* context) {
    return static_cast<DigitCounter*>(sqlite_aggregate_context(context, sizeof(DigitCounter)));
}

}  // namespace

void initDigitCounter(DigitCounter* counter) {
    for (std::int64_t& count : counter->counts) count = 0;
    int low = 0;
    int high = -1;
    classRange(counter->numDigits, &low, &high);
    for (int d = low; d <= high; ++d) counter->expected[d] = std::log10(1.0 + 1.0 / d);
}

void tallyValue(const char* text, DigitCounter* counter) {
    const int digitClass = counter->numDigits == 1 ? firstDigit(text) : firstTwoDigits(text);
    if (digitClass != -1) ++counter->counts[digitClass];
}

double sumAbsDeviation(DigitCounter* counter) {
    counter->sumAbsDev = 0.0;
    int low = 0;
    int high = 0;
    if (!classRange(counter->numDigits, &low, &high)) {
        traceText("invalid numDigits...\n");
        return -1.0;
    }
    std::int64_t total = 0;
    for (int d = low; d <= high; ++d) total += counter->counts[d];
    if (total == 0) return -1.0;
    for (int d = low; d <= high; ++d) {
        const double observed =
            static_cast<double>(counter->counts[d]) / static_cast<double>(total);
        counter->sumAbsDev += std::fabs(counter->expected[d] - observed);
    }
    return counter->sumAbsDev;
}

void benfordStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1) return;
    DigitCounter* counter = counterOf(context);
    if (counter == nullptr) return;
    if (argv[0] == nullptr) return;
    if (counter->numDigits != 1) {
        counter->numDigits = 1;
        initDigitCounter(counter);
    }
    ++counter->present;
    // tallyValue(text, counter) for the first-digit rule, without rendering
    // INTEGER and REAL values as text (argumentFirstDigit gives their class).
    const int digitClass = argumentFirstDigit(argv[0]);
    if (digitClass != -1) ++counter->counts[digitClass];
}

void benfordInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    DigitCounter* counter = counterOf(context);
    if (counter == nullptr || counter->numDigits != 1 || counter->present == 0) return;
    --counter->present;
    const int digitClass = argumentFirstDigit(argv[0]);
    if (digitClass != -1) --counter->counts[digitClass];
}

void benfordFinal(sqlite_func* context) {
    DigitCounter* counter = counterOf(context);
    if (counter == nullptr) return;
    if (counter->numDigits != 1 || counter->present == 0) return;
    sqlite_set_result_double(context, sumAbsDeviation(counter));
}

bool mergeDigitCounter(DigitCounter& into, const DigitCounter& from) {
    if (from.numDigits == 0) return true;
    if (into.numDigits == 0) {
        into = from;
        return true;
    }
    if (into.numDigits != from.numDigits) return false;
    for (int d = 0; d < 100; ++d) into.counts[d] += from.counts[d];
    into.present += from.present;
    return true;
}

}  // namespace ledgrix
