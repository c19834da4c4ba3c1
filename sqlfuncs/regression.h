// Regression aggregates: slope, intercept and corrcoeff of a least-squares
// line of y (second argument) on x (first argument). One shared step,
// regressionStep, over the descriptive family's StatsContext.
//
//  1. One pass from five running sums and the count; no row value is stored
//     and no row divides.
//  2. Both arguments are read by the atof rule ('abc' counts as 0); a row in
//     which either is SQL NULL is skipped.
//  3. Sums are kept shifted by the group's first pair (x - shiftX,
//     y - shiftY); the spreads and the co-spread are unchanged by the shift,
//     and the intercept adds the shifts back through the means. Small
//     integer data stays exact.
//  4. A group of fewer than two pairs gives SQL NULL, with no message.
//  5. slope is 0 when the x spread is exactly 0 (all x equal), and then the
//     intercept is the mean of y; corrcoeff is 1 when the product of the two
//     spreads is not positive (all x or all y equal).
#pragma once

#include "engine/sqlite_func.h"
#include "sqlfuncs/descriptive.h"

namespace ledgrix {

// ---- SQL functions ---------------------------------------------------------

void regressionStep(sqlite_func* context, int argc, const ArgText* argv);
void slopeFinal(sqlite_func* context);
void interceptFinal(sqlite_func* context);
void corrcoeffFinal(sqlite_func* context);

// ---- pure helpers ----------------------------------------------------------

// Adds one (x, y) pair to a record.
inline void accumulatePair(StatsContext& record, double x, double y) {
    if (record.count == 0) {
        record.shiftX = x;
        record.shiftY = y;
    }
    ++record.count;
    const double dx = x - record.shiftX;
    const double dy = y - record.shiftY;
    record.sumX += dx;
    record.sumXX += dx * dx;
    record.sumY += dy;
    record.sumYY += dy * dy;
    record.sumXY += dx * dy;
}

// count * sum(x^2) - sum(x)^2.
inline double xSpread(const StatsContext& record) {
    const double n = static_cast<double>(record.count);
    return n * record.sumXX - record.sumX * record.sumX;
}

// count * sum(x*y) - sum(x) * sum(y).
inline double xyCoSpread(const StatsContext& record) {
    const double n = static_cast<double>(record.count);
    return n * record.sumXY - record.sumX * record.sumY;
}

// xyCoSpread / xSpread, or 0.0 when xSpread is exactly 0.0.
inline double regressionSlope(const StatsContext& record) {
    const double spread = xSpread(record);
    return spread == 0.0 ? 0.0 : xyCoSpread(record) / spread;
}

// Mean of y less the slope times the mean of x (count >= 1).
inline double regressionIntercept(const StatsContext& record) {
    const double n = static_cast<double>(record.count);
    const double meanX = record.shiftX + record.sumX / n;
    const double meanY = record.shiftY + record.sumY / n;
    return meanY - regressionSlope(record) * meanX;
}

// Pearson's coefficient: xyCoSpread / sqrt(xSpread * ySpread), or 1.0 when
// that product is not positive.
inline double correlationCoefficient(const StatsContext& record) {
    const double v = xSpread(record) * ySpread(record);
    return v > 0.0 ? xyCoSpread(record) / std::sqrt(v) : 1.0;
}

}  // namespace ledgrix
