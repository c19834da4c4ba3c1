#include "sqlfuncs/benford.h"

#include "engine/trace.h"
#include "sqlfuncs/argument_first_digit.h"
#include "sqlfuncs/classic_outcome.h"

namespace ledgrix {
namespace {

DigitCounter* counterOf(sqlite_func* context) {
    return static_cast<DigitCounter*>(sqlite_aggregate_context(context, sizeof(DigitCounter)));
}

}  // namespace

double sumAbsDeviation(DigitCounter* counter) {
    int low = 0;
    int high = 0;
    if (!digitClassRange(counter->numDigits, &low, &high)) traceText("invalid numDigits...\n");
    const double deviation = digitDeviation(*counter);
    counter->sumAbsDev = deviation < 0.0 ? 0.0 : deviation;
    return deviation;
}

void benfordStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1) return;
    DigitCounter* counter = counterOf(context);
    if (counter == nullptr) return;
    if (argv[0] == nullptr) return;
    // The first-digit class of the argument's text, without rendering
    // INTEGER and REAL values as text (argumentFirstDigit).
    addBenfordRow(*counter, argumentFirstDigit(argv[0]));
}

void benfordInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    DigitCounter* counter = counterOf(context);
    if (counter == nullptr) return;
    removeBenfordRow(*counter, argumentFirstDigit(argv[0]));
}

void benfordFinal(sqlite_func* context) {
    DigitCounter* counter = counterOf(context);
    if (counter == nullptr) return;
    setClassicOutcome(context, benfordOutcome(*counter));
}

}  // namespace ledgrix
