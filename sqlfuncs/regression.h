// Regression aggregates on SQLite: slope, intercept and corrcoeff of a
// least-squares line of y (second argument) on x (first argument). One
// shared step, regressionStep, and one inverse, regressionInverse, over the
// descriptive family's StatsContext; the finals also serve as window value
// routines.
//
// The record's arithmetic and the results live in
// core/regression/regression_record.h (its points 1 to 6); these routines
// only read SQLite's arguments into it and hand its outcomes back.
#pragma once

#include "core/regression/regression_record.h"
#include "engine/sqlite_func.h"
#include "sqlfuncs/descriptive.h"

namespace ledgrix {

void regressionStep(sqlite_func* context, int argc, const ArgText* argv);
void regressionInverse(sqlite_func* context, int argc, const ArgText* argv);
void slopeFinal(sqlite_func* context);
void interceptFinal(sqlite_func* context);
void corrcoeffFinal(sqlite_func* context);

}  // namespace ledgrix
