// The descriptive aggregates as catalogue records: sigma, variance and
// dispersion (SpreadRecord), rsmax and rsmin (RankedRecord) and stddev
// (StdDevRecord), on descriptive_records.h's records and results.
//
//  1. Rows read as the SQLite forms read them: an INTEGER as the integer, a
//     REAL as itself, a TEXT by the atof rule (classicReal) or, for stddev,
//     by the engine's own rule (engine_atof.h); SQL NULL rows are skipped.
//  2. Records merge exactly (descriptive_records.h point 8), so an engine
//     that builds groups, threads' parts or window frames by merging gets
//     the values of one record over the rows, bit for bit.
//  3. A group too small gives the function's message as a TEXT outcome
//     ("sigma requires at least 2 rows", rsmax's "N/A"); stddev gives NULL.
#pragma once

#include "catalogue/value.h"
#include "core/descriptive/descriptive_records.h"

namespace ledgrix::descriptive {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;
using catalogue::Value;

// A row's value by the atof rule, or by the engine's rule (point 1).
RowValue atofRowValue(const Value& value);
RowValue engineRowValue(const Value& value);

struct SpreadRecord {
    StatsContext stats{};
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const SpreadRecord& other);
};
Outcome sigmaReport(const SpreadRecord& record);
Outcome varianceReport(const SpreadRecord& record);
Outcome dispersionReport(const SpreadRecord& record);

// The values of rsmax (Largest) or rsmin; they own their RankedValues.
template <bool Largest>
struct RankedRecord {
    StatsContext stats{};

    RankedRecord() = default;
    RankedRecord(const RankedRecord&) = delete;
    RankedRecord& operator=(const RankedRecord&) = delete;
    ~RankedRecord() { delete stats.ranked; }

    Status add(Arguments row) {
        if (row.empty() || row[0].isNull()) return catalogue::kAccepted;
        addRankedRow<Largest>(stats, atofRowValue(row[0]).number);
        return catalogue::kAccepted;
    }
    Status remove(Arguments row) {
        if (row.empty() || row[0].isNull()) return catalogue::kAccepted;
        removeRankedRow<Largest>(stats, atofRowValue(row[0]).number);
        return catalogue::kAccepted;
    }
    Status merge(const RankedRecord& other) {
        mergeRankedRecord(stats, other.stats);
        return catalogue::kAccepted;
    }
};
Outcome rsmaxReport(const RankedRecord<true>& record);
Outcome rsminReport(const RankedRecord<false>& record);

struct StdDevRecord {
    StdDevContext stats{};
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const StdDevRecord& other);
};
Outcome stddevReport(const StdDevRecord& record);

}  // namespace ledgrix::descriptive
