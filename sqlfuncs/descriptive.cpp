#include "sqlfuncs/descriptive.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "sqlfuncs/engine_atof.h"

namespace ledgrix {
namespace {

StatsContext* statsRecord(sqlite_func* context) {
    return static_cast<StatsContext*>(sqlite_aggregate_context(context, sizeof(StatsContext)));
}

// The record for a final; null (with "out of memory" as the group's value)
// when the engine cannot supply it.
StatsContext* statsRecordForFinal(sqlite_func* context) {
    StatsContext* record = statsRecord(context);
    if (record == nullptr) sqlite_set_result_nomem(context);
    return record;
}

StdDevContext* stddevRecord(sqlite_func* context) {
    return static_cast<StdDevContext*>(sqlite_aggregate_context(context, sizeof(StdDevContext)));
}

// The two largest (or, with `smallest`, the two smallest) of four
// candidates, equal values counting twice.
void topTwo(double a, double b, double c, double d, bool smallest, double* first, double* second) {
    double v[4] = {a, b, c, d};
    if (smallest) {
        std::partial_sort(v, v + 2, v + 4);
    } else {
        std::partial_sort(v, v + 2, v + 4, [](double x, double y) { return x > y; });
    }
    *first = v[0];
    *second = v[1];
}

}  // namespace

// ---- pure helpers ----------------------------------------------------------

namespace {
// x cut to 26 significant bits: its square is exact in one double.
double cut(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    return std::isfinite(x) ? std::bit_cast<double>(bits & ~((std::uint64_t{1} << 27) - 1)) : 0.0;
}
}  // namespace

CentredSums centredSums(const ExactSum& sum, const ExactSum& squares, std::int64_t count) {
    const double n = static_cast<double>(count);
    CentredSums c{};
    // sum(v - delta) = S1 - n delta. S1 as a pair is exact whenever the
    // values share their magnitude, the one case where the shift matters;
    // values of many magnitudes spread so widely that 2^-106 of S1 is noise.
    const DoublePair s1 = sum.pair();
    c.delta = cut(s1.hi / n);
    const DoublePair nDelta = twoProduct(n, c.delta);
    const DoublePair r = twoSum(s1.hi, -nDelta.hi);
    c.sum = fastTwoSum(r.hi, r.lo + (s1.lo - nDelta.lo));
    // sum((v - delta)^2) = S2 - 2 delta S1' - n delta^2, exactly.
    const DoublePair a = twoProduct(2.0 * c.delta, c.sum.hi);
    const DoublePair b = twoProduct(2.0 * c.delta, c.sum.lo);
    // n delta^2 goes in as an exact product: for values near the limit of
    // point 5 it lies beyond the double range, sum((v - delta)^2) does not.
    c.squares = squares.pairWith({-a.hi, -a.lo, -b.hi, -b.lo}, {{-n, c.delta * c.delta}});
    return c;
}

double spreadOfCentred(double n, DoublePair squares, DoublePair a, DoublePair b, bool isSigned) {
    const DoublePair scaled = pairProduct({n, 0.0}, squares);
    const DoublePair product = pairProduct(a, b);
    PairSum total;
    total.add(scaled);
    total.add(DoublePair{-product.hi, -product.lo});
    const double spread = total.hi + total.lo;
    const double rounding = 0x1p-90 * std::fabs(scaled.hi);
    if (std::isnan(spread)) return spread;
    if (isSigned) return std::fabs(spread) > rounding ? spread : 0.0;
    return spread > rounding ? spread : 0.0;
}

double ySpread(const StatsContext& record) {
    if (record.nonFinite != 0) return std::numeric_limits<double>::quiet_NaN();
    if (record.count == 0) return 0.0;
    const CentredSums c = centredSums(record.sumY, record.sumYY, record.count);
    return spreadOfCentred(static_cast<double>(record.count), c.squares, c.sum, c.sum, false);
}

double stddevValue(const StdDevContext& record) {
    const double n = static_cast<double>(record.count);
    double spread = std::numeric_limits<double>::quiet_NaN();
    if (record.nonFinite == 0) {
        const CentredSums c = centredSums(record.sum, record.sumSquares, record.count);
        spread = spreadOfCentred(n, c.squares, c.sum, c.sum, false);
    }
    return std::sqrt(spread / n / (n - 1.0));
}

void removeValue(StatsContext& record, const RowValue& v) {
    if (record.count <= 0) return;
    --record.count;
    if (v.smallInteger || entersSums(v.number)) {
        subtractValueAndSquare(record.sumY, record.sumYY, v);
    } else {
        --record.nonFinite;
    }
}

void mergeStats(StatsContext& into, const StatsContext& from) {
    if (from.count == 0) return;
    if (into.count == 0) {
        RankedValues* ranked = into.ranked;
        into = from;
        into.ranked = ranked;
        return;
    }
    into.sumX.add(from.sumX);
    into.sumY.add(from.sumY);
    into.sumXX.add(from.sumXX);
    into.sumYY.add(from.sumYY);
    into.sumXY.add(from.sumXY);
    into.count += from.count;
    into.nonFinite += from.nonFinite;
    topTwo(into.largest, into.secondLargest, from.largest, from.secondLargest, false, &into.largest,
           &into.secondLargest);
    topTwo(into.smallest, into.secondSmallest, from.smallest, from.secondSmallest, true,
           &into.smallest, &into.secondSmallest);
}

void addRanked(RankedValues& values, double v) {
    if (std::isnan(v)) return;
    values.largest.add(v, values.entered);
    values.smallest.add(v, values.entered);
    ++values.entered;
}

void removeRanked(RankedValues& values, double v) {
    if (std::isnan(v) || values.left == values.entered) return;
    values.largest.leave(values.left);
    values.smallest.leave(values.left);
    ++values.left;
}

namespace {
// Adds the kept rows of `from` after the rows of `into`, numbered on from
// into's last row as they were numbered in `from`.
template <bool Largest>
void appendCandidates(PairCandidates<Largest>& into, const PairCandidates<Largest>& from,
                      std::uint64_t firstRow, std::uint64_t fromLeft) {
    for (const auto& entry : from.inEntryOrder()) into.add(entry.value, firstRow + (entry.row - fromLeft));
}
}  // namespace

void mergeRanked(RankedValues& into, const RankedValues& from) {
    appendCandidates(into.largest, from.largest, into.entered, from.left);
    appendCandidates(into.smallest, from.smallest, into.entered, from.left);
    into.entered += from.entered - from.left;
}

namespace {
// The largest pair of point 6 from the values: positive values only.
void largestPair(const PairCandidates<true>& values, double* first, double* second) {
    *first = *second = 0.0;
    if (values.empty()) return;
    if (values.first() > 0.0) *first = values.first();
    double next;
    if (values.second(&next) && next > 0.0) *second = next;
}

void smallestPair(const PairCandidates<false>& values, double* first, double* second) {
    *first = *second = std::numeric_limits<double>::infinity();
    if (values.empty()) return;
    *first = values.first();
    values.second(second);
}
}  // namespace

void refreshPairs(StatsContext& record) {
    if (record.ranked == nullptr) return;
    largestPair(record.ranked->largest, &record.largest, &record.secondLargest);
    smallestPair(record.ranked->smallest, &record.smallest, &record.secondSmallest);
}

void removeValue(StdDevContext& record, const RowValue& v) {
    if (record.count <= 0) return;
    --record.count;
    if (v.smallInteger || entersSums(v.number)) {
        subtractValueAndSquare(record.sum, record.sumSquares, v);
    } else {
        --record.nonFinite;
    }
}

void mergeStdDev(StdDevContext& into, const StdDevContext& from) {
    into.sum.add(from.sum);
    into.sumSquares.add(from.sumSquares);
    into.count += from.count;
    into.nonFinite += from.nonFinite;
}

// ---- SQL functions ---------------------------------------------------------

void statsStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr) return;
    accumulateSums(*record, rowValue(argv[0]));
}

void statsInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr) return;
    removeValue(*record, rowValue(argv[0]));
}

void sigmaFinal(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    if (record->count >= 2) {
        sqlite_set_result_double(context, std::sqrt(sampleVariance(*record)));
    } else {
        sqlite_set_result_error(context, "sigma requires at least 2 rows", -1);
    }
}

void varianceFinal(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    if (record->count >= 2) {
        sqlite_set_result_double(context, sampleVariance(*record));
    } else {
        sqlite_set_result_error(context, "variance requires at least 2 rows", -1);
    }
}

void dispersionFinal(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr) return;
    if (record->count >= 1) {
        sqlite_set_result_double(context, ySpread(*record));
    } else {
        sqlite_set_result_error(context, "dispersion requires at least 1 row", -1);
    }
}

namespace {
// Adds a row to the values of rsmax (Largest) or rsmin: only the pair that
// function reads is kept.
template <bool Largest>
void rankStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr) return;
    const double v = argv[0].number();
    if (!std::isnan(v)) {
        try {
            if (record->ranked == nullptr) record->ranked = new RankedValues;
            RankedValues& values = *record->ranked;
            if constexpr (Largest) {
                values.largest.add(v, values.entered);
            } else {
                values.smallest.add(v, values.entered);
            }
            ++values.entered;
        } catch (const std::bad_alloc&) {
            sqlite_set_result_nomem(context);
            return;
        }
    }
    ++record->count;
}

