// Tests of the mantissas of a column: the mantissa-arc test and Nigrini's
// distortion factor, as aggregates that are also window functions.
//
//  1. Values are read as digit_analysis.h point 1; zero, infinities and
//     values that are not numbers are not counted.
//  2. The mantissa of x is m = frac(log10 |x|), in [0, 1). mantissa_arc
//     reports, over the counted values, n, mean, variance, skewness and
//     excess_kurtosis of m (moments divided by N, not N - 1), the arc
//     test's L2 = (mean cos 2 pi m)^2 + (mean sin 2 pi m)^2 and its p-value
//     exp(-N L2), as one JSON object with the keys n, mean, variance,
//     excess_kurtosis, skewness, l2, p. Under Benford's law m is uniform:
//     mean 1/2, variance 1/12, skewness 0, excess kurtosis -6/5.
//  3. The record keeps power sums of m - 1/2 (better conditioned than those
//     of m) and the sums of the cosines and sines, all compensated
//     (compensated_sum.h), so a row leaves a window frame by subtraction.
//  4. distortion_factor counts values x >= 10 (x itself, not |x|), each
//     collapsed to c = x / 10^(e - 1) in [10, 100), e = floor(log10 x); the
//     factor is 100 (mean c - 39.0865) / 39.0865 percent, 39.0865 being
//     Nigrini's expected mean 90 / ln 10 rounded as he publishes it.
//  5. A group or frame without a counted value gives SQL NULL. Each record
//     has a merge routine: the record of the union of two value sets.
#pragma once

#include "core/digits/mantissa_records.h"
#include "engine/native_func.h"

namespace ledgrix {

void mantissaArcStep(sqlite3_context* context, int argc, sqlite3_value** argv);
void mantissaArcInverse(sqlite3_context* context, int argc, sqlite3_value** argv);
void mantissaArcValue(sqlite3_context* context);
void distortionFactorStep(sqlite3_context* context, int argc, sqlite3_value** argv);
void distortionFactorInverse(sqlite3_context* context, int argc, sqlite3_value** argv);
void distortionFactorValue(sqlite3_context* context);

}  // namespace ledgrix
