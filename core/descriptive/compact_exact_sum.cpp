/*
 * Holds the slow paths of CompactExactSum: additions that miss the inline window, carrying,
 * merging and handing the value to a full ExactSum. The first addition of an unplaced sum places
 * the window; a later miss, or a merge whose chunks do not line up, spills the window into a heap
 * ExactSum. From then on full_ holds the whole value and base_ is kNoWindow again. Readings go
 * through copyTo, which carries first.
 */
#include "core/descriptive/compact_exact_sum.h"

#include <algorithm>

namespace ledgrix {

void CompactExactSum::addOutside(int index, Wide first, Wide second, bool negative) {
    if (full_ == nullptr && base_ == kNoWindow) {
        // The first addition places the window (point 1).
        base_ = std::clamp(index - kBelow, 0, kChunkCount - kWindow);
        const auto at = static_cast<unsigned>(index - base_);
        // Only at 0 to 5 is taken, so the second term reaches at most window_[6] and the top chunk
        // keeps taking carries only; a first addition near the top of the chunk range misses here
        // and spills.
        if (at < kWindow - 2) {
            ExactSum::addWide(window_[at], first, negative);
            ExactSum::addWide(window_[at + 1], second, negative);
            return;
        }
    }
    if (full_ == nullptr) spill();
    ExactSum& full = *full_;
    ExactSum::addWide(full.chunk_[index], first, negative);
    full.used_ |= std::uint64_t{1} << index;
    // A zero second, which addValue always passes, marks no chunk in used_; the top chunk has no
    // chunk above to take it.
    if (second != 0 && index + 1 < kChunkCount) {
        ExactSum::addWide(full.chunk_[index + 1], second, negative);
        full.used_ |= std::uint64_t{1} << (index + 1);
    }
}

void CompactExactSum::spill() {
    auto* full = new ExactSum{};
    if (base_ != kNoWindow) {
        for (int k = 0; k < kWindow; ++k) {
            const Wide v = ExactSum::valueOf(window_[k]);
            if (v != 0) full->addToChunk(base_ + k, v);
            // The window is zeroed, so the inline chunks hold none of the value once full_ owns
            // it.
            window_[k] = {};
        }
    }
    full_ = full;
    base_ = kNoWindow;
}

void CompactExactSum::carry() const {
    if (full_ != nullptr) {
        full_->carry();
        return;
    }
    if (base_ == kNoWindow) return;
    for (int k = 0; k + 1 < kWindow; ++k) {
        Chunk& c = window_[k];
        const auto carried = static_cast<std::int64_t>(c.high);  // floor division by 2^64
        if (carried == 0) continue;
        c.high = 0;
        // The high word moves up one chunk as a signed value, since adjacent chunks differ in
        // weight by 2^64; window_[7] is never carried from.
        ExactSum::addWide(window_[k + 1], static_cast<Wide>(static_cast<__int128>(carried)));
    }
}

void CompactExactSum::add(const CompactExactSum& other) {
    if (other.full_ == nullptr && other.base_ == kNoWindow) return;  // an empty sum
    // The other sum is only read, never carried: a host may merge one
    // segment's state into many frames at once from several threads. Its
    // chunks, like these, hold less than 2^64 plus kCarryEvery terms below
    // 2^117 each (about 2^125), so their sums stay below 2^127 and one carry
    // of this sum afterwards restores point 3.
    if (full_ == nullptr && other.full_ == nullptr) {
        if (base_ == kNoWindow) {
            base_ = other.base_;
            for (int k = 0; k < kWindow; ++k) window_[k] = other.window_[k];
            return;
        }
        // Other's chunk k lands on this window's chunk k + shift; it fits when every nonzero chunk
        // of other lands inside the window, e.g. base 10, other base 12 needs other's chunks 6 and
        // 7 to be zero.
        const int shift = other.base_ - base_;
        bool fits = shift == 0;
        if (!fits) {
            fits = true;
            for (int k = 0; k < kWindow && fits; ++k) {
                // The unsigned cast also rejects a negative k + shift.
                fits = ExactSum::valueOf(other.window_[k]) == 0 || static_cast<unsigned>(k + shift) < kWindow;
            }
        }
        if (fits) {
            for (int k = 0; k < kWindow; ++k) {
                const Wide v = ExactSum::valueOf(other.window_[k]);
                if (v != 0) ExactSum::addWide(window_[k + shift], v);
            }
            carry();
            return;
        }
    }
    if (full_ == nullptr) spill();
    if (other.full_ != nullptr) {
        const ExactSum copy = *other.full_;  // ExactSum::add carries its argument
        full_->add(copy);
        return;
    }
    full_->carry();
    for (int k = 0; k < kWindow; ++k) {
        const Wide v = ExactSum::valueOf(other.window_[k]);
        // Other's window chunks go in at their absolute indices.
        if (v != 0) full_->addToChunk(other.base_ + k, v);
    }
    full_->carry();
}

void CompactExactSum::addFull(const ExactSum& other) {
    // Ends in the full form even when the window could hold other's value.
    carry();
    if (full_ == nullptr) spill();
    full_->add(other);
}

void CompactExactSum::copyTo(ExactSum& empty) const {
    // Carrying first hands valueOf settled chunks; an unplaced window leaves `empty` as it is, the
    // zero sum.
    carry();
    if (full_ != nullptr) {
        empty = *full_;
        return;
    }
    if (base_ == kNoWindow) return;
    for (int k = 0; k < kWindow; ++k) {
        const Wide v = ExactSum::valueOf(window_[k]);
        if (v != 0) empty.addToChunk(base_ + k, v);
    }
}

}  // namespace ledgrix
