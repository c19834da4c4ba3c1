/*
 * Keeps the regression sums in compact form as rows arrive and leave, and reports by expanding
 * them into a StatsContext for regression_record.h's results. add and remove skip any row without
 * two non-NULL arguments. remove undoes exactly what add did for the same row, so the counts and
 * sums stay in step.
 */
#include "core/regression/regression_routines.h"

#include "core/descriptive/descriptive_routines.h"
#include "core/common/row_count.h"

namespace ledgrix::regression {

using descriptive::atofRowValue;

namespace {
bool isPair(Arguments row) { return row.size() >= 2 && !row[0].isNull() && !row[1].isNull(); }
}  // namespace

namespace {
// Whether a pair enters the sums (accumulatePair's rule).
bool entersAsPair(const RowValue& x, const RowValue& y) {
    return (x.smallInteger || entersSums(x.number)) && (y.smallInteger || entersSums(y.number));
}
}  // namespace

// As accumulatePair and removePair on a StatsContext.
Status RegressionRecord::add(Arguments row) {
    if (!isPair(row)) return catalogue::kAccepted;
    const RowValue values[] = {atofRowValue(row[0]), atofRowValue(row[1])};
    addValues(values);
    return catalogue::kAccepted;
}

// An empty record ignores a removal. The count drops before the range test because addValues
// counts every pair, including pairs kept out of the sums, and those pairs are tracked by
// nonFinite instead.
Status RegressionRecord::remove(Arguments row) {
    if (!isPair(row) || count <= 0) return catalogue::kAccepted;
    const RowValue x = atofRowValue(row[0]);
    const RowValue y = atofRowValue(row[1]);
    --count;
    if (!entersAsPair(x, y)) {
        --nonFinite;
        return catalogue::kAccepted;
    }
    sumX.subtractUncounted(x.number);
    sumXX.subtractSquareUncounted(x.number);
    sumY.subtractUncounted(y.number);
    sumYY.subtractSquareUncounted(y.number);
    sumXY.subtractProductUncounted(x.number, y.number);
    countUncounted(uncounted, sumX, sumXX, sumY, sumYY, sumXY);
    return catalogue::kAccepted;
}

// The sums and both counts add, so the merged record gives the same results as one record over all
// the pairs.
Status RegressionRecord::merge(const RegressionRecord& other) {
    sumX.add(other.sumX);
    sumY.add(other.sumY);
    sumXX.add(other.sumXX);
    sumYY.add(other.sumYY);
    sumXY.add(other.sumXY);
    addRowCount(count, other.count);
    addRowCount(nonFinite, other.nonFinite);
    return catalogue::kAccepted;
}

// Copies each compact sum into the full form so that the reports can use fitOf's arithmetic
// unchanged.
StatsContext RegressionRecord::expanded() const {
    StatsContext record{};
    sumX.copyTo(record.sumX);
    sumY.copyTo(record.sumY);
    sumXX.copyTo(record.sumXX);
    sumYY.copyTo(record.sumYY);
    sumXY.copyTo(record.sumXY);
    record.count = count;
    record.nonFinite = nonFinite;
    return record;
}

// Fewer than two pairs gives NULL through the outcome functions.
Outcome slopeReport(const RegressionRecord& record) { return slopeOutcome(record.expanded()); }
Outcome interceptReport(const RegressionRecord& record) { return interceptOutcome(record.expanded()); }
Outcome corrcoeffReport(const RegressionRecord& record) { return corrcoeffOutcome(record.expanded()); }

}  // namespace ledgrix::regression
