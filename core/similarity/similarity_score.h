// The similarity score sim reports: the longest common subsequence of two
// texts against their mean length, printed with five decimals.
//
//  1. The score is lcs / half, where lcs is the longest common
//     subsequence's length (lcs.h) and half = (len1 + len2) / 2 truncated,
//     so that the score of 'a' and 'ab' is 1; an empty text on either side
//     scores 0.
//  2. The printed score is "%7.5f" of the score, always seven characters,
//     an exact tie rounding its last digit up (0.015625 gives 0.01563).
//  3. kScoreNoMemory when working memory cannot be had, kScoreStopped when
//     the StopPoll given asked to stop (lcs.h, point 4).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/common/stop_check.h"

namespace ledgrix {

// Point 3.
inline constexpr double kScoreNoMemory = -1.0;
inline constexpr double kScoreStopped = -2.0;

// The score of point 1 from the subsequence's length and the texts'
// lengths (both non-zero).
double scoreOfLcs(long lcs, std::size_t len1, std::size_t len2);

// The score of point 1 for two byte spans (point 3 for failures).
double lcsScore(std::string_view a, std::string_view b, StopPoll* poll = nullptr);

// The number sim prints for two byte spans, as a double (the value of its
// "%7.5f" text, as CAST(sim(a, b) AS REAL) reads it); point 3 for failures.
double printedScore(std::string_view a, std::string_view b, StopPoll* poll = nullptr);

// Characters formatScore writes.
inline constexpr int kScoreTextLength = 7;

// Writes score (0 <= score <= 1) by point 2: kScoreTextLength characters,
// no NUL. Returns the end of the text.
char* formatScore(double score, char* out);

}  // namespace ledgrix
