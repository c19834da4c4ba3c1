// Exact running sums of doubles, for the spreads of the descriptive and
// regression aggregates.
//
//  1. An ExactSum holds the exact sum of every double added (and subtracted)
//     so far, as a fixed-point number of 128-bit chunks, one per 64 bits of
//     weight, from 2^-1074, the smallest double, up past the largest: no
//     rounding happens on the way, so a sum that values enter and leave again
//     (a window frame sliding over millions of rows) is exactly the sum of
//     the values it holds now, whatever came and went.
//  2. Adding a double is one 128-bit addition to one chunk (its mantissa
//     shifted into place), a product two; no carry passes between chunks on
//     the way. Every 256 additions the chunks are carried (normalised), so
//     none overflows; a record that adds to several sums per row may count
//     its rows once for all of them (addUncounted, ...).
//  3. Reading rounds once: the sum, plus a few more doubles when asked, is
//     carried in a copy of the chunks in use and read out as a pair hi + lo
//     good to about 2^-105 of its size. Reading never changes the sum's
//     value; pair() carries the chunks that hold it in place.
//  4. addProduct adds the product of two doubles exactly, from the integer
//     product of their mantissas, for products from about 1e-292 up to the
//     double range; the bits of smaller products below 2^-1074 are dropped,
//     and the callers keep rows with larger products apart. twoProduct gives
//     a product as an exact pair hi + lo over the same range.
//  5. Zero-filled memory is the empty sum, as the engine hands out records.
//  6. The sum marks the chunks an addition touched (one bit each), so that
//     carrying and reading visit those few chunks, not all of them: a
//     window frame reads its sums on every row.
//  7. Integers below 2^31 in magnitude (a column of INTEGER values), their
//     squares and their products are added as integers to one 128-bit word
//     beside the chunks (addSmallInteger, ...): no mantissa to take apart,
//     no chunk to find. Carrying folds the word into the chunks, so every
//     reading holds it and the sum's value is what adding the same numbers
//     as doubles gives, to the last bit.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace ledgrix {

// hi + lo, a value and the part of it a double cannot hold.
struct DoublePair {
    double hi;
    double lo;
};

// a + b exactly (Knuth's two-sum), for finite a and b.
inline DoublePair twoSum(double a, double b) {
    const double s = a + b;
    const double bv = s - a;
    const double av = s - bv;
    return {s, (a - av) + (b - bv)};
}

// a + b exactly when |a| >= |b| (or a is 0).
inline DoublePair fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly, for a product that neither overflows nor underflows: the
// rounded product and its error from one fused multiply-add (the C library's
// where the compiler may not emit the instruction; exact either way). Only
// readings use it, never a row.
inline DoublePair twoProduct(double a, double b) {
    const double p = a * b;
    if (!std::isfinite(p)) return {p, 0.0};
    return {p, std::fma(a, b, -p)};
}

// A running sum of pairs good to about 2^-105 of its size (double-double).
struct PairSum {
    double hi = 0.0;
    double lo = 0.0;

    void add(double term) {
        const DoublePair s = twoSum(hi, term);
        const DoublePair r = fastTwoSum(s.hi, s.lo + lo);
        hi = r.hi;
        lo = r.lo;
    }
    void add(DoublePair term) {
        const DoublePair s = twoSum(hi, term.hi);
        const DoublePair r = fastTwoSum(s.hi, s.lo + (lo + term.lo));
        hi = r.hi;
        lo = r.lo;
    }
    DoublePair pair() const { return {hi, lo}; }
};

