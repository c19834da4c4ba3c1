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
//  6. A merge never copies what it can share. A record holds the rows it
//     added itself (ordered maps, for add and remove) and parts frozen from
//     other records (sorted arrays, immutable, shared among the records that
//     merged them). An engine that builds a window frame's record by merging
//     the nodes of a tree (DuckDB) so spends on each frame the count of nodes
//     it merges, not the count of values under them, and no node's values
//     are copied into each frame. Parts of the same size class (the row
//     count's base-16 logarithm) are joined into one when sixteen gather, so
//     a record holds a bounded number of them: a tree node of 16^k rows ends
//     as one part, and a frame, which takes at most fifteen nodes of each
//     size from each side, joins nothing.
//  7. A result reads the parts where they lie: when their ranges do not
//     overlap (numbers rising with the frame's order, or any partition of a
//     range), counts and gaps come from each part's totals and runs, in time
//     proportional to the parts; when they overlap, one sweep over the
//     parts' runs, merged as it goes and copying none, gives the counts in
//     time proportional to the runs they hold, and seq_gaps stops at its
//     limit.
//     A row leaving a record that merged parts first takes the parts into
//     its own maps (no engine removes rows from a merged record).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/value.h"

namespace ledgrix::sequences {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;

// Consecutive values, first to last (inclusive).
struct SequenceRun {
    std::int64_t first;
    std::int64_t last;
};

// A value held more than once, with its count beyond the first.
struct SequenceRepeat {
    std::int64_t value;
    std::int64_t extra;
};

// Values frozen for sharing (point 6): runs disjoint, never adjacent and
// ascending; repeats ascending.
struct SequencePart {
    std::vector<SequenceRun> runs;
    std::vector<SequenceRepeat> repeats;
    std::uint64_t distinct = 0;
    std::uint64_t rows = 0;  // distinct values plus their extra counts
};

// What the results read of a record that is not empty.
struct SequenceSummary {
    std::int64_t smallest;
    std::int64_t largest;
    std::uint64_t distinct;
    std::int64_t repeated;  // distinct values held more than once
};

class SequenceRecord {
public:
    // Runs of consecutive values, first value to last (inclusive): disjoint
    // and never adjacent, so the gaps are exactly what lies between them.
    using Runs = std::map<std::int64_t, std::int64_t>;

    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const SequenceRecord& other);

    // Whether no value is counted (point 3).
    bool empty() const { return parts_.empty() && (!runs_ || runs_->empty()); }
    // Smallest, largest, distinct and repeated values; the record is not
    // empty (point 7).
    SequenceSummary summary() const;
    // Calls visit with each run of the distinct values in ascending order
    // until it returns false; the record is not empty.
    void forEachRun(const std::function<bool(const SequenceRun&)>& visit) const;
    // The limit of seq_gaps (point 2).
    std::int64_t limit() const { return limit_.value_or(kDefaultLimit); }
    // How many frozen parts the record holds (point 6).
    std::size_t partCount() const { return parts_.size(); }

    static constexpr std::int64_t kDefaultLimit = 1000;

private:
    Status checkLimit(Arguments row);
    void insert(std::int64_t value);
    // Adds every value of [first, last] once (a run of another record).
    void insertRun(std::int64_t first, std::int64_t last);
    void erase(std::int64_t value);
    // The own values frozen for a result that reads parts; null when none.
    std::shared_ptr<const SequencePart> ownPart() const;
    // The record's own values as a part.
    std::shared_ptr<const SequencePart> frozen() const;
    // Joins parts of one size class while sixteen of them gather.
    void joinParts();
    // Takes the parts into the own maps (point 7).
    void thaw();

    // On the heap: engines keep records in memory they may lay out as they
    // please, and a map's root refers back into the map object itself.
    std::unique_ptr<Runs> runs_;
    // Each value held more than once, with its count beyond the first.
    std::unique_ptr<std::map<std::int64_t, std::int64_t>> repeats_;
    std::uint64_t distinct_ = 0;  // of the own maps
    std::vector<std::shared_ptr<const SequencePart>> parts_;
    std::optional<std::int64_t> limit_;
};

// The union of parts: every value with the sum of its counts.
SequencePart joinSequenceParts(const std::vector<const SequencePart*>& parts);

Outcome seqMissingReport(const SequenceRecord& record);
Outcome seqRepeatsReport(const SequenceRecord& record);
Outcome seqGapsReport(const SequenceRecord& record);

}  // namespace ledgrix::sequences
