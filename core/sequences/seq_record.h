// Sequence tests as aggregates: seq_missing, seq_repeats and seq_gaps over
// a group of document numbers.
//
//  1. n is an INTEGER, or a REAL holding a whole number within the INTEGER
//     range; a fraction or a text is an error ("n must be an integer"), and
//     so is a whole number beyond the range ("n is beyond the INTEGER
//     range"). DuckDB passes its DECIMAL, HUGEINT and unsigned columns
//     exactly (catalogue Numbers::Exact). NULL rows are not counted.
//  2. seq_missing: how many integers between the group's smallest and
//     largest value are absent. seq_repeats: how many distinct values occur
//     more than once. seq_gaps: the runs of absent integers in ascending
//     order as JSON, [{"from":a,"to":b,"missing":k},...], at most `limit`
//     runs (default 1000; an INTEGER >= 0, the same in every row), nothing
//     after the last one shown.
//  3. A group without any counted value gives NULL for all three (there is
//     no sequence to test, as min and max give NULL); a group of one value
//     gives 0, 0 and '[]'.
//  4. The record keeps the group's distinct values as a list of runs of
//     consecutive integers, and the values held more than once with their
//     extra count: its memory follows the runs and the repeats, never the
//     range they span (1 and 10^18 are two runs; a million consecutive
//     invoice numbers are one). Arithmetic on the range is unsigned 64-bit
//     and exact from -2^63 to 2^63-1; a count of missing numbers beyond the
//     INTEGER range (only a group spanning more than 2^63 can have one) is
//     an error rather than a wrong number. seq_gaps writes any run exactly.
//  5. add, remove (a row leaving a window frame) and merge keep the counts
//     exact; the result depends only on the rows counted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "catalogue/value.h"

namespace ledgrix::sequences {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;

class SequenceRecord {
public:
    // Runs of consecutive values, first value to last (inclusive): disjoint
    // and never adjacent, so the gaps are exactly what lies between them.
    using Runs = std::map<std::int64_t, std::int64_t>;

    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const SequenceRecord& other);

    // Whether no value is counted (point 3).
    bool empty() const { return !runs_ || runs_->empty(); }
    // The number of distinct values held more than once.
    std::int64_t repeated() const { return repeats_ ? static_cast<std::int64_t>(repeats_->size()) : 0; }
    // Point 2's missing count as an unsigned 64-bit number; the record is
    // not empty.
    std::uint64_t missing() const;
    // The limit of seq_gaps (point 2).
    std::int64_t limit() const { return limit_.value_or(kDefaultLimit); }
    // The runs of the distinct values; the record is not empty.
    const Runs& runs() const { return *runs_; }

    static constexpr std::int64_t kDefaultLimit = 1000;

private:
    Status checkLimit(Arguments row);
    void insert(std::int64_t value);
    // Adds every value of [first, last] once (a run of another record).
    void insertRun(std::int64_t first, std::int64_t last);
    void erase(std::int64_t value);

    // On the heap: engines keep records in memory they may lay out as they
    // please, and a map's root refers back into the map object itself.
    std::unique_ptr<Runs> runs_;
    // Each value held more than once, with its count beyond the first.
    std::unique_ptr<std::map<std::int64_t, std::int64_t>> repeats_;
    std::uint64_t distinct_ = 0;
    std::optional<std::int64_t> limit_;
};

Outcome seqMissingReport(const SequenceRecord& record);
Outcome seqRepeatsReport(const SequenceRecord& record);
Outcome seqGapsReport(const SequenceRecord& record);

}  // namespace ledgrix::sequences
