// slope, intercept and corrcoeff as catalogue records, on
// regression_record.h's record and results. Both arguments read as the
// SQLite forms read them (descriptive_routines.h point 1: the atof rule); a
// row in which either is SQL NULL is skipped. Records merge exactly. The
// record keeps its five sums in the compact form (compact_exact_sum.h) and
// reports through regression_record.h's results on the full form of the
// same sums, so every result is the same, bit for bit.
#pragma once

#include "catalogue/value.h"
#include "core/descriptive/compact_exact_sum.h"
#include "core/regression/regression_record.h"

namespace ledgrix::regression {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;

struct RegressionRecord {
    CompactExactSum sumX;
    CompactExactSum sumY;
    CompactExactSum sumXX;
    CompactExactSum sumYY;
    CompactExactSum sumXY;
    std::int64_t count = 0;
    std::int64_t nonFinite = 0;   // pairs kept out of the sums
    std::uint32_t uncounted = 0;  // pairs since the sums' last carry

    // A pair (x, y) as add takes it, neither NULL (v[0] is x, v[1] y).
    [[gnu::always_inline]] void addValues(const RowValue* v) {
        const RowValue& x = v[0];
        const RowValue& y = v[1];
        ++count;
        if (!(x.smallInteger || entersSums(x.number)) || !(y.smallInteger || entersSums(y.number))) {
            ++nonFinite;
            return;
        }
        sumX.addUncounted(x.number);
        sumXX.addSquareUncounted(x.number);
        sumY.addUncounted(y.number);
        sumYY.addSquareUncounted(y.number);
        sumXY.addProductUncounted(x.number, y.number);
        countUncounted(uncounted, sumX, sumXX, sumY, sumYY, sumXY);
    }
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const RegressionRecord& other);
    // The record of the same pairs in the full form (sums, counts).
    StatsContext expanded() const;
};
Outcome slopeReport(const RegressionRecord& record);
Outcome interceptReport(const RegressionRecord& record);
Outcome corrcoeffReport(const RegressionRecord& record);

}  // namespace ledgrix::regression
