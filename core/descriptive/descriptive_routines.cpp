#include "core/descriptive/descriptive_routines.h"

#include "core/common/value_reading.h"
#include "core/descriptive/engine_atof.h"

namespace ledgrix::descriptive {

using catalogue::ValueKind;

RowValue atofRowValue(const Value& value) {
    if (value.kind == ValueKind::Integer) return integerRowValue(value.integer);
    return plainRowValue(classicReal(value));
}

RowValue engineRowValue(const Value& value) {
    switch (value.kind) {
        case ValueKind::Integer: return integerRowValue(value.integer);
        case ValueKind::Text: return plainRowValue(engineAtofRule(classicText(value).c_str()));
        default: return plainRowValue(classicReal(value));
    }
}

Status SpreadRecord::add(Arguments row) {
    if (!row.empty() && !row[0].isNull()) accumulateSums(stats, atofRowValue(row[0]));
    return catalogue::kAccepted;
}

Status SpreadRecord::remove(Arguments row) {
    if (!row.empty() && !row[0].isNull()) removeValue(stats, atofRowValue(row[0]));
    return catalogue::kAccepted;
}

Status SpreadRecord::merge(const SpreadRecord& other) {
    mergeStats(stats, other.stats);
    return catalogue::kAccepted;
}

Outcome sigmaReport(const SpreadRecord& record) { return sigmaOutcome(record.stats); }
Outcome varianceReport(const SpreadRecord& record) { return varianceOutcome(record.stats); }
Outcome dispersionReport(const SpreadRecord& record) { return dispersionOutcome(record.stats); }
Outcome rsmaxReport(const RankedRecord<true>& record) { return rsmaxOutcome(record.stats); }
Outcome rsminReport(const RankedRecord<false>& record) { return rsminOutcome(record.stats); }

Status StdDevRecord::add(Arguments row) {
    if (!row.empty() && !row[0].isNull()) accumulateValue(stats, engineRowValue(row[0]));
    return catalogue::kAccepted;
}

Status StdDevRecord::remove(Arguments row) {
    if (!row.empty() && !row[0].isNull()) removeValue(stats, engineRowValue(row[0]));
    return catalogue::kAccepted;
}

Status StdDevRecord::merge(const StdDevRecord& other) {
    mergeStdDev(stats, other.stats);
    return catalogue::kAccepted;
}

Outcome stddevReport(const StdDevRecord& record) { return stddevOutcome(record.stats); }

}  // namespace ledgrix::descriptive
