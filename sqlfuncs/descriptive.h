// Descriptive aggregates: sigma, variance, dispersion, rsmax, rsmin (one
// shared step, statsStep, over one record, StatsContext) and stddev (its own
// record, StdDevContext).
//
//  1. One pass, constant memory per group: running sums and the two largest
//     and two smallest values; no row value is stored and no row divides.
//  2. Values are read by the atof rule (ArgText::number): 'abc' counts as 0,
//     ' 5' as 5. SQL NULL rows are skipped. stddev reads by the engine's own
//     rule instead (engine_atof.h), where ' 5' counts as 0.
//  3. The sums are kept shifted by the group's first value (d = v - first).
//     Every spread below is unchanged by a shift, so the results are the
//     textbook n*sum(v^2) - sum(v)^2 forms, but large values close together
//     keep their digits: sigma of 1000000001, 1000000002, 1000000003 is 1.
//     Small integer data stays exact.
//  4. The largest pair starts at 0.0, so only positive values enter it and
//     rsmax is "N/A" unless two positive values were seen. The smallest pair
//     takes every value; rsmin is "N/A" for fewer than two values or a
//     smallest value of 0.
//  5. Too small a group gives the final's message as the group's value
//     ("sigma requires at least 2 rows", ...); stddev gives SQL NULL.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/sqlite_func.h"

namespace ledgrix {

// Per-group record of the descriptive aggregates and of the regression
// aggregates (regression.h). A single column lives in the Y fields, so that
// ySpread serves both families. Zero-filled by the engine at the first
// request. Sums are of shifted values (point 3): x - shiftX, y - shiftY.
struct StatsContext {
    double sumX;
    double sumY;
    double sumXX;
    double sumYY;
    double sumXY;
    std::int64_t count;     // values (or pairs) accumulated
    double smallest;        // smallest value seen; +inf before the first
    double secondSmallest;  // second smallest; +inf until two values were seen
    double largest;         // largest positive value seen, else 0.0
    double secondLargest;   // second largest positive value seen, else 0.0
    double shiftX;          // first x of the group (regression)
    double shiftY;          // first value (first y) of the group
};

// Per-group record of stddev; sums of values shifted by the group's first.
struct StdDevContext {
    double sum;
    double sumSquares;
    std::int64_t count;
    double shift;
};

// ---- SQL functions ---------------------------------------------------------

void statsStep(sqlite_func* context, int argc, const ArgText* argv);
void sigmaFinal(sqlite_func* context);
void varianceFinal(sqlite_func* context);
void dispersionFinal(sqlite_func* context);
void rsmaxFinal(sqlite_func* context);
void rsminFinal(sqlite_func* context);

void stddevStep(sqlite_func* context, int argc, const ArgText* argv);
void stddevFinal(sqlite_func* context);

// ---- pure helpers ----------------------------------------------------------

// Adds one value to a record: sums, count and the two pairs.
inline void accumulateValue(StatsContext& record, double v) {
    if (record.count == 0) {
        record.shiftY = v;
        record.smallest = std::numeric_limits<double>::infinity();
        record.secondSmallest = std::numeric_limits<double>::infinity();
    }
    ++record.count;
    const double d = v - record.shiftY;
    record.sumY += d;
    record.sumYY += d * d;
    if (v > record.largest) {
        record.secondLargest = record.largest;
        record.largest = v;
    } else if (v > record.secondLargest) {
        record.secondLargest = v;
    }
    if (v < record.smallest) {
        record.secondSmallest = record.smallest;
        record.smallest = v;
    } else if (v < record.secondSmallest) {
        record.secondSmallest = v;
    }
}

// count * sum(y^2) - sum(y)^2: count times the sum of squared deviations of
// the values (the Y column) from their mean.
inline double ySpread(const StatsContext& record) {
    const double n = static_cast<double>(record.count);
    return n * record.sumYY - record.sumY * record.sumY;
}

// ySpread / (n * (n - 1)): the sample variance, for count >= 2.
inline double sampleVariance(const StatsContext& record) {
    const double n = static_cast<double>(record.count);
    const double m = static_cast<double>(record.count - 1);
    return ySpread(record) / (n * m);
}

// Adds one value to a stddev record.
inline void accumulateValue(StdDevContext& record, double v) {
    if (record.count == 0) record.shift = v;
    const double d = v - record.shift;
    record.sum += d;
    record.sumSquares += d * d;
    ++record.count;
}

// sqrt((sum(v^2) - sum(v)^2 / n) / (n - 1)), for count >= 2.
inline double stddevValue(const StdDevContext& record) {
    const double n = static_cast<double>(record.count);
    return std::sqrt((record.sumSquares - record.sum * record.sum / n) / (n - 1.0));
}

}  // namespace ledgrix
