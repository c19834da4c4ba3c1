// The records of the descriptive aggregates, engine-free: sigma, variance
// and dispersion share one record (StatsContext) and one step
// (accumulateSums); rsmax and rsmin use the same record with the values of
// point 1 (RankedValues); stddev has its own (StdDevContext). The regression
// family (core/regression) keeps its pairs in StatsContext too. Each engine
// reads its rows into a RowValue and hands it here; the results (values and
// the messages of too small a group) come from here as catalogue outcomes.
//
//  1. One pass: running sums, a count; no row divides. sigma, variance,
//     dispersion and stddev keep constant memory per group. rsmax and rsmin
//     keep, of the rows in the group or frame, only those that can still be
//     among its two largest (smallest) once earlier rows have left: a row
//     with two later rows at least as large never can, since rows leave in
//     the order they entered (the engine's inverse takes the oldest row).
//     Ascending input keeps two values, input in random order a few dozen,
//     descending input (for rsmax) every row; each row costs O(1) amortised,
//     and new rows pass through a small batch that drops, without a branch
//     on the data, the rows two later ones pass (PairCandidates).
//  2. Values are read by the atof rule (classicReal): 'abc' counts as 0,
//     ' 5' as 5. SQL NULL rows are skipped, by the inverse as by the step.
//     stddev reads by the engine's own rule instead (core/descriptive/engine_atof.h), where
//     ' 5' counts as 0.
//  3. The sums of v and of v^2 are exact (exact_sum.h): whatever rows came
//     and went, they are the sums of the rows the record holds. A result
//     shifts them, exactly, by its values' mean cut to 26 bits (delta):
//     sum(v - delta) and sum((v - delta)^2) lose no digit to large values
//     close together, and the spread n*sum(v^2) - sum(v)^2 (unchanged by the
//     shift) is rounded once. So a result depends only on the rows, not on
//     their order nor on rows that have left a window frame: a frame gives
//     the value a fresh aggregate over its rows gives. Small integer data
//     stays exact; sigma of 1000000001, 1000000002, 1000000003 is 1. INTEGER
//     arguments below 2^31 in magnitude enter the sums as integers
//     (RowValue; exact_sum.h point 7): the same exact sums, fewer steps.
//  4. A spread is never negative: below 2^-90 of n*sum((v - delta)^2), where
//     only rounding lives, it is 0 (all values equal).
//  5. A value beyond the double range (from text like '1e999') or one whose
//     square overflows (|v| >= 2^512, about 1.3407807929942597e154) stays
//     out of the sums; the record counts it, and a spread over rows holding
//     one is NaN (NULL). Below that every spread is read without overflow
//     (n delta^2 enters the reading as an exact product), unless the sum of
//     squared deviations itself leaves the double range (values of both
//     signs near the limit), which reads NaN too.
//  6. The largest pair is the two largest positive values (0.0 where there
//     are fewer), so rsmax is "N/A" unless two positive values were seen. The
//     smallest pair takes every value; rsmin is "N/A" for fewer than two
//     values or a smallest value of 0. Equal values count twice.
//  7. Too small a group or frame gives the final's message as its value
//     ("sigma requires at least 2 rows", ...); stddev gives SQL NULL.
//  8. Records merge (mergeStats, mergeRanked, mergeStdDev): the record of the
//     union of two sets of rows, for a host that aggregates parts apart.
//     Counts, sums and pairs merge exactly, so a merged record gives the
//     results of one record over all the rows. The values of rsmax and rsmin
//     merge to the two best of each side (four values, whatever the rows
//     held): the hosts that merge records (DuckDB's threads and the trees it
//     builds window frames from, PostgreSQL's partial aggregates) never take
//     rows out of a merged record, so the rows that could matter once older
//     ones had left are not kept. A merged record refuses a leaving row
//     (RankedValues::merged).
#pragma once

