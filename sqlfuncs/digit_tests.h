// The benfordf1 and dbg aggregates on SQLite. The record
// (DigitAccumulator), the digit tests and the results live in
// core/digits/digit_accumulator.h (its points 1 to 7); these routines read
// SQLite's argument into its first-digit class and hand the results back.
#pragma once

#include "core/digits/digit_accumulator.h"
#include "engine/sqlite_func.h"

namespace ledgrix {

void benfordf1Step(sqlite_func* context, int argc, const ArgText* argv);
void digitTestInverse(sqlite_func* context, int argc, const ArgText* argv);
void benfordf1Final(sqlite_func* context);
void dbgStep(sqlite_func* context, int argc, const ArgText* argv);
void dbgFinal(sqlite_func* context);

}  // namespace ledgrix
