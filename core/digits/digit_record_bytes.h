// The record of the benford_* aggregates as portable bytes
// (core/common/state_bytes.h):
//
//   u8   1 when a row has set the test, else 0 (and nothing follows)
//   u8   the test (digit_groups.h: F1 = 1 ... C2 = 6)
//   2 b  the test's text in the row that set it
//   u16  the count of groups, which must be the test's
//   per group: i64 count; f64 sum, error, lower; i32 excess; u8 extended
//        (the group's CompensatedSum of magnitudes, as it stands)
//
// Reading refuses a negative count and counts whose total is beyond the
// 64-bit range, a sum that has not overflowed with an excess or a lower
// part, an excess beyond two units a value (plus two), and excesses whose
// total in size is beyond 2^30, which a report adds into one 32-bit excess:
// no record holds them.
#pragma once

#include "core/common/state_bytes.h"
#include "core/digits/digit_routines.h"

namespace ledgrix::digits {

struct DigitRecordBytes {
    static void write(const DigitRecord& record, ByteWriter& out);
    // Reads into an empty record; false when the bytes are no record's.
    static bool read(DigitRecord& record, ByteReader& in);
};

}  // namespace ledgrix::digits
