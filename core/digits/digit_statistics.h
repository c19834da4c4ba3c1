// The figures of a digit test, computed from a record of digit_groups.h.
//
// With N the values counted, K the number of groups, c_d, s_d the count and
// the sum of |x| of group d, S the sum of all s_d, p_d the expected share:
//  1. share_d = c_d / N; MAD = (1/K) sum |share_d - p_d|.
//  2. excess MAD = MAD - (1/K) sum sqrt(2 p_d (1 - p_d) / (pi N)), the MAD
//     less its expected value when the law holds.
//  3. chi2 = sum (c_d - N p_d)^2 / (N p_d), df = K - 1, p its upper tail and
//     log_p the logarithm of the tail (chi_squared_tail.h).
//  4. KS = the largest |sum over groups up to d of (share - p)|, in group
//     order; its critical value 1.36 / sqrt(N) (5 % level).
//  5. Z_d = (|share_d - p_d| - 1/(2N)) / sqrt(p_d (1 - p_d) / N), Nigrini's
//     statistic; the continuity correction 1/(2N) is applied only where it
//     is smaller than |share_d - p_d|.
//  6. The summation test: sum_share_d = s_d / S, expected 1/K; summation
//     MAD = (1/K) sum |sum_share_d - 1/K|. NaN where S is 0 or infinite.
//  7. Conformity by digit_groups.h's limits; none for L2 and C2.
// Every figure is NaN when N is 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/digits/digit_groups.h"

namespace ledgrix {

struct DigitSummary {
    std::int64_t n = 0;
    double mad, excessMad, chi2;
    int df = 0;
    double p, logP, ks, ksCritical, summationMad;
    const char* conformity = nullptr;  // null for L2 and C2, and when N is 0
};

struct DigitGroupRow {
    int digits;
    std::int64_t count;
    double share, expected, z, sum, sumShare;
};

DigitSummary summarizeDigits(DigitTest test, std::span<const DigitTally> record);

// MAD, chi2 or KS alone (points 1, 3, 4), without the others' work.
double digitMad(DigitTest test, std::span<const DigitTally> record);
double digitChiSquared(DigitTest test, std::span<const DigitTally> record);
double digitKs(DigitTest test, std::span<const DigitTally> record);

// One row per group, in group order (points 1, 5, 6).
std::vector<DigitGroupRow> digitGroupRows(DigitTest test, std::span<const DigitTally> record);

}  // namespace ledgrix
