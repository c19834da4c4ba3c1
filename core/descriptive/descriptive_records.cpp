#include "core/descriptive/descriptive_records.h"
#include "core/common/row_count.h"

#include <array>

#include <algorithm>
#include <bit>
#include <cmath>

namespace ledgrix {

using catalogue::Outcome;

namespace {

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

void mergeSums(StatsContext& into, const StatsContext& from) {
    into.sumX.add(from.sumX);
    into.sumY.add(from.sumY);
    into.sumXX.add(from.sumXX);
    into.sumYY.add(from.sumYY);
    into.sumXY.add(from.sumXY);
    addRowCount(into.count, from.count);
    addRowCount(into.nonFinite, from.nonFinite);
}

void mergeStats(StatsContext& into, const StatsContext& from) {
    if (from.count == 0) return;
    if (into.count == 0) {
        RankedValues* ranked = into.ranked;
        into = from;
        into.ranked = ranked;
        return;
    }
    mergeSums(into, from);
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
// Makes `into` hold the two best values of both (point 8), numbered as its
// last two rows.
template <bool Largest>
void keepBestPair(PairCandidates<Largest>& into, const PairCandidates<Largest>& from, std::uint64_t lastRow) {
    std::array<double, 4> values;
    std::size_t count = 0;
    const std::array<const PairCandidates<Largest>*, 2> sides{&into, &from};
    for (const PairCandidates<Largest>* side : sides) {
        if (side->empty()) continue;
        values[count++] = side->first();
        if (side->second(&values[count])) ++count;
    }
    const auto better = [](double a, double b) { return Largest ? a > b : a < b; };
    std::sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), better);
    into.clear();
    // The second best first: the best then passes it once.
    if (count >= 2) into.addNow(values[1], lastRow - 1);
    if (count >= 1) into.addNow(values[0], lastRow);
}
}  // namespace

void mergeRanked(RankedValues& into, const RankedValues& from) {
    into.entered += (from.entered - from.left) + 2;  // room for the two rows of keepBestPair
    keepBestPair(into.largest, from.largest, into.entered - 1);
    keepBestPair(into.smallest, from.smallest, into.entered - 1);
    into.left = into.entered;  // no row of the merged record may leave
    into.merged = true;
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

void mergeStdDev(StdDevContext& into, const StdDevContext& from) {
    into.sum.add(from.sum);
    into.sumSquares.add(from.sumSquares);
    addRowCount(into.count, from.count);
    addRowCount(into.nonFinite, from.nonFinite);
}

void mergeRankedRecord(std::int64_t& intoCount, RankedValues*& intoRanked, std::int64_t fromCount,
                       const RankedValues* fromRanked) {
    if (fromRanked != nullptr) {
        if (intoRanked == nullptr) intoRanked = new RankedValues;
        mergeRanked(*intoRanked, *fromRanked);
    }
    addRowCount(intoCount, fromCount);
}

void mergeRankedRecord(StatsContext& into, const StatsContext& from) {
    mergeRankedRecord(into.count, into.ranked, from.count, from.ranked);
}

// ---- results ---------------------------------------------------------------

Outcome sigmaOutcome(const StatsContext& record) {
    if (record.count < 2) return Outcome::ofText("sigma requires at least 2 rows");
    return Outcome::ofReal(std::sqrt(sampleVariance(record)));
}

Outcome varianceOutcome(const StatsContext& record) {
    if (record.count < 2) return Outcome::ofText("variance requires at least 2 rows");
    return Outcome::ofReal(sampleVariance(record));
}

Outcome dispersionOutcome(const StatsContext& record) {
    if (record.count < 1) return Outcome::ofText("dispersion requires at least 1 row");
    return Outcome::ofReal(ySpread(record));
}

Outcome rsmaxOutcome(std::int64_t count, const RankedValues* ranked) {
    double first = 0.0, second = 0.0;
    if (ranked != nullptr) largestPair(ranked->largest, &first, &second);
    if (count >= 1 && second != 0.0) return Outcome::ofReal(first / second);
    return Outcome::ofText("N/A");
}

Outcome rsminOutcome(std::int64_t count, const RankedValues* ranked) {
    double first = std::numeric_limits<double>::infinity(), second = first;
    if (ranked != nullptr) smallestPair(ranked->smallest, &first, &second);
    // Two values fill the smallest pair, whatever their size.
    if (count >= 2 && first != 0.0) return Outcome::ofReal(second / first);
    return Outcome::ofText("N/A");
}

Outcome stddevOutcome(const StdDevContext& record) {
    if (record.count <= 1) return Outcome::null();
    return Outcome::ofReal(stddevValue(record));
}

}  // namespace ledgrix
