// Audit sampling as engine-free routines for the catalogue: plan
// (sample_size), bound (upper_bound), select (mus_hits, mus_cell_hits) and
// evaluate (the records behind stringer_bound and most_likely_error). The
// arithmetic is audit_bounds.h's, mus_selection.h's and stringer_bound.h's;
// these routines read catalogue values and report.
//
//  1. Numbers are INTEGER or REAL values (an engine has already read a text
//     that it takes for a number as that number). A parameter that is NULL
//     or a TEXT is an error "FUNCTION: NAME must be a number"; n, errors,
//     population and seed must be whole numbers (an INTEGER, or a REAL that
//     holds a whole number below 2^63 in size); model and correction are
//     TEXT values, in any letter case, compared byte for byte. A value out
//     of range is an error that says what the argument must be
//     ("sample_size: materiality must be a rate in (0, 1)"). Every message
//     starts with the function's name: the entries use the classic wording,
//     which passes it on as it is.
//  2. mus_hits and mus_cell_hits give NULL when cum or value is NULL (a row
//     without an amount), before any other argument is looked at; interval
//     must be above 0, start in (0, interval].
//  3. stringer_bound and most_likely_error skip a row whose taint is NULL, a
//     TEXT or a NaN (a REAL that is no number, which only DuckDB hands
//     over); such a row still gives n (and the confidence and correction),
//     so a group of sampled items without any misstatement gives the
//     zero-error bound. n, confidence and correction describe the sample:
//     every row of a group must give the values of its first row, else the
//     statement fails. A row's parameters are read from the last to the
//     first (correction, confidence, n), so a row with several bad ones
//     names the last. A group without rows gives NULL.
//  4. The records add and remove rows (window frames) and merge another
//     record (an engine's per-thread records, or the segments of a window
//     frame); a merged record reports exactly what one record of the same
//     rows reports: stringer_bound keeps the nonzero taints and sorts them
//     to report, most_likely_error sums its taints exactly (exact_sum.h),
//     whatever the order they came in. Merging records whose samples
//     differ fails with the message a row of the other sample would give.
//  5. sampleSizeOutcome takes an optional StopPoll (stop_check.h) for an
//     engine that can ask whether its caller wants the search to stop; it
//     throws SamplingStopped once the poll says stop.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/value.h"
#include "core/common/stop_check.h"
#include "core/descriptive/exact_sum.h"
#include "core/sampling/stringer_bound.h"

namespace ledgrix::sampling {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;

// sample_size(materiality, confidence, expected, model [, population]).
Outcome sampleSizeRoutine(Arguments row);
Outcome sampleSizeOutcome(Arguments row, StopPoll* poll);  // point 5

// upper_bound(n, errors, confidence, model [, population]).
Outcome upperBoundRoutine(Arguments row);

// mus_hits(cum, value, interval, start) and
// mus_cell_hits(cum, value, interval, seed).
Outcome musHitsRoutine(Arguments row);
Outcome musCellHitsRoutine(Arguments row);

// The sample a group describes (point 3); started by its first row.
struct SampleParameters {
    std::int64_t n = 0;
    double confidence = 0.0;
    StringerCorrection correction = StringerCorrection::None;
    bool started = false;
};

// stringer_bound(taint, n, confidence [, correction]).
class StringerRecord {
public:
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const StringerRecord& other);

    const SampleParameters& sample() const { return sample_; }
    // The rows of the group or frame, counted taint or not.
    std::int64_t rows() const { return rows_; }
    // The frame's nonzero taints, capped, in no particular order.
    const std::vector<double>& taints() const { return taints_; }

private:
    SampleParameters sample_;
    std::int64_t rows_ = 0;
    std::vector<double> taints_;

    friend struct SamplingRecordBytes;  // sampling_record_bytes.h
};
Outcome stringerBoundReport(const StringerRecord& record);

// most_likely_error(taint, n).
class MostLikelyErrorRecord {
public:
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const MostLikelyErrorRecord& other);

    const SampleParameters& sample() const { return sample_; }
    std::int64_t rows() const { return rows_; }
    // The sum of the counted taints: -inf when one of them is (a value
    // beyond the double range; capping leaves no +inf).
    double taintSum() const;

private:
    SampleParameters sample_;
    std::int64_t rows_ = 0;
    std::int64_t belowRange_ = 0;  // taints of -inf
    ExactSum sum_{};               // of the finite taints, exact as rows leave

    friend struct SamplingRecordBytes;  // sampling_record_bytes.h
};
Outcome mostLikelyErrorReport(const MostLikelyErrorRecord& record);

}  // namespace ledgrix::sampling
