// Monetary-unit selection: the worked example, hits against a plain
// enumeration of the selected units, the hits of a population summing to n,
// large items always hit, and reproducible cells.
#include "core/sampling/mus_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/sampling/sampling_common.h"

namespace ledgrix {
namespace {

struct Item {
    double value;
    double cum;  // running total after the item
};

std::vector<Item> items(const std::vector<double>& values) {
    std::vector<Item> out;
    double cum = 0;
    for (double v : values) {
        cum += v;
        out.push_back({v, cum});
    }
    return out;
}

// Whole amounts (cents), a few zeros and credits among them, some large.
std::vector<double> randomAmounts(std::mt19937_64& random, int count) {
    std::vector<double> values;
    std::uniform_int_distribution<int> kind(0, 19);
    std::lognormal_distribution<double> size(8.0, 2.0);
    for (int i = 0; i < count; ++i) {
        const int k = kind(random);
        values.push_back(k == 0 ? 0.0 : k == 1 ? -std::floor(size(random)) : std::floor(size(random)) + 1.0);
    }
    return values;
}

// Hits per item from a plain walk: every unit placed on the one item whose
// span (cum - value, cum] holds it; units of items of 0 or less go nowhere.
std::vector<std::int64_t> enumerate(const std::vector<Item>& population, const std::vector<double>& units) {
    std::vector<std::int64_t> hits(population.size(), 0);
    for (double unit : units) {
        double before = 0;
        for (std::size_t i = 0; i < population.size(); ++i) {
            if (population[i].value > 0 && before < unit && unit <= population[i].cum) ++hits[i];
            before = population[i].cum;
        }
    }
    return hits;
}

TEST(MusHits, WorkedExample) {
    // Items A-J, n = 5 over a total of 45: interval 9, start 2; units 2, 11, 20, 29, 38.
    const auto population = items({7, 3, 4, 9, 0, 1, 8, 2, 6, 5});
    std::string selected;
    for (std::size_t i = 0; i < population.size(); ++i) {
        const std::int64_t hits = musHits(population[i].cum, population[i].value, 9, 2);
        EXPECT_LE(hits, 1);
        if (hits > 0) selected += static_cast<char>('A' + i);
    }
    EXPECT_EQ(selected, "ACDGI");
}

TEST(MusHits, FormulaOnTheBoundaries) {
    // f(c) = floor((c - s) / J) + 1 for c >= s: a unit on cum belongs to the
    // item, a unit on cum - value to the one before.
    const struct {
        double cum, value, interval, start;
        std::int64_t hits;
    } cases[] = {
        {2, 2, 9, 2, 1},   {11, 9, 9, 2, 1},  {10, 8, 9, 2, 0},   {1.5, 1.5, 9, 2, 0}, {29, 27, 9, 2, 3},
        {30, 27, 9, 2, 3}, {20, 0, 9, 2, 0},  {20, -5, 9, 2, 0},  {9, 9, 9, 9, 1},     {1e15, 1e15, 1e5, 1, 10'000'000'000},
        {7.5, 0.5, 2.5, 2.5, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(musHits(c.cum, c.value, c.interval, c.start), c.hits)
            << c.cum << " " << c.value << " " << c.interval << " " << c.start;
    }
}

TEST(MusHits, SameAsPlacingEveryUnitAndSumsToN) {
    std::mt19937_64 random(15);
    for (int round = 0; round < 40; ++round) {
        const auto population = items(randomAmounts(random, 300));
        double total = 0;
        for (const auto& item : population) total += item.value > 0 ? item.value : 0;
        const std::int64_t n = std::uniform_int_distribution<std::int64_t>(1, 120)(random);
        const double interval = total / static_cast<double>(n);
        const double start = std::uniform_real_distribution<double>(0, 1)(random) * interval;
        if (!(start > 0)) continue;

        // The positive items end to end, as a second population whose cum
        // counts positive amounts only, as the selection query does.
        std::vector<double> positive;
        for (const auto& item : population) positive.push_back(item.value > 0 ? item.value : 0);
        const auto line = items(positive);
        std::vector<double> units;
        for (std::int64_t j = 0; start + static_cast<double>(j) * interval <= total; ++j) {
            units.push_back(start + static_cast<double>(j) * interval);
        }
        EXPECT_EQ(static_cast<std::int64_t>(units.size()), n);
        const auto expected = enumerate(line, units);
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::int64_t hits = musHits(line[i].cum, population[i].value, interval, start);
            EXPECT_EQ(hits, expected[i]) << "round " << round << " item " << i;
            if (population[i].value >= interval) {
                EXPECT_GE(hits, 1) << "an item of at least J is always hit";
            }
            sum += hits;
        }
        EXPECT_EQ(sum, n) << "round " << round;
    }
}

TEST(MusCellHits, GeneratorIsSplitMix64FromTheSeed) {
    // The first output of splitmix64 from seed 0 is 0xE220A8397B1DCDAF.
    EXPECT_EQ(cellFraction(0, 0), (static_cast<double>(0xE220A8397B1DCDAFull >> 11) + 0.5) * 0x1.0p-53);
    for (std::uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull}) {
        for (std::int64_t cell = 0; cell < 1000; ++cell) {
            const double u = cellFraction(seed, cell);
            EXPECT_GT(u, 0.0);
            EXPECT_LT(u, 1.0);
        }
    }
    EXPECT_NE(cellFraction(1, 0), cellFraction(2, 0));
    EXPECT_NE(cellFraction(1, 0), cellFraction(1, 1));
}

TEST(MusCellHits, SameAsPlacingEveryCellsUnitAndReproducibleFromTheSeed) {
    std::mt19937_64 random(1500);
    for (int round = 0; round < 30; ++round) {
        std::vector<double> positive;
        for (double v : randomAmounts(random, 250)) positive.push_back(v > 0 ? v : 0);
        const auto line = items(positive);
        const double total = line.back().cum;
        const std::int64_t n = std::uniform_int_distribution<std::int64_t>(1, 100)(random);
        const double interval = total / static_cast<double>(n);
        const auto seed = static_cast<std::uint64_t>(round) * 7919u;

        std::vector<double> units;
        for (std::int64_t j = 0; j < n; ++j) units.push_back((static_cast<double>(j) + cellFraction(seed, j)) * interval);
        const auto expected = enumerate(line, units);
        std::int64_t sum = 0;
        std::vector<std::int64_t> first, again, other;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::int64_t hits = musCellHits(line[i].cum, line[i].value, interval, seed);
            EXPECT_EQ(hits, expected[i]) << "round " << round << " item " << i;
            // An item of at least 2J spans a whole cell; one of at least J may not.
            if (line[i].value >= 2 * interval) {
                EXPECT_GE(hits, 1);
            }
            sum += hits;
            first.push_back(hits);
            again.push_back(musCellHits(line[i].cum, line[i].value, interval, seed));
            other.push_back(musCellHits(line[i].cum, line[i].value, interval, seed + 1));
        }
        EXPECT_EQ(sum, n) << "round " << round;
        EXPECT_EQ(first, again);
        if (n >= 20) {
            EXPECT_NE(first, other) << "round " << round;
        }
    }
}

TEST(MusHits, TooFineAnIntervalIsAnError) {
    EXPECT_THROW(musHits(1e18, 1, 1e-3, 1e-3), SamplingError);
    EXPECT_THROW(musCellHits(1e18, 1, 1e-3, 5), SamplingError);
    EXPECT_EQ(musHits(1e18, 0, 1e-3, 1e-3), 0);  // nothing to place
}

}  // namespace
}  // namespace ledgrix
