// Evaluation of a monetary-unit sample: the Stringer bound and its
// corrections for understatements (stringer_bound), the most likely error
// (most_likely_error).
//
//  1. A taint is (book - audit) / book of a sampled item: positive for an
//     overstatement, negative for an understatement. Taints above 1 count as
//     1; items without a misstatement (taint 0) change nothing and need not
//     be given. More misstatements than sample items is an error.
//  2. Stringer bound for a sample of n at confidence c, with the positive
//     taints t(1) >= t(2) >= ... >= t(m):
//       1 - (1 - c)^(1/n) + sum over i of t(i) * [qbeta(c, i + 1, n - i) - qbeta(c, i, n - i + 1)]
//     where qbeta(c, a, 0) is 1.
//  3. Corrections subtract from it, with the understatements u(1) <= u(2)
//     <= ... <= u(r) (the largest in size first):
//       none    nothing: understatements are ignored.
//       meikle  |u(1)| * qbeta(c, 2, n - 1)
//               + sum over i >= 2 of |u(i)| * [qbeta(c, i + 1, n - 1) - qbeta(c, i, n - 1)].
//       lta     sum of |u(i)| / n.
//       pvz     z_c / sqrt(n) * (C - S), with z_c the standard normal
//               c-quantile, C = (1/n) * sum over i of t(i) * (n - 2i + 1) / (2 * sqrt(i * (n - i + 1))),
//               S = sqrt((1/n) * sum over i of (t(i) - mean t)^2), over the
//               positive taints (Pap and van Zuijlen's correction).
//     These are the definitions of the R package jfa, whose published test
//     figures (n = 60, taints 0.6, 0.6, 0.6, -0.5, -0.5, -0.5, c = 0.95:
//     0.0338254, 0.06899349, 0.07590801) they reproduce; where jfa's Meikle
//     correction skips the second understatement of a sample with exactly
//     two, every understatement counts here.
//  4. The most likely error is the sum of the taints (capped as in point 1)
//     over n.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ledgrix {

enum class StringerCorrection { None, Meikle, Lta, Pvz };

// 'none', 'meikle', 'lta' or 'pvz' in any letter case; empty otherwise.
std::optional<StringerCorrection> stringerCorrectionNamed(std::string_view name);

// The taint as it counts (point 1).
inline double cappedTaint(double taint) { return taint > 1.0 ? 1.0 : taint; }

// The bound of points 2 and 3 over taints in any order (capped here, zeros
// ignored); n >= 1, confidence in (0, 1). SamplingError for more nonzero
// taints than n.
double stringerBound(std::span<const double> taints, std::int64_t n, double confidence,
                     StringerCorrection correction);

}  // namespace ledgrix
