/*
 * Turns the spreads-and-regression record and stddev's record into portable bytes and back, in one
 * fixed field order. Each write and its read must list the same fields in the same order. Reading
 * stops at once when a sum fails. Otherwise it checks the reader's failure flag only after the
 * last field, together with the counters' ranges.
 */
#include "core/descriptive/stats_context_bytes.h"

#include "core/descriptive/exact_sum_bytes.h"

namespace ledgrix {

void writeStatsContext(const StatsContext& record, ByteWriter& out) {
    // readStatsContext walks this same five-sum list, so reordering one list without the other
    // shifts every later field.
    for (const ExactSum* sum : {&record.sumX, &record.sumY, &record.sumXX, &record.sumYY, &record.sumXY}) {
        ExactSumBytes::write(*sum, out);
    }
    out.i64(record.count);
    out.i64(record.nonFinite);
    out.f64(record.smallest);
    out.f64(record.secondSmallest);
    out.f64(record.largest);
    out.f64(record.secondLargest);
}

bool readStatsContext(StatsContext& record, ByteReader& in) {
    for (ExactSum* sum : {&record.sumX, &record.sumY, &record.sumXX, &record.sumYY, &record.sumXY}) {
        if (!ExactSumBytes::read(*sum, in)) return false;
    }
    record.count = in.i64();
    record.nonFinite = in.i64();
    record.smallest = in.f64();
    record.secondSmallest = in.f64();
    record.largest = in.f64();
    record.secondLargest = in.f64();
    record.uncounted = 0;  // every sum is carried
    // Fields read after the input ran short are only rejected here, by the failure flag; the
    // counters must also fit, so count 3 with nonFinite 4 is refused.
    return !in.failed() && record.count >= 0 && record.nonFinite >= 0 && record.nonFinite <= record.count;
}

void writeStdDevContext(const StdDevContext& record, ByteWriter& out) {
    ExactSumBytes::write(record.sum, out);
    ExactSumBytes::write(record.sumSquares, out);
    out.i64(record.count);
    out.i64(record.nonFinite);
}

bool readStdDevContext(StdDevContext& record, ByteReader& in) {
    // The || skips sumSquares once sum fails, and the counters are never read.
    if (!ExactSumBytes::read(record.sum, in) || !ExactSumBytes::read(record.sumSquares, in)) return false;
    record.count = in.i64();
    record.nonFinite = in.i64();
    record.uncounted = 0;  // every sum is carried
    return !in.failed() && record.count >= 0 && record.nonFinite >= 0 && record.nonFinite <= record.count;
}

}  // namespace ledgrix
