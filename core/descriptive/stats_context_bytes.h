// The record of the spreads (sigma, dispersion) and of the regression
// aggregates (slope, intercept, corrcoeff) as portable bytes
// (core/common/state_bytes.h):
//
//   5 sums   sumX, sumY, sumXX, sumYY, sumXY (exact_sum_bytes.h)
//   i64      count, then nonFinite
//   f64      smallest, secondSmallest, largest, secondLargest
//
// The ranked values of rsmax and rsmin are not part of it: those two
// aggregates have no portable state.
//
// stddev's record (StdDevContext) as portable bytes:
//
//   2 sums   sum, sumSquares (exact_sum_bytes.h)
//   i64      count, then nonFinite
#pragma once

#include "core/common/state_bytes.h"
#include "core/descriptive/descriptive_records.h"

namespace ledgrix {

void writeStatsContext(const StatsContext& record, ByteWriter& out);
// Reads into an empty record; false when the bytes are no record's.
bool readStatsContext(StatsContext& record, ByteReader& in);

void writeStdDevContext(const StdDevContext& record, ByteWriter& out);
// Reads into an empty record; false when the bytes are no record's.
bool readStdDevContext(StdDevContext& record, ByteReader& in);

}  // namespace ledgrix
