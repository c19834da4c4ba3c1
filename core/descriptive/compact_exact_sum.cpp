#include "core/descriptive/compact_exact_sum.h"

#include <algorithm>

namespace ledgrix {

void CompactExactSum::addOutside(int index, Wide first, Wide second, bool negative) {
    if (full_ == nullptr && base_ == kNoWindow) {
        // The first addition places the window (point 1).
        base_ = std::clamp(index - kBelow, 0, kChunkCount - kWindow);
        const auto at = static_cast<unsigned>(index - base_);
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
        ExactSum::addWide(window_[k + 1], static_cast<Wide>(static_cast<__int128>(carried)));
    }
}

void CompactExactSum::add(const CompactExactSum& other) {
    if (other.full_ == nullptr && other.base_ == kNoWindow) return;  // an empty sum
    carry();
    other.carry();
    if (full_ == nullptr && other.full_ == nullptr) {
        if (base_ == kNoWindow) {
            base_ = other.base_;
            for (int k = 0; k < kWindow; ++k) window_[k] = other.window_[k];
            return;
        }
        // Carried chunks of both are below 2^64 (the tops small signed
        // numbers): their sums stay far from 2^127, and carrying once more
        // restores point 3. Every nonzero chunk of the other must fit.
        bool fits = true;
        for (int k = 0; k < kWindow && fits; ++k) {
            const auto at = static_cast<unsigned>(other.base_ + k - base_);
            fits = ExactSum::valueOf(other.window_[k]) == 0 || at < kWindow;
        }
        if (fits) {
            for (int k = 0; k < kWindow; ++k) {
                const Wide v = ExactSum::valueOf(other.window_[k]);
                if (v != 0) ExactSum::addWide(window_[other.base_ + k - base_], v);
            }
            carry();
            return;
        }
    }
    if (full_ == nullptr) spill();
    if (other.full_ != nullptr) {
        full_->add(*other.full_);
        return;
    }
    for (int k = 0; k < kWindow; ++k) {
        const Wide v = ExactSum::valueOf(other.window_[k]);
        if (v != 0) full_->addToChunk(other.base_ + k, v);
    }
    full_->carry();
}

void CompactExactSum::copyTo(ExactSum& empty) const {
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
