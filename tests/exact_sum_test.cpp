// ExactSum: the exact running sums behind the spreads, against integer
// arithmetic, across the whole double range, and in merges.
#include "core/descriptive/exact_sum.h"

#include "core/descriptive/descriptive_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace ledgrix {
namespace {

// Doubles k * 2^-20 with |k| < 2^52: a 128-bit integer of units of 2^-20
// holds any sum of a few million of them exactly.
TEST(ExactSum, AddsAndSubtractsExactlyAsIntegersDo) {
    std::mt19937_64 random(7);
    ExactSum sum{};
    __int128 units = 0;
    std::vector<std::int64_t> held;
    for (int step = 0; step < 200000; ++step) {
        if (held.size() > 50 && random() % 2 == 0) {
            const std::size_t at = random() % held.size();
            sum.subtract(std::ldexp(static_cast<double>(held[at]), -20));
            units -= held[at];
            held[at] = held.back();
            held.pop_back();
        } else {
            const int bits = 1 + static_cast<int>(random() % 52);
            auto k = static_cast<std::int64_t>(random() >> (64 - bits));
            if (random() % 2) k = -k;
            sum.add(std::ldexp(static_cast<double>(k), -20));
            units += k;
            held.push_back(k);
        }
        if (step % 1000 == 0) {
            // (double) of a 128-bit integer rounds to nearest, as the pair's hi does.
            const double expected = std::ldexp(static_cast<double>(units), -20);
            const DoublePair got = sum.pair();
            ASSERT_EQ(got.hi, expected) << "step " << step;
            const __int128 rest = units - static_cast<__int128>(std::ldexp(got.hi, 20));
            ASSERT_EQ(got.lo, std::ldexp(static_cast<double>(rest), -20)) << "step " << step;
        }
    }
}

TEST(ExactSum, KeepsTheSmallestPartNextToTheLargest) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double huge = std::numeric_limits<double>::max();
    ExactSum sum{};
    sum.add(huge);
    sum.add(1e-300);
    sum.add(tiny);
    sum.add(huge);  // 2 * max: beyond a double, held exactly
    EXPECT_TRUE(std::isinf(sum.pair().hi));
    sum.subtract(huge);
    sum.subtract(huge);
    EXPECT_EQ(sum.pair().hi, 1e-300);
    EXPECT_EQ(sum.pair().lo, tiny);
    sum.subtract(1e-300);
    EXPECT_EQ(sum.pair().hi, tiny);
    sum.subtract(tiny);
    EXPECT_EQ(sum.pair().hi, 0.0);
    EXPECT_EQ(sum.pair().lo, 0.0);
}

TEST(ExactSum, ASmallNegativeSumLeftByLargeTermsReadsInFull) {
    // -2^70 + (2^70 - 2^18) + 2^18 - 2^-40 + 2^-100: the large terms cancel
    // and leave -2^-40 + 2^-100, which a pair holds exactly.
    ExactSum sum{};
    for (double x : {-0x1p70, 0x1p70 - 0x1p18, 0x1p18, -0x1p-40, 0x1p-100}) sum.add(x);
    EXPECT_EQ(sum.pair().hi, -0x1p-40);
    EXPECT_EQ(sum.pair().lo, 0x1p-100);
    // The same through products, and as the extra terms of a reading.
    ExactSum squares{};
    squares.subtractProduct(0x1p35, 0x1p35);
    squares.addProduct(0x1p35, 0x1p35 - 0x1p-17);
    EXPECT_EQ(squares.pair().hi, -0x1p18);
    EXPECT_EQ(squares.pairWith({0x1p18, -0x1p-60, 0x1p-120}).hi, -0x1p-60);
    EXPECT_EQ(squares.pairWith({0x1p18, -0x1p-60, 0x1p-120}).lo, 0x1p-120);
}

TEST(ExactSum, ProductsAreExactAsIntegersAre) {
    // Products of 53-bit integers scaled by powers of two, summed and taken
    // out again, against 128-bit integer arithmetic in units of 2^-40.
    std::mt19937_64 random(9);
    ExactSum sum{};
    __int128 units = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto x = static_cast<std::int64_t>(random() >> 40);  // 24 bits
        const auto y = static_cast<std::int64_t>(random() >> 33) * (i % 3 ? 1 : -1);
        const double a = std::ldexp(static_cast<double>(x), -20);
        const double b = std::ldexp(static_cast<double>(y), -20);
        sum.addProduct(a, b);
        units += static_cast<__int128>(x) * y;
        if (i % 5 == 0) {
            sum.subtractProduct(a, b);
            units -= static_cast<__int128>(x) * y;
        }
    }
    const DoublePair got = sum.pair();
    EXPECT_EQ(got.hi, std::ldexp(static_cast<double>(units), -40));
    const __int128 rest = units - static_cast<__int128>(std::ldexp(got.hi, 40));
    EXPECT_EQ(got.lo, std::ldexp(static_cast<double>(rest), -40));
}

