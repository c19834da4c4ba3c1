// Exact sums in little memory, for records an engine keeps many of at once
// (DuckDB builds a window frame's state from a tree of states, one per
// segment of rows).
//
//  1. A CompactExactSum holds the value an ExactSum holds (exact_sum.h), in
//     the same 128-bit chunks of the same weights, but only kWindow of them,
//     next to each other, inline: the chunks a column of values of a few
//     magnitudes touches. The window is placed where the first addition
//     lands, kBelow chunks above its lowest, so that smaller values, larger
//     ones and the carries of many rows find room.
//  2. An addition that falls outside the window moves the whole sum into a
//     full ExactSum on the heap, which takes every addition from then on:
//     exact whatever the values, at the full form's size and speed.
//  3. The window's top chunk takes carries only, never an addition of a
//     value, so carrying never leaves the window; the other chunks follow
//     the full form's rule (point 2 there: the owner calls carry() at least
//     every ExactSum::kCarryEvery additions).
//  4. Integers add as the doubles they are (an integer below 2^31 is one;
//     its square and products of two go in as exact products), so the value
//     is the one the full form holds for the same rows.
//  5. Readings hand the chunks to a full ExactSum and read it there: a
//     reading is the full form's reading of the same value, bit for bit.
//  6. Not copyable (it may own its full form); merging adds another sum
//     exactly, in the window when the other's chunks fit there.
#pragma once

#include <bit>
#include <cstdint>

#include "core/descriptive/exact_sum.h"

namespace ledgrix {

class CompactExactSum {
public:
    static constexpr int kWindow = 8;
    static constexpr int kBelow = 3;

    CompactExactSum() = default;
    ~CompactExactSum() { delete full_; }
    CompactExactSum(const CompactExactSum&) = delete;
    CompactExactSum& operator=(const CompactExactSum&) = delete;

    // The adders of ExactSum, uncounted (point 3): the owner counts its rows
    // and calls carry().
    [[gnu::always_inline]] void addUncounted(double x) { addValue(x, false); }
    [[gnu::always_inline]] void subtractUncounted(double x) { addValue(x, true); }
    [[gnu::always_inline]] void addSquareUncounted(double v) { addProductTerm(v, v, false); }
    [[gnu::always_inline]] void subtractSquareUncounted(double v) { addProductTerm(v, v, true); }
    [[gnu::always_inline]] void addProductUncounted(double a, double b) { addProductTerm(a, b, false); }
    [[gnu::always_inline]] void subtractProductUncounted(double a, double b) { addProductTerm(a, b, true); }

    // Leaves every window chunk but the top in [0, 2^64), the value unchanged.
    void carry() const;

    // Adds another sum exactly (point 6).
    void add(const CompactExactSum& other);

    // Adds a sum of the full form exactly; this sum takes its full form
    // (point 2) to hold it. For sums read back from elsewhere (a portable
    // state), not for rows.
    void addFull(const ExactSum& other);

    // Makes `empty` (an empty sum) hold this sum's value in the full form,
    // for reading there (point 5).
    void copyTo(ExactSum& empty) const;

    // Whether the sum has moved into its full form (point 2).
    bool isFull() const { return full_ != nullptr; }

private:
    using Chunk = ExactSum::Chunk;
    using Wide = ExactSum::Wide;
    static constexpr int kChunkCount = ExactSum::kChunkCount;
    // base_ of a sum that has not placed its window yet, and of one in its
    // full form: far from every chunk, so the window test fails for both.
    static constexpr int kNoWindow = -4096;

    // x's mantissa into its chunk (ExactSum::addTo).
    [[gnu::always_inline]] void addValue(double x, bool negative) {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
        if (biased == 0x7ff) return;  // inf, NaN
        const int normal = biased != 0;
        const std::uint64_t mantissa =
            (bits & ((std::uint64_t{1} << 52) - 1)) | (static_cast<std::uint64_t>(normal) << 52);
        const int position = biased - normal;
        const bool sign = ((bits >> 63) != 0) != negative;
        const Wide term = ExactSum::shifted(mantissa, position & 63);
        const auto at = static_cast<unsigned>((position >> 6) - base_);
        if (at < kWindow - 1) [[likely]] {
            ExactSum::addWide(window_[at], term, sign);
            return;
        }
        addOutside(position >> 6, term, 0, sign);
    }
    // a * b from the product of the mantissas over two chunks
    // (ExactSum::addProductTo).
    [[gnu::always_inline]] void addProductTerm(double a, double b, bool negative) {
        const auto bitsA = std::bit_cast<std::uint64_t>(a);
        const auto bitsB = std::bit_cast<std::uint64_t>(b);
        if ((bitsA << 1) == 0 || (bitsB << 1) == 0) return;  // a product of 0
        const auto biasedA = static_cast<int>((bitsA >> 52) & 0x7ff);
        const auto biasedB = static_cast<int>((bitsB >> 52) & 0x7ff);
        const std::uint64_t mantissaA =
            (bitsA & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{biasedA != 0} << 52);
        const std::uint64_t mantissaB =
            (bitsB & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{biasedB != 0} << 52);
        int position = (biasedA == 0 ? 1 : biasedA) + (biasedB == 0 ? 1 : biasedB) - 2 - 1074;
        Wide product = static_cast<Wide>(mantissaA) * mantissaB;
        if (position < 0) [[unlikely]] {
            product = position > -128 ? product >> -position : 0;
            position = 0;
        }
        const int index = position >> 6;
        const int shift = position & 63;
        const bool sign = (((bitsA ^ bitsB) >> 63) != 0) != negative;
        const auto low = static_cast<std::uint64_t>(product);
        const auto high = static_cast<std::uint64_t>(product >> 64);  // below 2^42
        const Wide first = static_cast<std::uint64_t>(low << shift);
        const Wide second = ExactSum::shifted(high, shift) | ((low >> 1) >> (63 - shift));
        const auto at = static_cast<unsigned>(index - base_);
        if (at < kWindow - 2) [[likely]] {
            ExactSum::addWide(window_[at], first, sign);
            ExactSum::addWide(window_[at + 1], second, sign);
            return;
        }
        addOutside(index, first, second, sign);
    }
    // An addition of `first` to chunk `index` and `second` to the chunk
    // above that misses the window: places the window, or moves the sum into
    // its full form (point 2).
    void addOutside(int index, Wide first, Wide second, bool negative);
    // Moves the window's chunks into a new full form.
    void spill();

    mutable Chunk window_[kWindow] = {};
    ExactSum* full_ = nullptr;
    int base_ = kNoWindow;  // the index of window_[0] among the full form's chunks
};

}  // namespace ledgrix
