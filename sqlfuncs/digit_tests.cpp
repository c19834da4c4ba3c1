#include "sqlfuncs/digit_tests.h"

#include "sqlfuncs/argument_first_digit.h"
#include "sqlfuncs/classic_outcome.h"

namespace ledgrix {
namespace {

DigitAccumulator* accumulatorOf(sqlite_func* context) {
    return static_cast<DigitAccumulator*>(
        sqlite_aggregate_context(context, sizeof(DigitAccumulator)));
}

// Counts a row under "f1": the first-digit class of the argument's text,
// which argumentFirstDigit reaches without rendering INTEGER and REAL values.
[[gnu::always_inline]] inline void firstDigitStep(sqlite_func* context, int argc, const ArgText* argv, bool markReady) {
    if (argc < 1) return;
    DigitAccumulator* accumulator = accumulatorOf(context);
    if (accumulator == nullptr) return;
    if (argv[0] == nullptr) return;
    addFirstDigitRow(*accumulator, argumentFirstDigit(argv[0]), markReady);
}

template <catalogue::Outcome (*Report)(const DigitAccumulator&)>
void reportAccumulator(sqlite_func* context) {
    DigitAccumulator* accumulator = accumulatorOf(context);
    if (accumulator == nullptr) return;
    setClassicOutcome(context, Report(*accumulator));
}

}  // namespace

void benfordf1Step(sqlite_func* context, int argc, const ArgText* argv) {
    firstDigitStep(context, argc, argv, true);
}

void dbgStep(sqlite_func* context, int argc, const ArgText* argv) { firstDigitStep(context, argc, argv, false); }

void digitTestInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    DigitAccumulator* accumulator = accumulatorOf(context);
    if (accumulator == nullptr) return;
    removeFirstDigitRow(*accumulator, argumentFirstDigit(argv[0]));
}

void benfordf1Final(sqlite_func* context) { reportAccumulator<benfordf1Outcome>(context); }
void dbgFinal(sqlite_func* context) { reportAccumulator<dbgOutcome>(context); }

}  // namespace ledgrix
