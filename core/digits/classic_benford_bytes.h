// The records of the classic benford, benfordf1 and dbg aggregates as
// portable bytes (core/common/state_bytes.h). All three count first-digit
// classes 1 to 9 only (classic_benford_routines.h point 1), so a record is
// its nine counts:
//
//   benford (BenfordRecord):
//     u8   1 when a row has set the counter up, else 0 (and nothing follows)
//     i64  the non-NULL values of the group, counted or not
//     9 x i64  the count of classes 1 to 9
//   benfordf1 and dbg (FirstDigitTestRecord):
//     9 x i64  the count of classes 1 to 9; the counted values are their
//              sum
//
// Reading refuses a negative count, counts whose total is beyond the 64-bit
// range and, for benford, more counted values than values: no record holds
// them. The expected proportions of benford's counter follow from its
// setting; benfordf1's ready mark is set on reading, so a row added later
// keeps the counts read (the mark only says the record was cleared).
#pragma once

#include "core/common/state_bytes.h"
#include "core/digits/classic_benford_routines.h"

namespace ledgrix::digits {

struct ClassicBenfordBytes {
    static void write(const BenfordRecord& record, ByteWriter& out);
    // Reads into an empty record; false when the bytes are no record's.
    static bool read(BenfordRecord& record, ByteReader& in);

    static void write(const DigitAccumulator& accumulator, ByteWriter& out);
    static bool read(DigitAccumulator& accumulator, bool marksReady, ByteReader& in);
};

}  // namespace ledgrix::digits
