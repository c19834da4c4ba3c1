// The benford aggregate on SQLite: how far a column's first significant
// digits stray from Benford's law. The record (DigitCounter), its rules and
// the result live in core/digits/benford_counter.h (its points 1 to 5);
// these routines read SQLite's argument into its first-digit class and hand
// the result back.
#pragma once

#include "core/digits/benford_counter.h"
#include "engine/sqlite_func.h"

namespace ledgrix {

// digitDeviation of the counter, also stored in sumAbsDev (0.0 when there is
// none); a setting that is neither 1 nor 2 is reported to the trace.
double sumAbsDeviation(DigitCounter* counter);

void benfordStep(sqlite_func* context, int argc, const ArgText* argv);
void benfordInverse(sqlite_func* context, int argc, const ArgText* argv);
void benfordFinal(sqlite_func* context);

}  // namespace ledgrix
