/*
 * Keeps running records of mantissas, the fractional part of log10 |x|, and of values collapsed
 * into [10, 100), and turns them into summary figures. tallyMantissa and tallyDistortion add a
 * value with sign +1 or take it away with -1, returning false when the value yields no mantissa or
 * collapsed value so the caller leaves it uncounted. The merge functions add two records' counts
 * and sums. summarizeMantissas and distortionFactor read a record and give NaN while it holds no
 * values.
 */
#include "core/digits/mantissa_records.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace ledgrix {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNigriniExpectedMean = 39.0865;  // mantissa_tests.h point 4

// 10^0 to 10^22, exact doubles.
constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double realOf(const NumericValue& x) { return x.isInteger ? static_cast<double>(x.integer) : x.real; }

}  // namespace

double mantissaOf(const NumericValue& x) {
    const double a = x.magnitude();
    // Zero, infinities and NaN have no finite logarithm; e.g. 250 gives log10 2.3979 and mantissa
    // 0.3979.
    if (!std::isfinite(a) || a == 0.0) return kNaN;
    const double exponent = std::log10(a);
    return exponent - std::floor(exponent);
}

bool tallyMantissa(MantissaRecord& record, const NumericValue& x, int sign) {
    const double m = mantissaOf(x);
    if (std::isnan(m)) return false;
    // Powers of m - 1/2 stay within [-1/2, 1/2), and power starts at sign so each of the four
    // terms c, c^2, c^3, c^4 is added or taken away with the row.
    const double centred = m - 0.5;
    double power = sign;
    for (CompensatedSum& sum : record.powers) {
        power *= centred;
        sum.add(power);
    }
    const double angle = 2.0 * std::numbers::pi * m;
    record.cosines.add(sign * std::cos(angle));
    record.sines.add(sign * std::sin(angle));
    record.n += sign;
    // Resetting when the last row leaves drops whatever rounding remains in the sums, so later
    // rows start from zero.
    if (record.n == 0) record = MantissaRecord{};  // the empty record exactly
    return true;
}

void mergeMantissas(MantissaRecord& into, const MantissaRecord& from) {
    into.n += from.n;
    for (int k = 0; k < 4; ++k) into.powers[k].merge(from.powers[k]);
    into.cosines.merge(from.cosines);
    into.sines.merge(from.sines);
}

MantissaSummary summarizeMantissas(const MantissaRecord& record) {
    MantissaSummary s{record.n, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
    // A record of zero or fewer values gives its n and NaN for every figure.
    if (record.n <= 0) return s;
    const double n = static_cast<double>(record.n);
    // Raw moments of c = m - 1/2, then central moments.
    const double r1 = record.powers[0].value() / n;
    const double r2 = record.powers[1].value() / n;
    const double r3 = record.powers[2].value() / n;
    const double r4 = record.powers[3].value() / n;
    // Central moments are unchanged by the shift of 1/2, so only the mean needs it added back.
    const double m2 = r2 - r1 * r1;
    const double m3 = r3 - 3.0 * r1 * r2 + 2.0 * r1 * r1 * r1;
    const double m4 = r4 - 4.0 * r1 * r3 + 6.0 * r1 * r1 * r2 - 3.0 * r1 * r1 * r1 * r1;
    s.mean = r1 + 0.5;
    s.variance = m2;
    // When every mantissa is equal, m2 is 0 and skewness and kurtosis stay NaN.
    s.skewness = m2 > 0.0 ? m3 / std::pow(m2, 1.5) : kNaN;
    s.excessKurtosis = m2 > 0.0 ? m4 / (m2 * m2) - 3.0 : kNaN;
    const double meanCos = record.cosines.value() / n;
    const double meanSin = record.sines.value() / n;
    // Squared length of the mean point on the unit circle; e.g. every mantissa 0.25 gives cos 0
    // and sin 1, so l2 = 1 and p = exp(-n).
    s.l2 = meanCos * meanCos + meanSin * meanSin;
    s.p = std::exp(-n * s.l2);
    return s;
}

double collapsedValue(const NumericValue& x) {
    const double v = realOf(x);
    // Values below 10, negative values, NaN and infinity are not counted; unlike mantissaOf, the
    // sign is kept.
    if (!(v >= 10.0) || std::isinf(v)) return kNaN;
    // E.g. 4567 has floor(log10) 3, so shift is 2 and c = 45.67; shift is at least 0 since v >=
    // 10.
    const int shift = static_cast<int>(std::floor(std::log10(v))) - 1;
    double c;
    if (shift <= 22) {
        c = v / kExactPowersOfTen[shift];
    } else {
        c = v / std::pow(10.0, shift);
    }
    // log10 may round across a power of ten.
    if (c >= 100.0) c /= 10.0;
    if (c < 10.0) c *= 10.0;
    return c;
}

bool tallyDistortion(DistortionRecord& record, const NumericValue& x, int sign) {
    const double c = collapsedValue(x);
    if (std::isnan(c)) return false;
    record.collapsed.add(sign * c);
    record.n += sign;
    if (record.n == 0) record = DistortionRecord{};  // the empty record exactly
    return true;
}

void mergeDistortions(DistortionRecord& into, const DistortionRecord& from) {
    into.n += from.n;
    into.collapsed.merge(from.collapsed);
}

double distortionFactor(const DistortionRecord& record) {
    // E.g. a mean collapsed value of 43.0 gives 100 * (43.0 - 39.0865) / 39.0865, about 10.01.
    if (record.n <= 0) return kNaN;
    const double mean = record.collapsed.value() / static_cast<double>(record.n);
    return 100.0 * (mean - kNigriniExpectedMean) / kNigriniExpectedMean;
}

}  // namespace ledgrix
