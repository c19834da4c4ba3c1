// Chi-square p-values read from constant tables.
//
//  1. There is one table for each of 9, 10, 90 and 990 degrees of freedom.
//     All four share one probability column, 66 rows falling from 0.9999 to
//     3.00000000037986e-07; the tables are kept side by side, one line per
//     row, exactly as listed (far in the upper tail several rows repeat one
//     value, and rows 7 to 13 of the 990 table rise by a constant 13.5:
//     results depend on those values, so they are not smoothed).
//  2. A statistic at or below row 1's value gets row 1's probability; one at
//     or above row 66's value gets row 66's. In between, the probability is
//     interpolated linearly within the highest pair of rows i, i+1 with
//     value(i) <= x <= value(i+1) and value(i) < value(i+1).
//  3. Tie-break: a statistic equal to a listed value thus uses the pair that
//     starts at the last row holding that value and gets that row's
//     probability; a pair of equal values never gives the result.
//  4. Any other number of degrees of freedom has no table: the result is -1.
#pragma once

#include <array>
#include <cstdint>

namespace ledgrix {

inline constexpr int kChiSquareRowCount = 66;

// The degrees of freedom that have a table, in the column order of
// ChiSquareRow::value.
inline constexpr std::array<std::int32_t, 4> kChiSquareDegreesOfFreedom = {9, 10, 90, 990};

// One row of the four tables: the shared probability and the critical value
// of each table.
struct ChiSquareRow {
    double probability;
    double value[4];  // df 9, 10, 90, 990
};

extern const ChiSquareRow chiSquareRows[kChiSquareRowCount];

// The upper-tail probability of statistic x under df degrees of freedom
// (points 2 and 3); -1.0 when there is no table for df (point 4).
double chiSquarePValue(std::int32_t df, double x);

// Linear interpolation at x between (a, pa) and (b, pb); -1.0 when x lies
// outside [a, b].
double interpolateRow(double a, double b, double pa, double pb, double x);

}  // namespace ledgrix
