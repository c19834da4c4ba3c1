/*
 * Turns catalogue values into RowValues and supplies the compact records' out-of-line steps.
 * SpreadRecord and StdDevRecord read each non-NULL first argument, feed it to their CompactColumn,
 * and merge by adding sums and counts. When a result is asked for, they expand the compact sums
 * into a full StatsContext or StdDevContext and hand it to the shared outcome functions.
 */
#include "core/descriptive/descriptive_routines.h"

#include "core/common/value_reading.h"
#include "core/descriptive/engine_atof.h"
#include "core/common/row_count.h"

namespace ledgrix::descriptive {

using catalogue::ValueKind;

// An INTEGER keeps its integer, so a small one takes the exact integer road. Any other kind is
// read by the atof rule, where ' 5' gives 5.
RowValue atofRowValue(const Value& value) {
    if (value.kind == ValueKind::Integer) return integerRowValue(value.integer);
    return plainRowValue(classicReal(value));
}

// Differs from atofRowValue only for TEXT, which goes through the engine's rule, where ' 5' reads
// 0.
RowValue engineRowValue(const Value& value) {
    switch (value.kind) {
        case ValueKind::Integer: return integerRowValue(value.integer);
        case ValueKind::Text: return plainRowValue(engineAtofRule(classicText(value).c_str()));
        default: return plainRowValue(classicReal(value));
    }
}

void CompactColumn::merge(const CompactColumn& other) {
    sum.add(other.sum);
    squares.add(other.squares);
    addRowCount(count, other.count);
    addRowCount(nonFinite, other.nonFinite);
}

void CompactColumn::expandInto(ExactSum& fullSum, ExactSum& fullSquares) const {
    sum.copyTo(fullSum);
    squares.copyTo(fullSquares);
}

Status SpreadRecord::add(Arguments row) {
    // A missing or NULL first argument leaves the record unchanged yet is accepted. remove skips
    // the same rows, so the inverse mirrors the step.
    if (!row.empty() && !row[0].isNull()) column.add(atofRowValue(row[0]));
    return catalogue::kAccepted;
}

Status SpreadRecord::remove(Arguments row) {
    if (!row.empty() && !row[0].isNull()) column.remove(atofRowValue(row[0]));
    return catalogue::kAccepted;
}

Status SpreadRecord::merge(const SpreadRecord& other) {
    column.merge(other.column);
    return catalogue::kAccepted;
}

StatsContext SpreadRecord::expanded() const {
    // Value-initialised, so every field not set below (ranked among them) starts at zero or null.
    StatsContext record{};
    column.expandInto(record.sumY, record.sumYY);
    record.count = column.count;
    record.nonFinite = column.nonFinite;
    return record;
}

// Each report expands the record again, so every result costs one expansion.
Outcome sigmaReport(const SpreadRecord& record) { return sigmaOutcome(record.expanded()); }
Outcome varianceReport(const SpreadRecord& record) { return varianceOutcome(record.expanded()); }
Outcome dispersionReport(const SpreadRecord& record) { return dispersionOutcome(record.expanded()); }
Outcome rsmaxReport(const RankedRecord<true>& record) { return rsmaxOutcome(record.count, record.ranked); }
Outcome rsminReport(const RankedRecord<false>& record) { return rsminOutcome(record.count, record.ranked); }

Status StdDevRecord::add(Arguments row) {
    // stddev reads by engineRowValue, unlike SpreadRecord, so its TEXT follows the engine's rule.
    if (!row.empty() && !row[0].isNull()) column.add(engineRowValue(row[0]));
    return catalogue::kAccepted;
}

Status StdDevRecord::remove(Arguments row) {
    if (!row.empty() && !row[0].isNull()) column.remove(engineRowValue(row[0]));
    return catalogue::kAccepted;
}

Status StdDevRecord::merge(const StdDevRecord& other) {
    column.merge(other.column);
    return catalogue::kAccepted;
}

StdDevContext StdDevRecord::expanded() const {
    StdDevContext record{};
    column.expandInto(record.sum, record.sumSquares);
    record.count = column.count;
    record.nonFinite = column.nonFinite;
    return record;
}

Outcome stddevReport(const StdDevRecord& record) { return stddevOutcome(record.expanded()); }

}  // namespace ledgrix::descriptive
