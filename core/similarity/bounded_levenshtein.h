// Levenshtein distance with a bound: the distance when it is at most k, and
// only the fact that it exceeds k otherwise.
//
//  1. levenshteinWithin(a, b, k) is levenshteinDistance(a, b) (levenshtein.h)
//     whenever that is at most k, and k + 1 whenever it is larger: the same
//     bytes compared the same way, every edit costing 1.
//  2. Texts whose lengths differ by more than k are answered at once, and
//     so are texts of which one begins the other (the distance is then the
//     difference of the lengths).
//  3. For k <= 7 and (k + 1)^2 <= 2m (m the shorter text's length) the
//     distance is found by diagonal transition (Ukkonen 1985, Landau and
//     Vishkin 1989): round e = 0, 1, .., k holds, for each diagonal i - j
//     that a path of cost at most k can cross, the furthest cell reached
//     with e edits, and extends it along equal bytes eight at a time. The
//     first round that reaches the last cell gives the distance; after
//     round k the answer is k + 1. At most (k + 1)^2 extensions, each
//     reading a word of each text, and no table.
//  4. Otherwise the common prefix and suffix are set aside (match_table.h,
//     point 1) and what remains is computed bit-parallel in a band of
//     diagonals around the one that ends in the last cell. With n >= m the
//     remainders' lengths and d = n - m, a cell on an alignment of cost at
//     most k lies on a diagonal i - j in [-floor((k + d) / 2),
//     floor((k - d) / 2)], at most k + 1 diagonals; cells outside the band
//     are taken at the cost of a real path through their neighbour, never
//     below their true value, so every cell of an alignment of cost at most
//     k comes out exact (Ukkonen 1985). The band advances one row per byte
//     of the longer text (Myers 1999 in Hyyro's 2003 banded form), one
//     64-bit word for k <= 63. The cells of the last cell's diagonal never
//     decrease along it, so the computation stops as soon as the diagonal's
//     running value passes k.
//  5. In the band, for k <= 7 and a shorter text of up to 256 bytes no
//     pattern-match table is built: each column compares one byte with the
//     band's 8 rows of the pattern in one 64-bit word. Otherwise a table is
//     built for the bytes of the two texts. Beyond k = 63 the plain kernel
//     is run and its result compared with k.
//  6. Working memory: none on the heap for k <= 7 or a shorter text of up
//     to 256 bytes, else one block; kDistanceNoMemory when that block
//     cannot be had. No byte outside the two texts is read.
//  7. Only the plain kernel's case (k > 63) takes time beyond linear in the
//     texts; a StopPoll given is handed to it (levenshtein.h, point 4), and
//     the result is then kDistanceStopped.
#pragma once

#include <string_view>

#include "core/common/stop_check.h"

namespace ledgrix {

// Point 1 (k >= 0), or kDistanceNoMemory (point 6), or kDistanceStopped
// (point 7).
int levenshteinWithin(std::string_view a, std::string_view b, int k, StopPoll* poll = nullptr);

}  // namespace ledgrix