// The steps that add a row are forced inline ([[gnu::always_inline]]): the
// SQLite steps call them once a row of a scan, and the catalogue's records
// call them too, which would otherwise leave one shared out-of-line copy.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "catalogue/value.h"
#include "core/descriptive/exact_sum.h"
#include "core/descriptive/pair_candidates.h"

namespace ledgrix {

// The values rsmax and rsmin keep (point 1). NaN never enters (it would take
// part in no pair); every other row is numbered as it enters.
struct RankedValues {
    PairCandidates<true> largest;
    PairCandidates<false> smallest;
    std::uint64_t entered = 0;  // rows numbered so far
    std::uint64_t left = 0;     // of those, rows that have left
    bool merged = false;        // point 8: no row may leave
};

// Per-group record of the descriptive aggregates and of the regression
// aggregates (regression.h). A single column lives in the Y fields, so that
// ySpread serves both families. Zero-filled by the engine at the first
// request.
struct StatsContext {
    ExactSum sumX;
    ExactSum sumY;
    ExactSum sumXX;
    ExactSum sumYY;
    ExactSum sumXY;
    std::int64_t count;     // values (or pairs) accumulated
    std::int64_t nonFinite; // of those, rows kept out of the sums (point 5)
    std::uint32_t uncounted;  // rows added to the sums uncounted since their last carry
    double smallest;        // smallest value seen; +inf before the first
    double secondSmallest;  // second smallest; +inf until two values were seen
    double largest;         // largest positive value seen, else 0.0
    double secondLargest;   // second largest positive value seen, else 0.0
    RankedValues* ranked;   // rsmax, rsmin: the values (point 1); freed by the final
};

// Per-group record of stddev.
struct StdDevContext {
    ExactSum sum;
    ExactSum sumSquares;
    std::int64_t count;
    std::int64_t nonFinite;
    std::uint32_t uncounted;  // rows added uncounted since the last carry
};

// Counts a row added to the given sums uncounted, and carries them when due.
template <typename... Sums>
inline void countUncounted(std::uint32_t& uncounted, const Sums&... sums) {
    if (++uncounted < ExactSum::kCarryEvery) return;
    uncounted = 0;
    (sums.carry(), ...);
}

// ---- pure helpers ----------------------------------------------------------

// A column's sums shifted by delta, its mean cut to 26 significant bits
// (point 3): sum(v - delta) and sum((v - delta)^2), each rounded once.
struct CentredSums {
    double delta;
    DoublePair sum;
    DoublePair squares;
};

CentredSums centredSums(const ExactSum& sum, const ExactSum& squares, std::int64_t count);

// n * squares - a * b of centred sums, rounded once; 0 when its size is
// below the rounding (point 4); never negative unless signed (a co-spread).
double spreadOfCentred(double n, DoublePair squares, DoublePair a, DoublePair b, bool isSigned);

// The mean of a column from its centred sums: delta + sum / n, rounded once.
inline double meanOfCentred(const CentredSums& c, double n) {
    const DoublePair q = pairQuotient(c.sum, n);
    const DoublePair s = twoSum(c.delta, q.hi);
    return s.hi + (s.lo + q.lo);
}

// Whether v and v^2 enter the sums; else the row stays out (point 5): v*v
// is finite exactly when |v| < 2^512, a biased exponent below 1535 (the
// largest double below 2^512 squares to less than the largest double). Read
// from the exponent bits, which the sums take apart anyway.
inline bool entersSums(double v) {
    return ((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7ff) < 1023 + 512;
}

// A row's argument as the steps read it: its number, and whether it is an
// INTEGER below 2^31 in magnitude, which the sums take as the integer it is
// (exact_sum.h point 7): the same exact sums, bit for bit, without taking a
// double apart. A plain double (smallInteger false) takes the general road.
struct RowValue {
    double number;
    std::int64_t integer;
    bool smallInteger;
};

inline RowValue plainRowValue(double v) { return {v, 0, false}; }
// An INTEGER argument as the steps read it (every engine).
inline RowValue integerRowValue(std::int64_t k) { return {static_cast<double>(k), k, ExactSum::isSmallInteger(k)}; }

// Adds a value and its square to two sums, uncounted; v enters the sums.
[[gnu::always_inline]] inline void addValueAndSquare(ExactSum& sum, ExactSum& squares, const RowValue& v) {
    if (v.smallInteger) {
        sum.addSmallIntegerUncounted(v.integer);
        squares.addSmallSquareUncounted(v.integer);
    } else {
        sum.addUncounted(v.number);
        squares.addSquareUncounted(v.number);
    }
}

// Takes a value and its square out of two sums again.
[[gnu::always_inline]] inline void subtractValueAndSquare(ExactSum& sum, ExactSum& squares, const RowValue& v) {
    if (v.smallInteger) {
        sum.subtractSmallInteger(v.integer);
        squares.subtractSmallSquare(v.integer);
    } else {
        sum.subtract(v.number);
        squares.subtractSquare(v.number);
    }
}

// Adds one value to the count and the two pairs (rsmax, rsmin).
inline void accumulatePairs(StatsContext& record, double v) {
    if (record.count == 0) {
        record.smallest = std::numeric_limits<double>::infinity();
        record.secondSmallest = std::numeric_limits<double>::infinity();
    }
    ++record.count;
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

// Adds one value to the count and the sums, not the pairs (sigma, variance
// and dispersion).
[[gnu::always_inline]] inline void accumulateSums(StatsContext& record, const RowValue& v) {
    if (v.smallInteger || entersSums(v.number)) {
        addValueAndSquare(record.sumY, record.sumYY, v);
        countUncounted(record.uncounted, record.sumY, record.sumYY);
    } else {
        ++record.nonFinite;
    }
    ++record.count;
}
inline void accumulateSums(StatsContext& record, double v) { accumulateSums(record, plainRowValue(v)); }

// Adds one value to a record: sums, count and the two pairs.
inline void accumulateValue(StatsContext& record, double v) {
    if (entersSums(v)) {
        record.sumY.add(v);
        record.sumYY.addSquare(v);
    } else {
        ++record.nonFinite;
    }
    accumulatePairs(record, v);
}

// Removes one value that accumulateValue added: the sums and the count (the
// pairs are rankStep's business, point 1).
[[gnu::always_inline]] inline void removeValue(StatsContext& record, const RowValue& v) {
    if (record.count <= 0) return;
    --record.count;
    if (v.smallInteger || entersSums(v.number)) {
        subtractValueAndSquare(record.sumY, record.sumYY, v);
    } else {
        --record.nonFinite;
    }
}
inline void removeValue(StatsContext& record, double v) { removeValue(record, plainRowValue(v)); }

// Adds from's sums and counts to into's, exactly (the pairs stay as they are).
void mergeSums(StatsContext& into, const StatsContext& from);

// Makes `into` the record of the rows of both (point 8): count, sums and
// pairs; `ranked` is left to mergeRanked.
void mergeStats(StatsContext& into, const StatsContext& from);

// The values of rsmax and rsmin (point 1): add a row, the oldest row leaves
// (a NaN row neither enters nor leaves), merge (the two best of each side,
// point 8), and the four pair fields of `record` from its values.
void addRanked(RankedValues& values, double v);
void removeRanked(RankedValues& values, double v);
void mergeRanked(RankedValues& into, const RankedValues& from);
void refreshPairs(StatsContext& record);

// count * sum(y^2) - sum(y)^2: count times the sum of squared deviations of
// the values (the Y column) from their mean; never negative (point 4), NaN
// over a value kept out of the sums (point 5).
double ySpread(const StatsContext& record);

// ySpread / (n * (n - 1)): the sample variance, for count >= 2.
inline double sampleVariance(const StatsContext& record) {
    const double n = static_cast<double>(record.count);
    const double m = static_cast<double>(record.count - 1);
    return ySpread(record) / (n * m);
}

// Adds one value to a stddev record.
[[gnu::always_inline]] inline void accumulateValue(StdDevContext& record, const RowValue& v) {
    if (v.smallInteger || entersSums(v.number)) {
        addValueAndSquare(record.sum, record.sumSquares, v);
        countUncounted(record.uncounted, record.sum, record.sumSquares);
    } else {
        ++record.nonFinite;
    }
    ++record.count;
}
inline void accumulateValue(StdDevContext& record, double v) { accumulateValue(record, plainRowValue(v)); }

// Removes one value that accumulateValue added.
[[gnu::always_inline]] inline void removeValue(StdDevContext& record, const RowValue& v) {
    if (record.count <= 0) return;
    --record.count;
    if (v.smallInteger || entersSums(v.number)) {
        subtractValueAndSquare(record.sum, record.sumSquares, v);
    } else {
        --record.nonFinite;
    }
}
inline void removeValue(StdDevContext& record, double v) { removeValue(record, plainRowValue(v)); }
void mergeStdDev(StdDevContext& into, const StdDevContext& from);

// sqrt((sum(v^2) - sum(v)^2 / n) / (n - 1)), for count >= 2: the spread over
// n, over n - 1.
double stddevValue(const StdDevContext& record);

// ---- rsmax and rsmin -------------------------------------------------------

// Adds a row to the values of rsmax (Largest) or rsmin: only the pair that
// function reads is kept; a NaN row is counted but kept nowhere. Throws
// std::bad_alloc when the values cannot grow (the record is then unchanged
// but for the values made so far).
// (Record: StatsContext, or any record with its `count` and `ranked`.)
template <bool Largest, typename Record>
[[gnu::always_inline]] inline void addRankedRow(Record& record, double v) {
    if (!std::isnan(v)) {
        if (record.ranked == nullptr) record.ranked = new RankedValues;
        RankedValues& values = *record.ranked;
        if constexpr (Largest) {
            values.largest.add(v, values.entered);
        } else {
            values.smallest.add(v, values.entered);
        }
        ++values.entered;
    }
    ++record.count;
}

// The oldest row, whose value was v, leaves (point 1). Throws std::bad_alloc
// when the batch of new rows cannot be settled.
template <bool Largest, typename Record>
[[gnu::always_inline]] inline void removeRankedRow(Record& record, double v) {
    if (record.count <= 0) return;
    --record.count;
    RankedValues* values = record.ranked;
    if (values == nullptr || std::isnan(v) || values->left == values->entered) return;
    if constexpr (Largest) {
        values->largest.leave(values->left);
    } else {
        values->smallest.leave(values->left);
    }
    ++values->left;
}

// The record of the rows of both, values included (point 8).
void mergeRankedRecord(StatsContext& into, const StatsContext& from);
void mergeRankedRecord(std::int64_t& intoCount, RankedValues*& intoRanked, std::int64_t fromCount,
                       const RankedValues* fromRanked);

// ---- results (point 7) -----------------------------------------------------
// rsmax and rsmin settle their values' batch first, which may throw
// std::bad_alloc.

catalogue::Outcome sigmaOutcome(const StatsContext& record);
catalogue::Outcome varianceOutcome(const StatsContext& record);
catalogue::Outcome dispersionOutcome(const StatsContext& record);
catalogue::Outcome rsmaxOutcome(std::int64_t count, const RankedValues* ranked);
catalogue::Outcome rsminOutcome(std::int64_t count, const RankedValues* ranked);
inline catalogue::Outcome rsmaxOutcome(const StatsContext& record) { return rsmaxOutcome(record.count, record.ranked); }
inline catalogue::Outcome rsminOutcome(const StatsContext& record) { return rsminOutcome(record.count, record.ranked); }
catalogue::Outcome stddevOutcome(const StdDevContext& record);

}  // namespace ledgrix
