// The records of stringer_bound and most_likely_error as portable bytes
// (core/common/state_bytes.h):
//
//   the sample (both):
//     u8   1 once a row has given the sample, else 0 (and the record has
//          no rows: nothing else follows but its zero row count)
//     i64  n; f64 confidence; u8 correction (none 0, meikle 1, lta 2,
//          pvz 3); most_likely_error's sample has no confidence and no
//          correction and writes 0 and 0
//   i64    the rows of the group, counted taint or not
//   stringer_bound:
//     u64  the count of nonzero taints, then each as f64 in ascending
//          order (the record keeps them in no order; sorted, equal records
//          give equal bytes)
//   most_likely_error:
//     i64  the taints below the double range (-inf)
//     the exact sum of the finite taints (exact_sum_bytes.h)
//
// Reading refuses what no record holds: a sample no row gives (n below 1,
// a confidence outside (0, 1), an unknown correction), rows without a
// sample, more taints than rows, a taint that is zero, NaN or above 1, and
// taints out of order, a sum of taints above the rows. The taints' count is checked against the bytes left
// before anything is allocated.
#pragma once

#include "core/common/state_bytes.h"
#include "core/sampling/sampling_routines.h"

namespace ledgrix::sampling {

struct SamplingRecordBytes {
    static void write(const StringerRecord& record, ByteWriter& out);
    // Reads into an empty record; false when the bytes are no record's.
    static bool read(StringerRecord& record, ByteReader& in);

    static void write(const MostLikelyErrorRecord& record, ByteWriter& out);
    static bool read(MostLikelyErrorRecord& record, ByteReader& in);
};

}  // namespace ledgrix::sampling
