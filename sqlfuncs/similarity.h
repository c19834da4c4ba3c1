// String similarity: ld (Levenshtein distance) and sim (LCS similarity).
//
//  1. ld(a, b) is the integer edit distance of levenshtein.h. Fewer than two
//     arguments or a NULL one: "LD requires 2 non-null numeric parameters".
//  2. sim(a, b) scores lcs / half, where lcs is the longest common
//     subsequence's length and half = (len1 + len2) / 2 truncated, so that
//     sim('a', 'ab') is 1; an empty text on either side scores 0. The result
//     is the score as text in "%7.5f" form, always seven characters, with an
//     exact tie rounding its last digit up (0.015625 gives 0.01563). Fewer
//     than two arguments or a NULL one: "sim requires 2 non-null numeric
//     parameters".
//  3. sim writes the diagnostic line "lenLCS is %d len1 is %d len2 is %d\n"
//     to the trace sink for every pair of non-empty texts.
//  4. When working memory cannot be had, either function fails the statement
//     with the engine's out-of-memory error.
//
// The arithmetic is the engine-free one of core/similarity (levenshtein.h,
// similarity_score.h), which the catalogue's forms of ld and sim share
// (similarity_routines.h); these SQLite forms add the stop of point 5 and
// sim's diagnostic line.
//  5. Both notice a stop of the statement (sqlite3_interrupt) during a long
//     comparison (sqlite_func.h, point 7): the statement fails with
//     "interrupted" and gives no value.
#pragma once

#include "core/common/stop_check.h"
#include "core/similarity/similarity_score.h"
#include "engine/sqlite_func.h"

namespace ledgrix {

// SQL ld(a, b) (point 1).
void ld(sqlite_func* context, int argc, const ArgText* argv);

// SQL sim(a, b) (points 2 and 3).
void sim(sqlite_func* context, int argc, const ArgText* argv);

// The score of point 2 for two NUL-terminated byte strings, writing the
// diagnostic line of point 3; kScoreNoMemory when memory fails,
// kScoreStopped when stopped.
double lcsSimilarity(const char* a, const char* b, StopPoll* poll = nullptr);

}  // namespace ledgrix
