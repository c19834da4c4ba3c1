/*
 * Writes a sum as its chunk mask plus the low word of each marked chunk, and reads such bytes back
 * into an empty sum, refusing any form a carried sum cannot take.
 */
#include "core/descriptive/exact_sum_bytes.h"

#include <bit>

namespace ledgrix {

void ExactSumBytes::write(const ExactSum& sum, ByteWriter& out) {
    // Carrying first leaves every chunk below the highest with a zero high word, so its low word
    // alone holds it.
    sum.carry();
    out.u64(sum.used_);
    for (std::uint64_t bits = sum.used_; bits != 0; bits &= bits - 1) {
        out.u64(sum.chunk_[std::countr_zero(bits)].low);
    }
}

bool ExactSumBytes::read(ExactSum& sum, ByteReader& in) {
    constexpr int kTop = ExactSum::kChunkCount - 1;
    const std::uint64_t used = in.u64();
    if (in.failed() || (used >> ExactSum::kChunkCount) != 0) return false;
    for (std::uint64_t bits = used; bits != 0; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        const std::uint64_t low = in.u64();
        if (in.failed() || low == 0) return false;
        if (i == kTop && low != ~std::uint64_t{0}) return false;
        sum.chunk_[i] = {low, i == kTop ? ~std::uint64_t{0} : 0};
    }
    sum.used_ = used;
    // The writer's carry folded the integral word into the chunks, so it restarts at zero.
    sum.integral_ = {0, 0};
    sum.additions_ = 0;
    return true;
}

}  // namespace ledgrix