// The product of two pairs, to about 2^-105 of its size.
inline DoublePair pairProduct(DoublePair a, DoublePair b) {
    const DoublePair p = twoProduct(a.hi, b.hi);
    return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// The pair over a count, to about 2^-105.
inline DoublePair pairQuotient(DoublePair a, double n) {
    const double q = a.hi / n;
    const DoublePair qn = twoProduct(q, n);
    return fastTwoSum(q, ((a.hi - qn.hi) - qn.lo + a.lo) / n);
}

// Point 1.
class ExactSum {
public:
    // Every adder is forced inline: the aggregates' steps add a row a call,
    // and the engines' records share them.
    // Adds a finite double exactly (point 2).
    [[gnu::always_inline]] void add(double x) {
        addTo(chunk_, used_, x);
        counted();
    }
    [[gnu::always_inline]] void subtract(double x) { add(-x); }
    [[gnu::always_inline]] void add(DoublePair x) {
        add(x.hi);
        add(x.lo);
    }
    [[gnu::always_inline]] void subtract(DoublePair x) {
        add(-x.hi);
        add(-x.lo);
    }
    // Adds (subtracts) the product a * b exactly, from the integer product of
    // the two mantissas: no rounding, no pair (point 4). For finite a and b
    // whose product is finite.
    [[gnu::always_inline]] void addProduct(double a, double b) {
        addProductTo(chunk_, used_, a, b);
        counted();
    }
    [[gnu::always_inline]] void subtractProduct(double a, double b) { addProduct(-a, b); }
    // addProduct(v, v) and subtractProduct(v, v), the sign known.
    [[gnu::always_inline]] void addSquare(double v) {
        addSquareTo<false>(chunk_, used_, v);
        counted();
    }
    [[gnu::always_inline]] void subtractSquare(double v) {
        addSquareTo<true>(chunk_, used_, v);
        counted();
    }
    // The same additions without the count of point 2, for a record that
    // adds to several sums per row and counts its rows itself: it calls
    // carry() on each of them at least every kCarryEvery rows.
    [[gnu::always_inline]] void addUncounted(double x) { addTo(chunk_, used_, x); }
    [[gnu::always_inline]] void addSquareUncounted(double v) { addSquareTo<false>(chunk_, used_, v); }
    [[gnu::always_inline]] void addProductUncounted(double a, double b) { addProductTo(chunk_, used_, a, b); }
    // Point 7, for k with isSmallInteger(k): k, k * k, a * b, uncounted
    // (the caller counts its rows as for addUncounted) or counted.
    static constexpr std::int64_t kSmallIntegerLimit = std::int64_t{1} << 31;
    static bool isSmallInteger(std::int64_t k) { return k > -kSmallIntegerLimit && k < kSmallIntegerLimit; }
    [[gnu::always_inline]] void addSmallIntegerUncounted(std::int64_t k) { addIntegral(k); }
    [[gnu::always_inline]] void addSmallSquareUncounted(std::int64_t k) { addIntegral(k * k); }
    [[gnu::always_inline]] void addSmallProductUncounted(std::int64_t a, std::int64_t b) { addIntegral(a * b); }
    [[gnu::always_inline]] void subtractSmallInteger(std::int64_t k) {
        addIntegral(-k);
        counted();
    }
    [[gnu::always_inline]] void subtractSmallSquare(std::int64_t k) {
        addIntegral(-(k * k));
        counted();
    }
    [[gnu::always_inline]] void subtractSmallProduct(std::int64_t a, std::int64_t b) {
        addIntegral(-(a * b));
        counted();
    }
    // Leaves every chunk but the highest in [0, 2^64), the value unchanged.
    void carry() const;
    // A term adds less than 2^117 to a chunk of 128 bits: carried chunks
    // (each below 2^64) take 2 * 256 terms, counted or not, and stay far
    // from 2^127.
    static constexpr std::uint32_t kCarryEvery = 256;

    // Adds another sum exactly (merging two records).
    void add(const ExactSum& other);

    // The sum, rounded to a pair (point 3); carries the chunks in place.
    DoublePair pair() const;
    // The sum plus the given doubles and the exact products a * b of the
    // given factors, rounded once to a pair; NaN when one of them is not
    // finite. A product may lie beyond the double range (a factor's square
    // times a count), so long as the whole does not.
    struct Product {
        double a;
        double b;
    };
    DoublePair pairWith(std::initializer_list<double> more, std::initializer_list<Product> products = {}) const;

private:
    // The compact form (compact_exact_sum.h) keeps the same chunks, a few
    // at a time, and hands them over to a full sum when it must.
    friend class CompactExactSum;

    // chunk i weighs 2^(64 i - 1074): 2^-1074 up to past 2^1100, room for
    // 2^63 terms of the largest double.
    static constexpr int kChunkCount = 35;
    static_assert(kChunkCount <= 64, "one bit a chunk in used_");

    // A 128-bit two's complement number as two 64-bit words (the engine's
    // records are only 8-byte aligned).
    struct Chunk {
        std::uint64_t low;
        std::uint64_t high;
    };
    using Wide = unsigned __int128;

    static Wide valueOf(const Chunk& c) { return (static_cast<Wide>(c.high) << 64) | c.low; }
    static void store(Chunk& c, Wide v) {
        c.low = static_cast<std::uint64_t>(v);
        c.high = static_cast<std::uint64_t>(v >> 64);
    }
    static void addWide(Chunk& c, Wide v) { store(c, valueOf(c) + v); }
    // Adds v, or subtracts it when `negative`.
    static void addWide(Chunk& c, Wide v, bool negative) {
        const Wide value = valueOf(c);
        store(c, negative ? value - v : value + v);
    }
    // m * 2^shift for m below 2^64 and shift below 64, without the cost of a
    // general 128-bit shift.
    static Wide shifted(std::uint64_t m, int shift) {
        return (static_cast<Wide>((m >> 1) >> (63 - shift)) << 64) | (m << shift);
    }

    // Adds x (finite; inf and NaN are left out) to one chunk: the 53-bit
    // mantissa shifted by the low 6 bits of its position.
    [[gnu::always_inline]] static void addTo(Chunk* chunk, std::uint64_t& used, double x) {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
        if (biased == 0x7ff) return;  // inf, NaN
        // A subnormal (biased 0) has no hidden bit and the exponent of biased
        // 1; computed without a branch, as the steps meet normal values.
        const int normal = biased != 0;
        const std::uint64_t mantissa =
            (bits & ((std::uint64_t{1} << 52) - 1)) | (static_cast<std::uint64_t>(normal) << 52);
        // x = mantissa * 2^(position - 1074); a zero adds 0.
        const int position = biased - normal;
        used |= std::uint64_t{1} << (position >> 6);
        addWide(chunk[position >> 6], shifted(mantissa, position & 63), (bits >> 63) != 0);
    }
    // Adds (Negative: subtracts) v * v: the 106-bit square of the mantissa
    // over two chunks, as addProductTo.
    template <bool Negative>
    [[gnu::always_inline]] static void addSquareTo(Chunk* chunk, std::uint64_t& used, double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
        const int normal = biased != 0;  // as addTo
        const std::uint64_t mantissa =
            (bits & ((std::uint64_t{1} << 52) - 1)) | (static_cast<std::uint64_t>(normal) << 52);
        int position = 2 * (biased - normal) - 1074;  // twice addTo's position
        Wide square = static_cast<Wide>(mantissa) * mantissa;
        if (position < 0) [[unlikely]] {
            square = position > -128 ? square >> -position : 0;
            position = 0;
        }
        const int shift = position & 63;
        Chunk* at = chunk + (position >> 6);
        used |= std::uint64_t{3} << (position >> 6);
        const auto low = static_cast<std::uint64_t>(square);
        const auto high = static_cast<std::uint64_t>(square >> 64);  // below 2^42
        // The square's low 64 bits shifted, and the rest (below 2^106): the
        // bits of low shifted past 64 join high shifted (each shift below
        // 64, so no general 128-bit shift is needed).
        const std::uint64_t lowOut = (low >> 1) >> (63 - shift);
        addWide(at[0], static_cast<std::uint64_t>(low << shift), Negative);
        addWide(at[1], shifted(high, shift) | lowOut, Negative);
    }
    // Adds a * b: the 106-bit product of the mantissas over two chunks. Bits
    // below 2^-1074 (products under about 1e-292) are dropped.
    [[gnu::always_inline]] static void addProductTo(Chunk* chunk, std::uint64_t& used, double a, double b) {
        const auto bitsA = std::bit_cast<std::uint64_t>(a);
        const auto bitsB = std::bit_cast<std::uint64_t>(b);
        if ((bitsA << 1) == 0 || (bitsB << 1) == 0) return;  // a product of 0
        const auto biasedA = static_cast<int>((bitsA >> 52) & 0x7ff);
        const auto biasedB = static_cast<int>((bitsB >> 52) & 0x7ff);
        const std::uint64_t mantissaA =
            (bitsA & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{biasedA != 0} << 52);
        const std::uint64_t mantissaB =
            (bitsB & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{biasedB != 0} << 52);
        // a * b = mantissaA * mantissaB * 2^(position - 1074)
        int position = (biasedA == 0 ? 1 : biasedA) + (biasedB == 0 ? 1 : biasedB) - 2 - 1074;
        Wide product = static_cast<Wide>(mantissaA) * mantissaB;
        if (position < 0) {
            product = position > -128 ? product >> -position : 0;
            position = 0;
        }
        const int index = position >> 6;
        const int shift = position & 63;
        const bool negative = ((bitsA ^ bitsB) >> 63) != 0;
        used |= std::uint64_t{3} << index;
        // The shifted product's low 64 bits, and the rest (below 2^106).
        addWide(chunk[index], static_cast<std::uint64_t>(product << shift), negative);
        addWide(chunk[index + 1], product >> (64 - shift), negative);
    }
    void counted() {
        if (++additions_ >= kCarryEvery) carry();
    }
    // Adds a 128-bit two's complement number to chunk i and marks it; the
    // caller keeps to the carrying rule of point 2.
    void addToChunk(int i, Wide v) {
        addWide(chunk_[i], v);
        used_ |= std::uint64_t{1} << i;
    }
    // Point 7: a term below 2^62 in magnitude; 2 * kCarryEvery of them stay
    // far inside the word until carry() folds it into the chunks.
    [[gnu::always_inline]] void addIntegral(std::int64_t term) {
        store(integral_, valueOf(integral_) + static_cast<Wide>(static_cast<__int128>(term)));
    }
    // Moves the integral word into the chunks (1 is 2^50 units of chunk 16).
    void foldIntegral() const;
    // Moves chunk i's high word into chunk i + 1 and marks that chunk, in
    // used_ and in the walk's pending set.
    void carryUp(int i, std::uint64_t& pending) const;

    // carry() changes the form, never the value (point 3).
    mutable Chunk chunk_[kChunkCount];
    // Bit i set: chunk i may be nonzero; every nonzero chunk's bit is set
    // (point 6). Carrying and reading clear the bits of chunks left zero.
    mutable std::uint64_t used_;
    mutable Chunk integral_;  // point 7, a signed 128-bit integer
    mutable std::uint32_t additions_;  // since the last carry

    // Portable bytes of the sum (exact_sum_bytes.h).
    friend struct ExactSumBytes;
};

}  // namespace ledgrix
