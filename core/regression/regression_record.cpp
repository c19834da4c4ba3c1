#include "core/regression/regression_record.h"

#include <limits>

namespace ledgrix {

using catalogue::Outcome;

Fit fitOf(const StatsContext& record) {
    Fit fit{};
    fit.n = static_cast<double>(record.count);
    if (record.nonFinite != 0 || record.count == 0) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        fit.x.delta = fit.y.delta = fit.xSpread = fit.ySpread = fit.coSpread = nan;
        return fit;
    }
    fit.x = centredSums(record.sumX, record.sumXX, record.count);
    fit.y = centredSums(record.sumY, record.sumYY, record.count);
    fit.xSpread = spreadOfCentred(fit.n, fit.x.squares, fit.x.sum, fit.x.sum, false);
    fit.ySpread = spreadOfCentred(fit.n, fit.y.squares, fit.y.sum, fit.y.sum, false);
    // sum((x - dx)(y - dy)) = Sxy - dy Sx' - dx Sy' - n dx dy, with
    // Sx' = sum(x - dx) and Sy' = sum(y - dy).
    const double dx = fit.x.delta;
    const double dy = fit.y.delta;
    const DoublePair a = twoProduct(dy, fit.x.sum.hi);
    const DoublePair b = twoProduct(dy, fit.x.sum.lo);
    const DoublePair c = twoProduct(dx, fit.y.sum.hi);
    const DoublePair d = twoProduct(dx, fit.y.sum.lo);
    // n dx dy as an exact product (dx * dy is exact: 26 bits each), which
    // may lie beyond the double range.
    const DoublePair products = record.sumXY.pairWith({-a.hi, -a.lo, -b.hi, -b.lo, -c.hi, -c.lo, -d.hi, -d.lo},
                                                      {{-fit.n, dx * dy}});
    fit.coSpread = spreadOfCentred(fit.n, products, fit.x.sum, fit.y.sum, true);
    return fit;
}

double xSpread(const StatsContext& record) { return fitOf(record).xSpread; }
double xyCoSpread(const StatsContext& record) { return fitOf(record).coSpread; }

void mergeRegression(StatsContext& into, const StatsContext& from) { mergeSums(into, from); }

Outcome slopeOutcome(const StatsContext& record) {
    if (record.count < 2) return Outcome::null();
    return Outcome::ofReal(regressionSlope(record));
}

Outcome interceptOutcome(const StatsContext& record) {
    if (record.count < 2) return Outcome::null();
    return Outcome::ofReal(regressionIntercept(record));
}

Outcome corrcoeffOutcome(const StatsContext& record) {
    if (record.count < 2) return Outcome::null();
    return Outcome::ofReal(correlationCoefficient(record));
}

}  // namespace ledgrix
