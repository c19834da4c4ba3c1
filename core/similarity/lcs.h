// Length of the longest common subsequence of two byte strings: the largest
// number of bytes that occur in both texts in the same order, not
// necessarily next to each other.
//
//  1. Bytes are compared for equality only (no case folding, no
//     normalisation).
//  2. It is computed bit-parallel (Allison-Dix 1986, in Hyyro's 2004 form):
//     one 64-bit word when the shorter text, after common prefix and suffix
//     are set aside, is at most 64 bytes, and a blocked routine over
//     ceil(m / 64) words beyond. The result is the one the plain dynamic-
//     programming table gives.
//  3. Working memory grows with the shorter text's length only; up to 256
//     bytes it lives on the stack, beyond that it is one heap block per call.
//     When that block cannot be had the result is kLcsNoMemory.
//  4. With a StopPoll (stop_check.h) the routine for more than 256 bytes
//     reports the words of each column to it and gives up with kLcsStopped
//     once it says stop; shorter patterns take time linear in the other text
//     and are never stopped.
#pragma once

#include <string_view>

#include "core/common/stop_check.h"

namespace ledgrix {

// What lcsLength returns when its working memory cannot be had.
inline constexpr long kLcsNoMemory = -1;
// What it returns when its StopPoll asked it to stop (point 4).
inline constexpr long kLcsStopped = -2;

// LCS length of two byte spans (point 2), or kLcsNoMemory (point 3), or
// kLcsStopped (point 4).
long lcsLength(std::string_view a, std::string_view b, StopPoll* poll = nullptr);

}  // namespace ledgrix
