// Descriptive aggregates: sigma, variance, dispersion (one shared step,
// statsStep, over one record, StatsContext), rsmax and rsmin (the same record
// and their own step, rankStep, which also keeps the values a window frame
// may drop) and stddev (its own record, StdDevContext). Each is also a window
// function: the inverse routines remove a row, the finals serve as the value
// routines (they neither free nor reset the record).
//
//  1. One pass: running sums, a count; no row divides. sigma, variance,
//     dispersion and stddev keep constant memory per group. rsmax and rsmin
//     keep, of the rows in the group or frame, only those that can still be
//     among its two largest (smallest) once earlier rows have left: a row
//     with two later rows at least as large never can, since rows leave in
//     the order they entered (the engine's inverse takes the oldest row).
//     Ascending input keeps two values, input in random order a few dozen,
//     descending input (for rsmax) every row; each row costs O(1) amortised,
//     and new rows pass through a small batch that drops, without a branch
//     on the data, the rows two later ones pass (PairCandidates).
//  2. Values are read by the atof rule (ArgText::number): 'abc' counts as 0,
//     ' 5' as 5. SQL NULL rows are skipped, by the inverse as by the step.
//     stddev reads by the engine's own rule instead (engine_atof.h), where
//     ' 5' counts as 0.
//  3. The sums of v and of v^2 are exact (exact_sum.h): whatever rows came
//     and went, they are the sums of the rows the record holds. A result
//     shifts them, exactly, by its values' mean cut to 26 bits (delta):
//     sum(v - delta) and sum((v - delta)^2) lose no digit to large values
//     close together, and the spread n*sum(v^2) - sum(v)^2 (unchanged by the
//     shift) is rounded once. So a result depends only on the rows, not on
//     their order nor on rows that have left a window frame: a frame gives
//     the value a fresh aggregate over its rows gives. Small integer data
//     stays exact; sigma of 1000000001, 1000000002, 1000000003 is 1. INTEGER
//     arguments below 2^31 in magnitude enter the sums as integers
//     (RowValue; exact_sum.h point 7): the same exact sums, fewer steps.
//  4. A spread is never negative: below 2^-90 of n*sum((v - delta)^2), where
//     only rounding lives, it is 0 (all values equal).
//  5. A value beyond the double range (from text like '1e999') or one whose
//     square overflows (|v| >= 2^512, about 1.3407807929942597e154) stays
//     out of the sums; the record counts it, and a spread over rows holding
//     one is NaN (NULL). Below that every spread is read without overflow
//     (n delta^2 enters the reading as an exact product), unless the sum of
//     squared deviations itself leaves the double range (values of both
//     signs near the limit), which reads NaN too.
//  6. The largest pair is the two largest positive values (0.0 where there
//     are fewer), so rsmax is "N/A" unless two positive values were seen. The
//     smallest pair takes every value; rsmin is "N/A" for fewer than two
//     values or a smallest value of 0. Equal values count twice.
//  7. Too small a group or frame gives the final's message as its value
//     ("sigma requires at least 2 rows", ...); stddev gives SQL NULL.
//  8. Records merge (mergeStats, mergeRanked, mergeStdDev): the record of the
//     union of two sets of rows, for a host that aggregates parts apart.
//     Counts, sums and pairs merge exactly, so a merged record gives the
//     results of one record over all the rows.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <memory>
#include <vector>

#include "engine/sqlite_func.h"
#include "core/descriptive/exact_sum.h"