// The oldest row leaves (point 1).
template <bool Largest>
void rankInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) return;
    StatsContext* record = statsRecord(context);
    if (record == nullptr || record->count <= 0) return;
    --record->count;
    RankedValues* values = record->ranked;
    if (values == nullptr || std::isnan(argv[0].number()) || values->left == values->entered) return;
    try {
        if constexpr (Largest) {
            values->largest.leave(values->left);
        } else {
            values->smallest.leave(values->left);
        }
    } catch (const std::bad_alloc&) {  // settling the batch of new rows
        sqlite_set_result_nomem(context);
        return;
    }
    ++values->left;
}

// Brings the new rows of rsmax's or rsmin's values into their lists before a
// reading; false (and "out of memory" as the value) when that fails.
template <bool Largest>
bool settleRanked(sqlite_func* context, const StatsContext& record) {
    if (record.ranked == nullptr) return true;
    try {
        if constexpr (Largest) {
            record.ranked->largest.settle();
        } else {
            record.ranked->smallest.settle();
        }
        return true;
    } catch (const std::bad_alloc&) {
        sqlite_set_result_nomem(context);
        return false;
    }
}
}  // namespace

void rsmaxStep(sqlite_func* context, int argc, const ArgText* argv) { rankStep<true>(context, argc, argv); }
void rsminStep(sqlite_func* context, int argc, const ArgText* argv) { rankStep<false>(context, argc, argv); }
void rsmaxInverse(sqlite_func* context, int argc, const ArgText* argv) { rankInverse<true>(context, argc, argv); }
void rsminInverse(sqlite_func* context, int argc, const ArgText* argv) { rankInverse<false>(context, argc, argv); }

void rsmaxValue(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr || !settleRanked<true>(context, *record)) return;
    double first = 0.0, second = 0.0;
    if (record->ranked != nullptr) largestPair(record->ranked->largest, &first, &second);
    if (record->count >= 1 && second != 0.0) {
        sqlite_set_result_double(context, first / second);
    } else {
        sqlite_set_result_error(context, "N/A", -1);
    }
}

void rsminValue(sqlite_func* context) {
    const StatsContext* record = statsRecordForFinal(context);
    if (record == nullptr || !settleRanked<false>(context, *record)) return;
    double first = std::numeric_limits<double>::infinity(), second = first;
    if (record->ranked != nullptr) smallestPair(record->ranked->smallest, &first, &second);
    // Two values fill the smallest pair, whatever their size.
    if (record->count >= 2 && first != 0.0) {
        sqlite_set_result_double(context, second / first);
    } else {
        sqlite_set_result_error(context, "N/A", -1);
    }
}

namespace {
// Frees the values of rsmax and rsmin after their final: the engine frees
// only the record itself.
void releaseRanked(sqlite_func* context) {
    auto* record = static_cast<StatsContext*>(sqlite_aggregate_context(context, 0));
    if (record == nullptr) return;
    delete record->ranked;
    record->ranked = nullptr;
}
}  // namespace

void rsmaxFinal(sqlite_func* context) {
    rsmaxValue(context);
    releaseRanked(context);
}

void rsminFinal(sqlite_func* context) {
    rsminValue(context);
    releaseRanked(context);
}

void stddevStep(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1) return;
    StdDevContext* record = stddevRecord(context);
    if (record == nullptr || argv[0] == nullptr) return;
    accumulateValue(*record, rowValue(argv[0], engineNumber));
}

void stddevInverse(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1) return;
    StdDevContext* record = stddevRecord(context);
    if (record == nullptr || argv[0] == nullptr) return;
    removeValue(*record, rowValue(argv[0], engineNumber));
}

void stddevFinal(sqlite_func* context) {
    const StdDevContext* record = stddevRecord(context);
    if (record == nullptr) {
        sqlite_set_result_nomem(context);
        return;
    }
    if (record->count > 1) sqlite_set_result_double(context, stddevValue(*record));
}

}  // namespace ledgrix
