/*
 * Builds the catalogue records of benford, benfordf1 and dbg on the digit counter and accumulator.
 * Each row's first argument is classed by its kind. The class then enters or leaves the record,
 * and each report hands the finished record to its result function.
 */
#include "core/digits/classic_benford_routines.h"

#include "core/common/value_reading.h"
#include "core/digits/leading_digits.h"

namespace ledgrix::digits {

using catalogue::ValueKind;

int firstDigitOfValue(const catalogue::Value& value) {
    switch (value.kind) {
        case ValueKind::Integer: return firstDigitOfInteger(value.integer);
        case ValueKind::Real: return firstDigitOfReal(value.real);
        case ValueKind::Text: return firstDigit(classicText(value).c_str());
        case ValueKind::Null: return -1;
    }
    // Also covers a kind value outside the four listed cases.
    return -1;
}

Status BenfordRecord::add(Arguments row) {
    // An empty row or a NULL argument changes nothing, present included, and the row is still
    // accepted.
    if (!row.empty() && !row[0].isNull()) addBenfordRow(counter, firstDigitOfValue(row[0]));
    return catalogue::kAccepted;
}

Status BenfordRecord::remove(Arguments row) {
    if (!row.empty() && !row[0].isNull()) removeBenfordRow(counter, firstDigitOfValue(row[0]));
    return catalogue::kAccepted;
}

Status BenfordRecord::merge(const BenfordRecord& other) {
    // Both records use the first-digit setting, or none yet: they always merge.
    mergeDigitCounter(counter, other.counter);
    return catalogue::kAccepted;
}

Outcome benfordReport(const BenfordRecord& record) { return benfordOutcome(record.counter); }
// benfordf1 sets the accumulator's ready mark on adding; dbg does not.
Outcome benfordf1Report(const FirstDigitTestRecord<true>& record) { return benfordf1Outcome(record.accumulator); }
Outcome dbgReport(const FirstDigitTestRecord<false>& record) { return dbgOutcome(record.accumulator); }

}  // namespace ledgrix::digits
