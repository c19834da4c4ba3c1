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
//  4. SpreadRecord and StdDevRecord keep their sums in the compact form
//     (compact_exact_sum.h): an engine may hold many records at once (a
//     window's tree of segments). They add, remove and merge the values the
//     full records (StatsContext, StdDevContext) take, and report through
//     those records' results, so every result is the same, bit for bit.
#pragma once

#include "catalogue/value.h"
#include "core/descriptive/compact_exact_sum.h"
#include "core/descriptive/descriptive_records.h"

namespace ledgrix::descriptive {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;
using catalogue::Value;

// A row's value by the atof rule, or by the engine's rule (point 1).
RowValue atofRowValue(const Value& value);
RowValue engineRowValue(const Value& value);

// A column's count and its value and square sums in the compact form
// (point 4), as accumulateSums and removeValue keep them in a StatsContext.
struct CompactColumn {
    CompactExactSum sum;
    CompactExactSum squares;
    std::int64_t count = 0;
    std::int64_t nonFinite = 0;  // rows kept out of the sums
    std::uint32_t uncounted = 0;  // rows since the sums' last carry

    [[gnu::always_inline]] void add(const RowValue& v) {
        if (v.smallInteger || entersSums(v.number)) {
            sum.addUncounted(v.number);
            squares.addSquareUncounted(v.number);
            countUncounted(uncounted, sum, squares);
        } else {
            ++nonFinite;
        }
        ++count;
    }
    [[gnu::always_inline]] void remove(const RowValue& v) {
        if (count <= 0) return;
        --count;
        if (v.smallInteger || entersSums(v.number)) {
            sum.subtractUncounted(v.number);
            squares.subtractSquareUncounted(v.number);
            countUncounted(uncounted, sum, squares);
        } else {
            --nonFinite;
        }
    }
    void merge(const CompactColumn& other);
    // Gives two empty full sums this column's sums.
    void expandInto(ExactSum& fullSum, ExactSum& fullSquares) const;
};

struct SpreadRecord {
    CompactColumn column;
    // A row of INTEGER or REAL arguments, none NULL, as add takes it.
    [[gnu::always_inline]] void addValues(const RowValue* v) { column.add(v[0]); }
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const SpreadRecord& other);
    // The record of the same rows in the full form (sums, counts).
    StatsContext expanded() const;
};
Outcome sigmaReport(const SpreadRecord& record);
Outcome varianceReport(const SpreadRecord& record);
Outcome dispersionReport(const SpreadRecord& record);

// The values of rsmax (Largest) or rsmin; they own their RankedValues. Only
// the count and the values: an engine keeps one record per node of a
// window's tree, so the sums of StatsContext, which these never read,
// would be most of its memory.
template <bool Largest>
struct RankedRecord {
    std::int64_t count = 0;
    RankedValues* ranked = nullptr;

    RankedRecord() = default;
    RankedRecord(const RankedRecord&) = delete;
    RankedRecord& operator=(const RankedRecord&) = delete;
    ~RankedRecord() { delete ranked; }

    Status add(Arguments row) {
        if (row.empty() || row[0].isNull()) return catalogue::kAccepted;
        addRankedRow<Largest>(*this, atofRowValue(row[0]).number);
        return catalogue::kAccepted;
    }
    Status remove(Arguments row) {
        if (row.empty() || row[0].isNull()) return catalogue::kAccepted;
        if (ranked != nullptr && ranked->merged) return "a row cannot leave a merged record";
        removeRankedRow<Largest>(*this, atofRowValue(row[0]).number);
        return catalogue::kAccepted;
    }
    Status merge(const RankedRecord& other) {
        mergeRankedRecord(count, ranked, other.count, other.ranked);
        return catalogue::kAccepted;
    }
};
Outcome rsmaxReport(const RankedRecord<true>& record);
Outcome rsminReport(const RankedRecord<false>& record);

struct StdDevRecord {
    CompactColumn column;
    [[gnu::always_inline]] void addValues(const RowValue* v) { column.add(v[0]); }
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const StdDevRecord& other);
    StdDevContext expanded() const;
};
Outcome stddevReport(const StdDevRecord& record);

// A vector's rows of INTEGER and REAL arguments (catalogue.h point 10) into
// records that skip a row with a NULL argument, each row read as
// atofRowValue and engineRowValue read an INTEGER or a REAL Value: an
// INTEGER as the integer (integerRowValue), a REAL as itself.
template <std::size_t Arity, typename Take>
[[gnu::always_inline]] inline void forEachNumberRow(const catalogue::NumberColumn* columns, std::size_t rows,
                                                    Take take) {
    bool anyNull = false;
    for (std::size_t k = 0; k < Arity; ++k) anyNull |= columns[k].validity != nullptr;
    RowValue values[Arity];
    for (std::size_t r = 0; r < rows; ++r) {
        if (anyNull) {
            bool isNull = false;
            for (std::size_t k = 0; k < Arity; ++k) isNull |= columns[k].isNull(r);
            if (isNull) continue;
        }
        for (std::size_t k = 0; k < Arity; ++k) {
            values[k] = columns[k].reals != nullptr ? plainRowValue(columns[k].reals[r])
                                                    : integerRowValue(columns[k].integers[r]);
        }
        take(r, values);
    }
}

// The records' addNumbers (catalogue.h point 10): Record::addValues for
// every row without a NULL argument.
template <typename Record, std::size_t Arity>
Status addNumberRows(void* const* records, std::size_t recordCount, const catalogue::NumberColumn* columns,
                     std::size_t rows) {
    if (recordCount == 1) {
        Record& record = *static_cast<Record*>(records[0]);
        forEachNumberRow<Arity>(columns, rows, [&](std::size_t, const RowValue* v) { record.addValues(v); });
    } else {
        forEachNumberRow<Arity>(columns, rows,
                                [&](std::size_t r, const RowValue* v) { static_cast<Record*>(records[r])->addValues(v); });
    }
    return catalogue::kAccepted;
}

}  // namespace ledgrix::descriptive
