// Monetary-unit selection: how many of a sample's currency units fall on an
// item (mus_hits, mus_cell_hits).
//
//  1. The items lie end to end on the line of currency units; an item whose
//     running total (after it) is cum and whose amount is value covers the
//     units in (cum - value, cum]. An amount of 0 or less covers none and is
//     never hit: such items are examined apart.
//  2. Fixed interval J with a start 0 < s <= J: the selected units are
//     s + j*J, j = 0, 1, 2, ... An item is hit f(cum) - f(cum - value) times,
//     f(c) = floor((c - s) / J) + 1 for c >= s, else 0.
//  3. Cell selection: one unit in each cell (j*J, (j+1)*J], j = 0, 1, ..., at
//     (j + u_j) * J with u_j in (0, 1) drawn for the cell (point 4). An item
//     is hit as often as such units fall in it.
//  4. u_j = (floor(x_j / 2^11) + 1/2) / 2^53, where x_j is the (j+1)-th output
//     of splitmix64 started from the seed (as a 64-bit two's-complement
//     pattern): state = seed + (j+1) * 0x9E3779B97F4A7C15, then splitmix64's
//     mixing of state. A cell's unit depends on the seed and the cell alone,
//     so the same seed gives the same selection in any query, in any order
//     of rows, and the library's random generator is untouched.
//  5. Counting is exact for the units as computed in double precision: the
//     computed units never decrease with j, and an item's hits are the units
//     at or below cum minus those at or below cum - value. So every unit
//     lands on exactly one item whenever each item's cum - value equals the
//     cum before it, which holds for whole amounts (cents) below 2^53: with
//     those, the hits of a population sum to the number of its units, n
//     for J = total / n (a start of exactly J can push the last unit past
//     the total when J = total / n was rounded up; take a start below J).
#pragma once

#include <cstdint>

namespace ledgrix {

// Number of the units of point 2 in (cum - value, cum]; interval > 0 and
// 0 < start <= interval (checked by the caller). At most 2^52 units below
// cum (else SamplingError).
std::int64_t musHits(double cum, double value, double interval, double start);

// Number of the units of points 3 and 4 in (cum - value, cum]; interval > 0.
std::int64_t musCellHits(double cum, double value, double interval, std::uint64_t seed);

// u_j of point 4.
double cellFraction(std::uint64_t seed, std::int64_t cell);

}  // namespace ledgrix
