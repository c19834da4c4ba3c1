// The rows of a window frame that can still be among its two largest (or
// smallest) values, for rsmax and rsmin (descriptive_records.h point 1).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ledgrix {

// The rows of a frame that can still be among its two best values: the two
// largest for Largest, else the two smallest. Rows are numbered as they enter
// and leave in that order. A row "passed" by a later row at
// least as good (>= for Largest, <= else) stays only while fewer than two
// have passed it. Both lists run in entry order and strictly worsen along
// it, so a new row passes only entries at their backs; the best value of
// the frame heads `unpassed`, the second best is the better of the second
// of `unpassed` and the head of `passedOnce`.
//
// New rows wait in a small batch (kBatch rows) until a reader or a leaving
// row needs them, or the batch is full. Then one pass from the batch's
// newest row back keeps only the rows that fewer than two later rows of the
// batch pass (a running best pair, no branch on the data), and those enter
// the lists in entry order. A row the batch drops has two later rows at
// least as good, which pass everything it would pass, so the lists end
// exactly as row-by-row additions leave them: same rows, same answers. A
// plain scan in random order thus touches the lists for a few rows a batch.
template <bool Largest>
class PairCandidates {
public:
    struct Entry {
        double value;
        std::uint64_t row;
    };
    static constexpr std::size_t kBatch = 128;

    PairCandidates() = default;
    PairCandidates(const PairCandidates&) = delete;
    PairCandidates& operator=(const PairCandidates&) = delete;

    // Adds a row (not NaN); rows are numbered in increasing order.
    void add(double v, std::uint64_t row) {
        if (batched_ == batchCapacity_) growBatch();
        batch_[batched_++] = {v, row};
        if (batched_ == kBatch) settle();
    }
    // Brings the batch into the lists. Every reader does so itself; a caller
    // that must catch an allocation failure calls it first.
    void settle() const {
        if (batched_ == 0) return;
        const std::size_t n = batched_;
        // Rows of the batch kept, newest first: the newest two always; an
        // older row when it beats the second of the best pair after it.
        std::uint16_t kept[kBatch];
        std::size_t keptCount = 0;
        kept[keptCount++] = static_cast<std::uint16_t>(n - 1);
        if (n >= 2) {
            kept[keptCount++] = static_cast<std::uint16_t>(n - 2);
            double best = better(batch_[n - 1].value, batch_[n - 2].value);
            double second = worse(batch_[n - 1].value, batch_[n - 2].value);
            for (std::size_t i = n - 2; i-- > 0;) {
                const double v = batch_[i].value;
                kept[keptCount] = static_cast<std::uint16_t>(i);
                keptCount += atLeast(second, v) ? 0 : 1;
                second = better(second, worse(best, v));
                best = better(best, v);
            }
        }
        batched_ = 0;
        while (keptCount > 0) {
            const Entry& e = batch_[kept[--keptCount]];
            enter(e.value, e.row);
        }
    }
    // Adds a row at once, without the batch: the plain form of add.
    void addNow(double v, std::uint64_t row) {
        settle();
        enter(v, row);
    }
    // Forgets every row.
    void clear() {
        batched_ = 0;
        unpassed_.clear();
        passedOnce_.clear();
    }
    // The row numbered `row`, the oldest in the frame, leaves.
    void leave(std::uint64_t row) {
        settle();
        if (!unpassed_.empty() && unpassed_.front().row == row) unpassed_.popFront();
        if (!passedOnce_.empty() && passedOnce_.front().row == row) passedOnce_.popFront();
    }
    bool empty() const {
        settle();
        return unpassed_.empty();
    }
    // The best value of the frame; the frame must hold one.
    double first() const {
        settle();
        return unpassed_.front().value;
    }
    // The second best value (equal values count twice); false for one value.
    bool second(double* value) const {
        settle();
        const bool fromUnpassed = unpassed_.size() >= 2;
        if (passedOnce_.empty()) {
            if (fromUnpassed) *value = unpassed_[1].value;
            return fromUnpassed;
        }
        const double head = passedOnce_.front().value;
        *value = fromUnpassed && atLeast(unpassed_[1].value, head) ? unpassed_[1].value : head;
        return true;
    }
    // How many rows are kept.
    std::size_t size() const {
        settle();
        return unpassed_.size() + passedOnce_.size();
    }
    // Calls visit with each kept row in entry order, copying nothing (a
    // merge walks another record's rows this way).
    template <typename Visit>
    void forEachInEntryOrder(Visit&& visit) const {
        settle();
        std::size_t i = 0, j = 0;
        while (i < unpassed_.size() || j < passedOnce_.size()) {
            const bool takeUnpassed =
                j == passedOnce_.size() || (i < unpassed_.size() && unpassed_[i].row < passedOnce_[j].row);
            visit(takeUnpassed ? unpassed_[i++] : passedOnce_[j++]);
        }
    }
    // The kept rows in entry order.
    std::vector<Entry> inEntryOrder() const {
        std::vector<Entry> all;
        all.reserve(size());
        forEachInEntryOrder([&](const Entry& e) { all.push_back(e); });
        return all;
    }

private:
    static bool atLeast(double a, double b) { return Largest ? a >= b : a <= b; }
    static double better(double a, double b) { return Largest ? std::max(a, b) : std::min(a, b); }
    static double worse(double a, double b) { return Largest ? std::min(a, b) : std::max(a, b); }

