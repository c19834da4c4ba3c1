// The string similarity functions as catalogue routines (catalogue.h): ld,
// sim, ld_within and normalize_name, for every engine that registers from
// the catalogue. Their messages are the classic ones, used as worded.
//
//  1. ld(a, b) and sim(a, b) read a and b as the classic functions read
//     their arguments (value_reading.h): stored text up to its first NUL,
//     an INTEGER in decimal, a REAL as "%.15g". A NULL argument fails the
//     call with kLdArguments or kSimArguments. ld is levenshteinDistance
//     (levenshtein.h); sim is the printed score of similarity_score.h as
//     a seven-character text.
//  2. ld_within(a, b, k) reads a and b as ld does and gives their distance
//     when it is at most k, else NULL (bounded_levenshtein.h). A NULL
//     argument gives NULL. k is a number of integral value, at least 0
//     (editBound); anything else fails the call with kLdWithinBound.
//  3. normalize_name(text) is normalizeName (normalize_name.h) of the
//     text; NULL for NULL.
//  4. Working memory that cannot be had throws std::bad_alloc, which each
//     engine's adapter reports as its own out-of-memory error. The
//     routines here cannot be stopped; the SQLite forms of ld, sim and
//     ld_within (sqlfuncs/) call the same kernels with the statement's
//     stop poll.
#pragma once

#include <optional>

#include "catalogue/value.h"

namespace ledgrix::similarity {

inline constexpr char kLdArguments[] = "LD requires 2 non-null numeric parameters";
inline constexpr char kSimArguments[] = "sim requires 2 non-null numeric parameters";
inline constexpr char kLdWithinBound[] = "ld_within requires a non-negative integer k";

// The largest bound ld_within uses: a larger k is taken as this one (no
// two texts it can compare are further apart).
inline constexpr int kLargestEditBound = 1 << 30;

// ld_within's k from its numeric value: null unless it is an integral
// number of at least 0 (NaN is none); values beyond kLargestEditBound are
// taken as kLargestEditBound.
std::optional<int> editBound(double k);

catalogue::Outcome ldRoutine(catalogue::Arguments row);
catalogue::Outcome simRoutine(catalogue::Arguments row);
catalogue::Outcome ldWithinRoutine(catalogue::Arguments row);
catalogue::Outcome normalizeNameRoutine(catalogue::Arguments row);

}  // namespace ledgrix::similarity