namespace ledgrix {

// The rows of a frame that can still be among its two best values (point
// 1): the two largest for Largest, else the two smallest. Rows are numbered
// as they enter and leave in that order. A row "passed" by a later row at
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
        if (batch_ == nullptr) batch_.reset(new Entry[kBatch]);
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
    // The kept rows in entry order.
    std::vector<Entry> inEntryOrder() const {
        settle();
        std::vector<Entry> all;
        all.reserve(size());
        std::size_t i = 0, j = 0;
        while (i < unpassed_.size() || j < passedOnce_.size()) {
            const bool takeUnpassed =
                j == passedOnce_.size() || (i < unpassed_.size() && unpassed_[i].row < passedOnce_[j].row);
            all.push_back(takeUnpassed ? unpassed_[i++] : passedOnce_[j++]);
        }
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
    std::unique_ptr<Entry[]> batch_;  // rows not yet in the lists; made at the first row
    mutable std::size_t batched_ = 0;
};

// The values rsmax and rsmin keep (point 1). NaN never enters (it would take
// part in no pair); every other row is numbered as it enters.
struct RankedValues {
    PairCandidates<true> largest;
    PairCandidates<false> smallest;
    std::uint64_t entered = 0;  // rows numbered so far
    std::uint64_t left = 0;     // of those, rows that have left
};

// Per-group record of the descriptive aggregates and of the regression
// aggregates (regression.h). A single column lives in the Y fields, so that
// ySpread serves both families. Zero-filled by the engine at the first
// request.
struct StatsContext {
    ExactSum sumX;
    ExactSum sumY;
    ExactSum sumXX;
    ExactSum sumYY;
    ExactSum sumXY;
    std::int64_t count;     // values (or pairs) accumulated
    std::int64_t nonFinite; // of those, rows kept out of the sums (point 5)
    std::uint32_t uncounted;  // rows added to the sums uncounted since their last carry
    double smallest;        // smallest value seen; +inf before the first
    double secondSmallest;  // second smallest; +inf until two values were seen
    double largest;         // largest positive value seen, else 0.0
    double secondLargest;   // second largest positive value seen, else 0.0
    RankedValues* ranked;   // rsmax, rsmin: the values (point 1); freed by the final
};

// Per-group record of stddev.
struct StdDevContext {
    ExactSum sum;
    ExactSum sumSquares;
    std::int64_t count;
    std::int64_t nonFinite;
    std::uint32_t uncounted;  // rows added uncounted since the last carry
};

// Counts a row added to the given sums uncounted, and carries them when due.
template <typename... Sums>
inline void countUncounted(std::uint32_t& uncounted, const Sums&... sums) {
    if (++uncounted < ExactSum::kCarryEvery) return;
    uncounted = 0;
    (sums.carry(), ...);
}

// ---- SQL functions ---------------------------------------------------------

void statsStep(sqlite_func* context, int argc, const ArgText* argv);
void statsInverse(sqlite_func* context, int argc, const ArgText* argv);
void sigmaFinal(sqlite_func* context);
void varianceFinal(sqlite_func* context);
void dispersionFinal(sqlite_func* context);

void rsmaxStep(sqlite_func* context, int argc, const ArgText* argv);
void rsmaxInverse(sqlite_func* context, int argc, const ArgText* argv);
void rsminStep(sqlite_func* context, int argc, const ArgText* argv);
void rsminInverse(sqlite_func* context, int argc, const ArgText* argv);
void rsmaxValue(sqlite_func* context);
void rsminValue(sqlite_func* context);
void rsmaxFinal(sqlite_func* context);  // rsmaxValue, then frees the values
void rsminFinal(sqlite_func* context);

void stddevStep(sqlite_func* context, int argc, const ArgText* argv);
void stddevInverse(sqlite_func* context, int argc, const ArgText* argv);
void stddevFinal(sqlite_func* context);

// ---- pure helpers ----------------------------------------------------------

// A column's sums shifted by delta, its mean cut to 26 significant bits
// (point 3): sum(v - delta) and sum((v - delta)^2), each rounded once.
struct CentredSums {
    double delta;
    DoublePair sum;
    DoublePair squares;
};

CentredSums centredSums(const ExactSum& sum, const ExactSum& squares, std::int64_t count);

// n * squares - a * b of centred sums, rounded once; 0 when its size is
// below the rounding (point 4); never negative unless signed (a co-spread).
double spreadOfCentred(double n, DoublePair squares, DoublePair a, DoublePair b, bool isSigned);

// The mean of a column from its centred sums: delta + sum / n, rounded once.
inline double meanOfCentred(const CentredSums& c, double n) {
    const DoublePair q = pairQuotient(c.sum, n);
    const DoublePair s = twoSum(c.delta, q.hi);
    return s.hi + (s.lo + q.lo);
}

// Whether v and v^2 enter the sums; else the row stays out (point 5).
inline bool entersSums(double v) { return std::isfinite(v * v); }

// A row's argument as the steps read it: its number, and whether it is an
// INTEGER below 2^31 in magnitude, which the sums take as the integer it is
// (exact_sum.h point 7): the same exact sums, bit for bit, without taking a
// double apart. A plain double (smallInteger false) takes the general road.
struct RowValue {
    double number;
    std::int64_t integer;
    bool smallInteger;
};

inline RowValue plainRowValue(double v) { return {v, 0, false}; }

// By the atof rule; `number` is what the argument reads as when it is no
// INTEGER (the atof rule's or the engine's number).
template <typename ReadNumber>
inline RowValue rowValue(const ArgText& argument, ReadNumber number) {
    if (argument.isInteger()) {
        const std::int64_t k = argument.integerValue();
        return {static_cast<double>(k), k, ExactSum::isSmallInteger(k)};
    }
    return plainRowValue(number(argument));
}
inline RowValue rowValue(const ArgText& argument) {
    return rowValue(argument, [](const ArgText& a) { return a.number(); });
}

// Adds a value and its square to two sums, uncounted; v enters the sums.
inline void addValueAndSquare(ExactSum& sum, ExactSum& squares, const RowValue& v) {
    if (v.smallInteger) {
        sum.addSmallIntegerUncounted(v.integer);
        squares.addSmallSquareUncounted(v.integer);
    } else {
        sum.addUncounted(v.number);
        squares.addSquareUncounted(v.number);
    }
}

// Takes a value and its square out of two sums again.
inline void subtractValueAndSquare(ExactSum& sum, ExactSum& squares, const RowValue& v) {
    if (v.smallInteger) {
        sum.subtractSmallInteger(v.integer);
        squares.subtractSmallSquare(v.integer);
    } else {
        sum.subtract(v.number);
        squares.subtractSquare(v.number);
    }
}

// Adds one value to the count and the two pairs (rsmax, rsmin).
inline void accumulatePairs(StatsContext& record, double v) {
    if (record.count == 0) {
        record.smallest = std::numeric_limits<double>::infinity();
        record.secondSmallest = std::numeric_limits<double>::infinity();
    }
    ++record.count;
    if (v > record.largest) {
        record.secondLargest = record.largest;
        record.largest = v;
    } else if (v > record.secondLargest) {
        record.secondLargest = v;
    }
    if (v < record.smallest) {
        record.secondSmallest = record.smallest;
        record.smallest = v;
    } else if (v < record.secondSmallest) {
        record.secondSmallest = v;
    }
}

// Adds one value to the count and the sums, not the pairs (sigma, variance
// and dispersion).
inline void accumulateSums(StatsContext& record, const RowValue& v) {
    if (v.smallInteger || entersSums(v.number)) {
        addValueAndSquare(record.sumY, record.sumYY, v);
        countUncounted(record.uncounted, record.sumY, record.sumYY);
    } else {
        ++record.nonFinite;
    }
    ++record.count;
}
inline void accumulateSums(StatsContext& record, double v) { accumulateSums(record, plainRowValue(v)); }

// Adds one value to a record: sums, count and the two pairs.
inline void accumulateValue(StatsContext& record, double v) {
    if (entersSums(v)) {
        record.sumY.add(v);
        record.sumYY.addSquare(v);
    } else {
        ++record.nonFinite;
    }
    accumulatePairs(record, v);
}

// Removes one value that accumulateValue added: the sums and the count (the
// pairs are rankStep's business, point 1).
void removeValue(StatsContext& record, const RowValue& v);
inline void removeValue(StatsContext& record, double v) { removeValue(record, plainRowValue(v)); }

// Makes `into` the record of the rows of both (point 8): count, sums and
// pairs; `ranked` is left to mergeRanked.
void mergeStats(StatsContext& into, const StatsContext& from);

// The values of rsmax and rsmin (point 1): add a row, the oldest row leaves
// (a NaN row neither enters nor leaves), merge (the rows of `from` as if
// they entered after those of `into`), and the four pair fields of `record`
// from its values.
void addRanked(RankedValues& values, double v);
void removeRanked(RankedValues& values, double v);
void mergeRanked(RankedValues& into, const RankedValues& from);
void refreshPairs(StatsContext& record);

// count * sum(y^2) - sum(y)^2: count times the sum of squared deviations of
// the values (the Y column) from their mean; never negative (point 4), NaN
// over a value kept out of the sums (point 5).
double ySpread(const StatsContext& record);

// ySpread / (n * (n - 1)): the sample variance, for count >= 2.
inline double sampleVariance(const StatsContext& record) {
    const double n = static_cast<double>(record.count);
    const double m = static_cast<double>(record.count - 1);
    return ySpread(record) / (n * m);
}

// Adds one value to a stddev record.
inline void accumulateValue(StdDevContext& record, const RowValue& v) {
    if (v.smallInteger || entersSums(v.number)) {
        addValueAndSquare(record.sum, record.sumSquares, v);
        countUncounted(record.uncounted, record.sum, record.sumSquares);
    } else {
        ++record.nonFinite;
    }
    ++record.count;
}
inline void accumulateValue(StdDevContext& record, double v) { accumulateValue(record, plainRowValue(v)); }

// Removes one value that accumulateValue added.
void removeValue(StdDevContext& record, const RowValue& v);
inline void removeValue(StdDevContext& record, double v) { removeValue(record, plainRowValue(v)); }
void mergeStdDev(StdDevContext& into, const StdDevContext& from);

// sqrt((sum(v^2) - sum(v)^2 / n) / (n - 1)), for count >= 2: the spread over
// n, over n - 1.
double stddevValue(const StdDevContext& record);

}  // namespace ledgrix