    // A new row passes the entries at the backs of both lists.
    void enter(double v, std::uint64_t row) const {
        while (!passedOnce_.empty() && atLeast(v, passedOnce_.back().value)) passedOnce_.popBack();
        if (!unpassed_.empty() && atLeast(v, unpassed_.back().value)) {
            std::size_t keep = unpassed_.size() - 1;
            while (keep > 0 && atLeast(v, unpassed_[keep - 1].value)) --keep;
            for (std::size_t i = keep; i < unpassed_.size(); ++i) passedOnce_.pushBack(unpassed_[i]);
            unpassed_.truncate(keep);
        }
        unpassed_.pushBack({v, row});
    }

    // A list that grows and shrinks at its back and leaves at its front, in
    // one block of memory: the room of the rows that left is reused when the
    // block is full and they are at least half of it.
    class Queue {
    public:
        Queue() = default;
        Queue(const Queue&) = delete;
        Queue& operator=(const Queue&) = delete;
        ~Queue() { std::free(items_); }

        bool empty() const { return head_ == tail_; }
        std::size_t size() const { return tail_ - head_; }
        const Entry& operator[](std::size_t i) const { return items_[head_ + i]; }
        const Entry& front() const { return items_[head_]; }
        const Entry& back() const { return items_[tail_ - 1]; }
        void pushBack(const Entry& e) {
            if (tail_ == capacity_) makeRoom();
            items_[tail_++] = e;
        }
        void popBack() { --tail_; }
        void clear() { head_ = tail_ = 0; }
        void truncate(std::size_t n) { tail_ = head_ + n; }
        void popFront() {
            if (++head_ == tail_) head_ = tail_ = 0;
        }

    private:
        void makeRoom() {
            if (2 * head_ >= capacity_ && head_ > 0) {
                std::memmove(items_, items_ + head_, (tail_ - head_) * sizeof(Entry));
                tail_ -= head_;
                head_ = 0;
                return;
            }
            // Growing by an eighth keeps the block within about 12 % of the
            // rows it holds; large blocks grow in place (the C library remaps
            // them), so the small steps cost no copying.
            const std::size_t capacity = capacity_ + capacity_ / 8 + 8;
            void* grown = std::realloc(items_, capacity * sizeof(Entry));
            if (grown == nullptr) throw std::bad_alloc();
            items_ = static_cast<Entry*>(grown);
            capacity_ = capacity;
        }

        Entry* items_ = nullptr;
        std::size_t head_ = 0;
        std::size_t tail_ = 0;
        std::size_t capacity_ = 0;
    };

    // The lists change when a reader settles the batch: the frame's rows,
    // and so every answer, do not.
    mutable Queue unpassed_;    // no later row at least as good
    mutable Queue passedOnce_;  // exactly one
    // The batch starts small and doubles up to kBatch rows: a record of a
    // few rows (a window's tree holds one per 16 rows) keeps a few rows'
    // room, not kBatch.
    void growBatch() {
        const std::size_t capacity = batchCapacity_ == 0 ? 16 : std::min(2 * batchCapacity_, kBatch);
        std::unique_ptr<Entry[]> grown(new Entry[capacity]);
        std::copy(batch_.get(), batch_.get() + batched_, grown.get());
        batch_ = std::move(grown);
        batchCapacity_ = capacity;
    }

    std::unique_ptr<Entry[]> batch_;  // rows not yet in the lists; made at the first row
    std::size_t batchCapacity_ = 0;
    mutable std::size_t batched_ = 0;
};

}  // namespace ledgrix
