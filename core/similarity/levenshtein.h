// Levenshtein edit distance between two byte strings.
//
//  1. The distance is the least number of single-byte insertions, deletions
//     and substitutions that turn the first text into the second; every edit
//     costs 1, an exchange of neighbours counts as two. Bytes are compared for
//     equality only (no case folding, no normalisation).
//  2. It is computed bit-parallel (Myers 1999, in Hyyro's 2003 formulation):
//     one 64-bit word of column state when the shorter text, after common
//     prefix and suffix are set aside, is at most 64 bytes, and a blocked
//     routine over ceil(m / 64) words beyond. The result is the one the plain
//     (n+1)·(m+1) dynamic-programming matrix gives.
//  3. Working memory grows with the shorter text's length only; up to 256
//     bytes it lives on the stack, beyond that it is one heap block per call.
//     When that block cannot be had the result is kDistanceNoMemory.
//  4. With a StopPoll (stop_check.h) the blocked routine reports the words
//     of each column to it and gives up with kDistanceStopped once it says
//     stop; texts whose shorter one is at most 128 bytes take time linear in
//     the other and are never stopped.
#pragma once

#include <string_view>

#include "core/common/stop_check.h"

namespace ledgrix {

// What levenshteinDistance returns when its working memory cannot be had.
inline constexpr int kDistanceNoMemory = -1;
// What it returns when its StopPoll asked it to stop (point 4).
inline constexpr int kDistanceStopped = -2;

// Distance between two byte spans (point 1), or kDistanceNoMemory (point 3),
// or kDistanceStopped (point 4). Lengths are below 2^31, as the engine's
// texts are.
int levenshteinDistance(std::string_view a, std::string_view b, StopPoll* poll = nullptr);

// Distance between two NUL-terminated byte strings, as the SQL function uses it.
int levenshteinDistance(const char* a, const char* b);

}  // namespace ledgrix