TEST(ExactSum, ReadingWithMoreTermsRoundsOnceAndLeavesTheSumAlone) {
    ExactSum sum{};
    sum.add(1e20);
    sum.add(3.0);
    EXPECT_EQ(sum.pairWith({-1e20, 0.25}).hi, 3.25);
    EXPECT_EQ(sum.pairWith({-1e20, -3.0, 1e-30}).hi, 1e-30);  // far below the sum's own chunks
    EXPECT_EQ(sum.pairWith({1e300}).hi, 1e300);               // far above them
    EXPECT_TRUE(std::isnan(sum.pairWith({std::numeric_limits<double>::infinity()}).hi));
    EXPECT_EQ(sum.pair().hi, 1e20);
    EXPECT_EQ(sum.pair().lo, 3.0);
    const ExactSum empty{};
    EXPECT_EQ(empty.pairWith({2.5, -1.0}).hi, 1.5);
}

TEST(ExactSum, MergedSumsAreTheSumOfAllTerms) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    ExactSum whole{};
    ExactSum parts[3]{};
    for (int i = 0; i < 3000; ++i) {
        const double x = std::ldexp(uniform(random), static_cast<int>(random() % 200) - 100);
        whole.add(x);
        parts[i % 3].add(x);
    }
    parts[0].add(parts[1]);
    parts[0].add(parts[2]);
    // Equal sums read alike; the difference reads as exactly 0.
    EXPECT_EQ(parts[0].pair().hi, whole.pair().hi);
    EXPECT_EQ(parts[0].pair().lo, whole.pair().lo);
    const DoublePair w = whole.pair();
    parts[0].subtract(w);
    EXPECT_EQ(parts[0].pairWith({}).hi, whole.pairWith({-w.hi, -w.lo}).hi);
}

// A frame of terms from far apart magnitudes slides, read on most steps
// (reading carries and forgets chunks left empty): its sums read exactly as
// fresh sums of the terms it holds, which never forgot a chunk. Sums,
// squares and products each; terms that leave empty a chunk and others that
// come back to it later.
TEST(ExactSum, ASlidingFrameReadsAsAFreshSumOfItsTerms) {
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    struct Term {
        double a;
        double b;
    };
    // Exponents of the terms summed, then of the factors (squares and
    // products stay within |v| < 2^500, as the callers keep them).
    const int exponentRanges[][4] = {
        {-1000, 1000, -480, 480}, {-60, 60, -60, 60}, {-1074, -1000, -500, -480}, {1000, 1023, 470, 499}};
    for (const auto& range : exponentRanges) {
        const auto draw = [&](int low, int high) {
            return std::ldexp(uniform(random), low + static_cast<int>(random() % (high - low + 1)));
        };
        ExactSum sum{}, squares{}, products{};
        std::vector<Term> frame;
        for (int step = 0; step < 6000; ++step) {
            const double v = draw(range[0], range[1]);
            const Term t{draw(range[2], range[3]), draw(range[2], range[3])};
            frame.push_back({v, 0.0});
            frame.push_back(t);
            sum.add(v);
            squares.addSquare(t.a);
            products.addProduct(t.a, t.b);
            while (frame.size() > 2 * (1 + random() % 12)) {
                sum.subtract(frame[0].a);
                squares.subtractSquare(frame[1].a);
                products.subtractProduct(frame[1].a, frame[1].b);
                frame.erase(frame.begin(), frame.begin() + 2);
            }
            if (step % 3 != 0) {
                sum.pair();
                squares.pairWith({1.0});
            }
            if (step % 7 != 0) continue;
            ExactSum freshSum{}, freshSquares{}, freshProducts{};
            for (std::size_t i = 0; i < frame.size(); i += 2) {
                freshSum.add(frame[i].a);
                freshSquares.addSquare(frame[i + 1].a);
                freshProducts.addProduct(frame[i + 1].a, frame[i + 1].b);
            }
            const auto same = [](DoublePair x, DoublePair y) { return x.hi == y.hi && x.lo == y.lo; };
            ASSERT_TRUE(same(sum.pair(), freshSum.pair())) << "range from " << range[0] << ", step " << step;
            ASSERT_TRUE(same(squares.pair(), freshSquares.pair())) << "range from " << range[0] << ", step " << step;
            ASSERT_TRUE(same(products.pair(), freshProducts.pair())) << "range from " << range[0] << ", step " << step;
        }
    }
}

