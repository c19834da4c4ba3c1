// The regression aggregates' record and results, engine-free: slope,
// intercept and corrcoeff of a least-squares line of y (second argument) on
// x (first argument), over the descriptive family's StatsContext (its X, Y,
// XX, YY and XY sums).
//
//  1. One pass from five running sums and the count; no row value is stored
//     and no row divides.
//  2. Both arguments are read by the atof rule ('abc' counts as 0); a row in
//     which either is SQL NULL is skipped, by the inverse as by the step.
//  3. The five sums are exact, and each result shifts them exactly by the
//     columns' means rounded to doubles, as in descriptive_records.h
//     points 3 to 5: the spreads, the co-spread and the means are rounded once, depend only
//     on the rows, and a window frame gives the value a fresh aggregate over
//     its rows gives. Small integer data stays exact.
//  4. A group of fewer than two pairs gives SQL NULL, with no message.
//  5. slope is 0 when the x spread is 0 (all x equal), and then the
//     intercept is the mean of y; corrcoeff is 1 when the product of the two
//     spreads is not positive (all x or all y equal).
//  6. Records merge exactly (mergeRegression): the five sums and the counts
//     of the union of two sets of pairs, so a merged record gives the
//     results of one record over all the pairs, bit for bit.
#pragma once

#include <cmath>

#include "catalogue/value.h"
#include "core/descriptive/descriptive_records.h"

namespace ledgrix {


// Adds one (x, y) pair to a record; a pair with a term beyond the double
// range stays out of the sums (descriptive_records.h point 5).
[[gnu::always_inline]] inline void accumulatePair(StatsContext& record, const RowValue& x, const RowValue& y) {
    ++record.count;
    // x^2 and y^2 finite: x * y is too.
    if (!(x.smallInteger || entersSums(x.number)) || !(y.smallInteger || entersSums(y.number))) {
        ++record.nonFinite;
        return;
    }
    addValueAndSquare(record.sumX, record.sumXX, x);
    addValueAndSquare(record.sumY, record.sumYY, y);
    if (x.smallInteger && y.smallInteger) {
        record.sumXY.addSmallProductUncounted(x.integer, y.integer);
    } else {
        record.sumXY.addProductUncounted(x.number, y.number);
    }
    countUncounted(record.uncounted, record.sumX, record.sumXX, record.sumY, record.sumYY, record.sumXY);
}
inline void accumulatePair(StatsContext& record, double x, double y) {
    accumulatePair(record, plainRowValue(x), plainRowValue(y));
}

// Removes one pair that accumulatePair added.
[[gnu::always_inline]] inline void removePair(StatsContext& record, const RowValue& x, const RowValue& y) {
    if (record.count <= 0) return;
    --record.count;
    if (!(x.smallInteger || entersSums(x.number)) || !(y.smallInteger || entersSums(y.number))) {
        --record.nonFinite;
        return;
    }
    subtractValueAndSquare(record.sumX, record.sumXX, x);
    subtractValueAndSquare(record.sumY, record.sumYY, y);
    if (x.smallInteger && y.smallInteger) {
        record.sumXY.subtractSmallProduct(x.integer, y.integer);
    } else {
        record.sumXY.subtractProduct(x.number, y.number);
    }
}
inline void removePair(StatsContext& record, double x, double y) {
    removePair(record, plainRowValue(x), plainRowValue(y));
}

// The fit of a record: both columns centred (descriptive_records.h point
// 3) and the spreads; valid for count >= 1 when every pair is in the sums.
struct Fit {
    double n;
    CentredSums x;
    CentredSums y;
    double xSpread;   // n * sum(x^2) - sum(x)^2
    double ySpread;   // n * sum(y^2) - sum(y)^2
    double coSpread;  // n * sum(x*y) - sum(x) * sum(y)
};
Fit fitOf(const StatsContext& record);

// count * sum(x^2) - sum(x)^2, never negative.
double xSpread(const StatsContext& record);

// count * sum(x*y) - sum(x) * sum(y).
double xyCoSpread(const StatsContext& record);

// xyCoSpread / xSpread, or 0.0 when xSpread is 0.0.
inline double slopeOf(const Fit& fit) {
    return fit.xSpread == 0.0 ? 0.0 : fit.coSpread / fit.xSpread;
}
inline double regressionSlope(const StatsContext& record) { return slopeOf(fitOf(record)); }

// Mean of y less the slope times the mean of x (count >= 1).
inline double regressionIntercept(const StatsContext& record) {
    const Fit fit = fitOf(record);
    return meanOfCentred(fit.y, fit.n) - slopeOf(fit) * meanOfCentred(fit.x, fit.n);
}

// Pearson's coefficient: xyCoSpread / sqrt(xSpread * ySpread), or 1.0 when
// that product is not positive.
inline double correlationCoefficient(const StatsContext& record) {
    const Fit fit = fitOf(record);
    const double v = fit.xSpread * fit.ySpread;
    // Spreads whose product leaves the double range (values near 1e154, or
    // tiny ones) take the square roots apart.
    if (fit.xSpread > 0.0 && fit.ySpread > 0.0 && (std::isinf(v) || v == 0.0)) {
        return fit.coSpread / (std::sqrt(fit.xSpread) * std::sqrt(fit.ySpread));
    }
    return v > 0.0 ? fit.coSpread / std::sqrt(v) : 1.0;
}

// Makes `into` the record of the pairs of both (point 6).
void mergeRegression(StatsContext& into, const StatsContext& from);

// The results (points 4 and 5): NULL for fewer than two pairs.
catalogue::Outcome slopeOutcome(const StatsContext& record);
catalogue::Outcome interceptOutcome(const StatsContext& record);
catalogue::Outcome corrcoeffOutcome(const StatsContext& record);

}  // namespace ledgrix
