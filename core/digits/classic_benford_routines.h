// benford, benfordf1 and dbg as catalogue records, on benford_counter.h's
// and digit_accumulator.h's records and results.
//
//  1. A value's class is the first-digit class of its text as the engine
//     renders it (leading_digits.h): an INTEGER in decimal, a REAL as
//     formatReal renders it, a TEXT as stored up to its first NUL byte. SQL
//     NULL rows are skipped.
//  2. Records merge exactly (their counts add), so an engine that builds
//     groups, threads' parts or window frames by merging gets the values of
//     one record over the rows.
//  3. benfordf1 and dbg give "N/A %d" of the count as a TEXT outcome when
//     fewer than two values were counted; benford never gives a message.
#pragma once

#include "catalogue/value.h"
#include "core/digits/benford_counter.h"
#include "core/digits/digit_accumulator.h"

namespace ledgrix::digits {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;

// The first-digit class of a value (point 1); -1 for none and for NULL.
int firstDigitOfValue(const catalogue::Value& value);

struct BenfordRecord {
    DigitCounter counter{};
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const BenfordRecord& other);
};
Outcome benfordReport(const BenfordRecord& record);

// benfordf1 (MarksReady) and dbg.
template <bool MarksReady>
struct FirstDigitTestRecord {
    DigitAccumulator accumulator{};
    Status add(Arguments row) {
        if (!row.empty() && !row[0].isNull()) addFirstDigitRow(accumulator, firstDigitOfValue(row[0]), MarksReady);
        return catalogue::kAccepted;
    }
    Status remove(Arguments row) {
        if (!row.empty() && !row[0].isNull()) removeFirstDigitRow(accumulator, firstDigitOfValue(row[0]));
        return catalogue::kAccepted;
    }
    Status merge(const FirstDigitTestRecord& other) {
        mergeDigitAccumulator(accumulator, other.accumulator);
        return catalogue::kAccepted;
    }
};
Outcome benfordf1Report(const FirstDigitTestRecord<true>& record);
Outcome dbgReport(const FirstDigitTestRecord<false>& record);

}  // namespace ledgrix::digits
