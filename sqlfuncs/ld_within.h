// ld_within(a, b, k): the edit distance when it is at most k, for joins that
// compare only near candidates by hand
// (... ON a.zip = b.zip AND ld_within(a.name, b.name, 2) IS NOT NULL).
//
//  1. The result is ld(a, b) when that is at most k, else NULL, computed by
//     levenshteinWithin (bounded_levenshtein.h): only the at most k + 1
//     diagonals a path of cost at most k can cross, with an early exit,
//     never a full comparison.
//  2. a and b are read as ld reads them (sqlite_func.h, point 2): stored
//     text up to its first NUL, INTEGER in decimal, REAL as "%.15g".
//  3. A NULL argument gives NULL. k is a non-negative integer (an INTEGER,
//     or a REAL or number text of integral value); anything else is the
//     error "ld_within requires a non-negative integer k". k beyond 2^30 is
//     taken as 2^30.
//  4. When working memory cannot be had the statement fails with the
//     engine's out-of-memory error.
//  5. A stop of the statement (sqlite3_interrupt) during a long comparison
//     (k beyond 63, long texts) fails it with "interrupted" and no value.
//
// The catalogue's form (core/similarity/similarity_routines.h) serves the
// other engines with the same kernel and the same reading of k; this form
// adds the stop of point 5.
#pragma once

#include "engine/sqlite_api.h"

namespace ledgrix {

// SQL ld_within(a, b, k).
void ld_within(sqlite3_context* context, int argc, sqlite3_value** argv);

}  // namespace ledgrix
