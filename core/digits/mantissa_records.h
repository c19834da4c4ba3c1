// The records of the mantissa tests (mantissa_arc, distortion_factor):
// what they keep, how a value enters, leaves and merges, and the figures
// they report. The rules are sqlfuncs/mantissa_tests.h's points 2-5; no
// engine is involved here.
#pragma once

#include <cstdint>

#include "core/digits/compensated_sum.h"
#include "core/digits/digit_groups.h"

namespace ledgrix {

struct MantissaRecord {
    std::int64_t n;
    CompensatedSum powers[4];  // sums of (m - 1/2)^1 .. ^4
    CompensatedSum cosines, sines;
};

struct MantissaSummary {
    std::int64_t n;
    double mean, variance, skewness, excessKurtosis, l2, p;
};

// The mantissa of |x| (point 2); NaN when x is not counted.
double mantissaOf(const NumericValue& x);

// Adds (sign +1) or removes (sign -1) x; false when x is not counted.
bool tallyMantissa(MantissaRecord& record, const NumericValue& x, int sign);
void mergeMantissas(MantissaRecord& into, const MantissaRecord& from);
MantissaSummary summarizeMantissas(const MantissaRecord& record);

struct DistortionRecord {
    std::int64_t n;
    CompensatedSum collapsed;
};

// c of point 4; NaN when x is not counted.
double collapsedValue(const NumericValue& x);

bool tallyDistortion(DistortionRecord& record, const NumericValue& x, int sign);
void mergeDistortions(DistortionRecord& into, const DistortionRecord& from);
// The factor in percent; NaN without a counted value.
double distortionFactor(const DistortionRecord& record);

}  // namespace ledgrix
