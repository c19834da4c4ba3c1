// An ExactSum as portable bytes (core/common/state_bytes.h): the carried
// chunks, which hold the sum's exact value in one form only, so that equal
// sums give equal bytes.
//
//   u64  the mask of nonzero chunks (bit i: chunk i)
//   u64  each such chunk's low word, lowest chunk first (carried, every
//        chunk but the highest lies in [0, 2^64)); the highest chunk, which
//        only a negative sum uses, is all ones in both words and is written
//        as its low word too
//
// Reading refuses a chunk written as zero, a mask beyond the chunks, and a
// highest chunk other than all ones: no such bytes come from a sum.
#pragma once

#include "core/common/state_bytes.h"
#include "core/descriptive/exact_sum.h"

namespace ledgrix {

struct ExactSumBytes {
    static void write(const ExactSum& sum, ByteWriter& out);
    // Reads into an empty sum; false when the bytes are no sum's.
    static bool read(ExactSum& sum, ByteReader& in);
};

}  // namespace ledgrix
