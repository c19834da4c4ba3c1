#include "core/regression/regression_routines.h"

#include "core/descriptive/descriptive_routines.h"

namespace ledgrix::regression {

using descriptive::atofRowValue;

namespace {
bool isPair(Arguments row) { return row.size() >= 2 && !row[0].isNull() && !row[1].isNull(); }
}  // namespace

Status RegressionRecord::add(Arguments row) {
    if (isPair(row)) accumulatePair(stats, atofRowValue(row[0]), atofRowValue(row[1]));
    return catalogue::kAccepted;
}

Status RegressionRecord::remove(Arguments row) {
    if (isPair(row)) removePair(stats, atofRowValue(row[0]), atofRowValue(row[1]));
    return catalogue::kAccepted;
}

Status RegressionRecord::merge(const RegressionRecord& other) {
    mergeRegression(stats, other.stats);
    return catalogue::kAccepted;
}

Outcome slopeReport(const RegressionRecord& record) { return slopeOutcome(record.stats); }
Outcome interceptReport(const RegressionRecord& record) { return interceptOutcome(record.stats); }
Outcome corrcoeffReport(const RegressionRecord& record) { return corrcoeffOutcome(record.stats); }

}  // namespace ledgrix::regression
