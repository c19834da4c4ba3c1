// The upper tail of the chi-squared distribution, and its logarithm where
// the tail itself is too small for a double.
//
//  1. P(X >= chi2) for X chi-squared with df degrees of freedom is the
//     regularized upper incomplete gamma function Q(df/2, chi2/2), taken from
//     Boost.Math. It is 1 for chi2 <= 0 and 0 where it underflows.
//  2. Its natural logarithm: log1p(-P) with P = 1 - Q the lower tail while Q
//     is above 1/2, ln Q directly while Q is at least 1e-280.
//     Below, ln Q = a ln x - x - ln Gamma(a) - ln D with a = df/2, x =
//     chi2/2 and D Legendre's continued fraction
//       D = x + 1 - a + 1(a - 1)/(x + 3 - a + 2(a - 2)/(x + 5 - a + ...)),
//     evaluated by Boost's continued-fraction evaluator; the prefix is summed
//     in long double. This stays accurate to about 1e-15 relative for ln Q
//     of -2000 and far below, where Q itself is 0.
//  3. Errors never throw: a NaN or negative df gives NaN.
#pragma once

namespace ledgrix {

double chiSquaredUpperTail(double chi2, int df);
double logChiSquaredUpperTail(double chi2, int df);

}  // namespace ledgrix
