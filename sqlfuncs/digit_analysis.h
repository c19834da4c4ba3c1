// The digit-analysis suite in SQL: digit groups per value, and aggregates
// that are also window functions, on SQLite 3's typed values
// (engine/native_func.h).
//
//  1. The value x: INTEGER and REAL are numbers, TEXT that SQLite reads as a
//     number is that number; NULL, BLOB and other TEXT are not counted (a
//     scalar gives NULL for them). The digit rules are digit_groups.h's.
//  2. The test argument must be TEXT naming a test of digit_groups.h point 1,
//     the same in every row of a group; anything else is an SQL error naming
//     the function. An aggregate checks it in full on a group's first row;
//     later rows must give the same text or name the same test. A scalar
//     reads a constant test once per statement.
//  3. The aggregates share one record per group (the test and a tally per
//     digit group: a 64-bit count and a compensated sum of |x|), one step and
//     one inverse; they differ only in the figure they report, computed by
//     digit_statistics.h. The value routine doubles as the final one.
//  4. A group or window frame without a counted value gives SQL NULL.
//  5. benford_test gives one JSON object, benford_table a JSON array of one
//     object per digit group in group order (keys in digit_statistics.h's
//     terms); numbers in full precision (json_text.h).
#pragma once

#include <optional>

#include "engine/native_func.h"
#include "core/digits/digit_groups.h"

namespace ledgrix {

// x by point 1; empty when it is not a number.
std::optional<NumericValue> numericValueOf(sqlite3_value* value);

// digit_group(x, test), benford_share(group, test).
void digitGroupFunction(sqlite3_context* context, int argc, sqlite3_value** argv);
void benfordShareFunction(sqlite3_context* context, int argc, sqlite3_value** argv);

// The shared step and inverse of every digit aggregate.
void digitTallyStep(sqlite3_context* context, int argc, sqlite3_value** argv);
void digitTallyInverse(sqlite3_context* context, int argc, sqlite3_value** argv);

// Value (and final) routines, one per aggregate.
void benfordMadValue(sqlite3_context* context);
void benfordConformityValue(sqlite3_context* context);
void benfordChi2Value(sqlite3_context* context);
void benfordPValue(sqlite3_context* context);
void benfordKsValue(sqlite3_context* context);
void benfordTestValue(sqlite3_context* context);
void benfordTableValue(sqlite3_context* context);

}  // namespace ledgrix