// Small integers, their squares and products taken as integers read exactly
// as the same numbers added as doubles: with doubles of other sizes in the
// same sum, totals of either sign, and terms leaving again.
TEST(ExactSum, SmallIntegersReadAsTheSameNumbersAsDoubles) {
    std::mt19937_64 random(37);
    const std::int64_t limit = ExactSum::kSmallIntegerLimit - 1;
    const std::int64_t spreads[] = {3, 1000, limit};
    for (const std::int64_t spread : spreads) {
        ExactSum sums[2]{}, squares[2]{}, products[2]{};  // [0]: as integers, [1]: as doubles
        std::vector<std::pair<std::int64_t, std::int64_t>> held;
        for (int step = 0; step < 20000; ++step) {
            const auto draw = [&] {
                return static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(2 * spread + 1)) - spread;
            };
            if (!held.empty() && random() % 3 == 0) {
                const auto [a, b] = held.front();
                held.erase(held.begin());
                sums[0].subtractSmallInteger(a);
                squares[0].subtractSmallSquare(a);
                products[0].subtractSmallProduct(a, b);
                sums[1].subtract(static_cast<double>(a));
                squares[1].subtractSquare(static_cast<double>(a));
                products[1].subtractProduct(static_cast<double>(a), static_cast<double>(b));
            } else if (random() % 50 == 0) {
                // A double of another size, in both.
                const double v = std::ldexp(1.0 + static_cast<double>(random() % 1000), static_cast<int>(random() % 160) - 80);
                for (int i = 0; i < 2; ++i) {
                    sums[i].add(v);
                    squares[i].addSquare(v);
                    products[i].addProduct(v, -3.0);
                }
            } else {
                const std::int64_t a = draw(), b = draw();
                held.emplace_back(a, b);
                sums[0].addSmallIntegerUncounted(a);
                squares[0].addSmallSquareUncounted(a);
                products[0].addSmallProductUncounted(a, b);
                if (step % 200 == 0) {
                    sums[0].carry();
                    squares[0].carry();
                    products[0].carry();
                }
                sums[1].add(static_cast<double>(a));
                squares[1].addSquare(static_cast<double>(a));
                products[1].addProduct(static_cast<double>(a), static_cast<double>(b));
            }
            if (step % 97 != 0) continue;
            const auto same = [](DoublePair x, DoublePair y) { return x.hi == y.hi && x.lo == y.lo; };
            ASSERT_TRUE(same(sums[0].pair(), sums[1].pair())) << "spread " << spread << ", step " << step;
            ASSERT_TRUE(same(squares[0].pairWith({-0.5}), squares[1].pairWith({-0.5}))) << "spread " << spread << ", step " << step;
            ASSERT_TRUE(same(products[0].pair(), products[1].pair())) << "spread " << spread << ", step " << step;
        }
    }
}

// A square placed by its own shifts gives the product v * v, at every
// exponent (each shift within a chunk, subnormals, values whose squares fall
// below the smallest unit), added and taken out again.
TEST(ExactSum, SquaresAreTheProductsOfAValueWithItself) {
    std::mt19937_64 random(17);
    for (int exponent = -1100; exponent < 512; ++exponent) {
        ExactSum squares{};
        ExactSum products{};
        for (int i = 0; i < 6; ++i) {
            const double v = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, exponent) *
                             (i % 2 ? -1.0 : 1.0);
            squares.addSquare(v);
            products.addProduct(v, v);
            if (i % 3 == 2) {
                squares.subtractSquare(v);
                products.subtractProduct(v, v);
            }
        }
        const DoublePair a = squares.pair();
        const DoublePair b = products.pair();
        ASSERT_TRUE(a.hi == b.hi && a.lo == b.lo) << "exponent " << exponent;
    }
}

// Whether a value enters the sums is read from its exponent: the same answer
// as squaring it, at the 2^512 edge, for infinities, NaN, subnormals and
// random bit patterns.
TEST(EntersSums, IsWhetherTheSquareIsFinite) {
    const double edge = std::ldexp(1.0, 512);
    std::vector<double> values = {0.0, -0.0, 1.0, std::nextafter(edge, 0.0), edge, std::nextafter(edge, INFINITY),
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                  1.3407807929942596e154, 1.3407807929942597e154};
    std::mt19937_64 random(23);
    for (int i = 0; i < 100000; ++i) values.push_back(std::bit_cast<double>(random()));
    for (const double v : values) {
        ASSERT_EQ(entersSums(v), std::isfinite(v * v)) << v;
        ASSERT_EQ(entersSums(-v), std::isfinite(v * v)) << -v;
    }
}

TEST(TwoProduct, SquaresAndProductsAreExactPairs) {
    // (2^27 + 1)^2 = 2^54 + 2^28 + 1 needs 55 bits: hi + lo holds it exactly.
    const double a = 134217729.0;
    const DoublePair square = twoProduct(a, a);
    EXPECT_EQ(square.hi, 18014398777917440.0);  // 2^54 + 2^28
    EXPECT_EQ(square.lo, 1.0);
    // Products of 53-bit integers, against 128-bit integer products.
    std::mt19937_64 random(3);
    for (int i = 0; i < 10000; ++i) {
        const auto x = static_cast<std::int64_t>(random() >> 11);
        const auto y = static_cast<std::int64_t>(random() >> 11) * (i % 2 ? -1 : 1);
        const DoublePair p = twoProduct(static_cast<double>(x), static_cast<double>(y));
        const __int128 exact = static_cast<__int128>(x) * y;
        ASSERT_EQ(static_cast<__int128>(p.hi) + static_cast<__int128>(p.lo), exact) << x << " * " << y;
    }
}

}  // namespace
}  // namespace ledgrix
