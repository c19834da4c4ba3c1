// The compact exact sums and the catalogue records that keep them: the same
// values as the full ExactSum fed the same terms, read bit for bit, whether
// the terms stay in the window or drive the sum into its full form; merged
// as a window's tree of segments merges them; and the records' results
// against the full records' (StatsContext, StdDevContext) for the same rows.
#include "core/descriptive/compact_exact_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/descriptive/descriptive_records.h"
#include "core/descriptive/descriptive_routines.h"
#include "core/regression/regression_record.h"
#include "core/regression/regression_routines.h"

namespace ledgrix {
namespace {

bool same(DoublePair x, DoublePair y) {
    return std::bit_cast<std::uint64_t>(x.hi) == std::bit_cast<std::uint64_t>(y.hi) &&
           std::bit_cast<std::uint64_t>(x.lo) == std::bit_cast<std::uint64_t>(y.lo);
}

// The compact sum read through the full form, with the reading's extra
// terms that the records use.
DoublePair readCompact(const CompactExactSum& sum) {
    ExactSum full{};
    sum.copyTo(full);
    return full.pairWith({0.75, -3e-9}, {{-5.0, 0.125}});
}
DoublePair readFull(const ExactSum& sum) { return sum.pairWith({0.75, -3e-9}, {{-5.0, 0.125}}); }

enum class Form { Compact, Full, Either };

struct Range {
    const char* name;
    int low, high;              // exponents of the summed terms
    int factorLow, factorHigh;  // of the factors of squares and products
    Form form;                  // whether the window holds every term
};

// Amounts of a ledger stay in the window; values over the whole range
// drive the sum into its full form; near the ends of the range, where the
// window is placed against the first or last chunk, either may happen.
const Range kRanges[] = {
    {"amounts", -7, 24, -7, 24, Form::Compact},
    {"whole range", -1000, 1000, -480, 480, Form::Full},
    {"subnormal end", -1074, -1000, -500, -480, Form::Either},
    {"top end", 1000, 1023, 470, 499, Form::Either},
};

class Terms {
public:
    explicit Terms(const Range& range, std::uint64_t seed) : range_(range), random_(seed) {}
    double value() { return draw(range_.low, range_.high); }
    double factor() { return draw(range_.factorLow, range_.factorHigh); }

private:
    double draw(int low, int high) {
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        const double fraction = uniform(random_);
        return std::ldexp(fraction, low + static_cast<int>(random_() % (high - low + 1)));
    }
    const Range& range_;
    std::mt19937_64 random_;
};

// A frame slides over the terms: the compact sums read as the full sums of
// the same additions and subtractions, at every step.
TEST(CompactExactSum, ASlidingFrameReadsAsTheFullSum) {
    for (const Range& range : kRanges) {
        SCOPED_TRACE(range.name);
        Terms terms(range, 41);
        ExactSum sum{}, squares{}, products{};
        CompactExactSum compactSum, compactSquares, compactProducts;
        struct Row {
            double v, a, b;
        };
        std::deque<Row> frame;
        std::mt19937_64 random(7);
        std::uint32_t uncounted = 0;
        for (int step = 0; step < 5000; ++step) {
            const Row row{terms.value(), terms.factor(), terms.factor()};
            frame.push_back(row);
            sum.add(row.v);
            squares.addSquare(row.a);
            products.addProduct(row.a, row.b);
            compactSum.addUncounted(row.v);
            compactSquares.addSquareUncounted(row.a);
            compactProducts.addProductUncounted(row.a, row.b);
            countUncounted(uncounted, compactSum, compactSquares, compactProducts);
            while (frame.size() > 1 + random() % 40) {
                const Row& out = frame.front();
                sum.subtract(out.v);
                squares.subtractSquare(out.a);
                products.subtractProduct(out.a, out.b);
                compactSum.subtractUncounted(out.v);
                compactSquares.subtractSquareUncounted(out.a);
                compactProducts.subtractProductUncounted(out.a, out.b);
                countUncounted(uncounted, compactSum, compactSquares, compactProducts);
                frame.pop_front();
            }
            ASSERT_TRUE(same(readCompact(compactSum), readFull(sum))) << "step " << step;
            ASSERT_TRUE(same(readCompact(compactSquares), readFull(squares))) << "step " << step;
            ASSERT_TRUE(same(readCompact(compactProducts), readFull(products))) << "step " << step;
        }
        const bool compact = !compactSum.isFull() && !compactSquares.isFull() && !compactProducts.isFull();
        if (range.form != Form::Either) {
            EXPECT_EQ(compact, range.form == Form::Compact);
        }
    }
}

// Many sums in one step each, a quarter of a million rows of the same
// value: the carries of many rows stay in the window.
TEST(CompactExactSum, ManyRowsOfOneSizeStayInTheWindow) {
    CompactExactSum compact;
    ExactSum full{};
    std::uint32_t uncounted = 0;
    for (int i = 0; i < 250000; ++i) {
        const double v = 9.87654321e6 + i % 1000;
        compact.addSquareUncounted(v);
        full.addSquare(v);
        countUncounted(uncounted, compact);
    }
    EXPECT_FALSE(compact.isFull());
    EXPECT_TRUE(same(readCompact(compact), readFull(full)));
}

// Parts summed apart and merged in a tree, as a window's segments are:
// parts whose windows lie apart, parts in the full form, empty parts, and
// merges into an empty sum.
TEST(CompactExactSum, MergedPartsReadAsTheSumOfAllTerms) {
    for (const Range& range : kRanges) {
        SCOPED_TRACE(range.name);
        Terms terms(range, 5);
        Terms small(kRanges[0], 6);
        std::mt19937_64 random(3);
        ExactSum whole{};
        std::vector<std::unique_ptr<CompactExactSum>> parts;
        for (int p = 0; p < 64; ++p) {
            auto part = std::make_unique<CompactExactSum>();
            std::uint32_t uncounted = 0;
            const int count = static_cast<int>(random() % 20);  // some parts empty
            for (int i = 0; i < count; ++i) {
                // Most parts hold ledger amounts; every fourth one the range's terms.
                const double a = p % 4 == 0 ? terms.factor() : small.factor();
                const double b = p % 4 == 0 ? terms.factor() : small.factor();
                part->addProductUncounted(a, b);
                whole.addProduct(a, b);
                countUncounted(uncounted, *part);
            }
            parts.push_back(std::move(part));
        }
        // Pairs merged into fresh sums, level by level, up to one.
        while (parts.size() > 1) {
            std::vector<std::unique_ptr<CompactExactSum>> next;
            for (std::size_t i = 0; i < parts.size(); i += 2) {
                auto merged = std::make_unique<CompactExactSum>();
                merged->add(*parts[i]);
                if (i + 1 < parts.size()) merged->add(*parts[i + 1]);
                next.push_back(std::move(merged));
            }
            parts = std::move(next);
        }
        EXPECT_TRUE(same(readCompact(*parts[0]), readFull(whole)));
    }
}

// ---- the catalogue records against the full records -----------------------

using catalogue::Outcome;
using catalogue::Value;

std::string describe(const Outcome& outcome) {
    if (outcome.error) return "error " + *outcome.error;
    switch (outcome.kind) {
        case catalogue::ValueKind::Null: return "NULL";
        case catalogue::ValueKind::Integer: return std::to_string(outcome.integer);
        case catalogue::ValueKind::Real: return std::to_string(std::bit_cast<std::uint64_t>(outcome.real));
        case catalogue::ValueKind::Text: return "text " + outcome.text;
    }
    return "?";
}

// A row's values: INTEGER (small and large), REAL of ledger sizes, of far
// sizes now and then, a text read by the atof rule, and a value beyond the
// sums' range.
Value drawValue(std::mt19937_64& random, long i) {
    switch (random() % 12) {
        case 0: return Value::ofInteger(static_cast<std::int64_t>(random() % 2000001) - 1000000);
        case 1: return Value::ofInteger(static_cast<std::int64_t>(random() >> 8));
        case 2: return Value::ofText("12.5e3");
        case 3: return i % 500 == 3 ? Value::ofReal(1e300) : Value::ofReal(1e-200 * static_cast<double>(random() % 7));
        default: return Value::ofReal(std::round(std::exp(5.0 + 2.0 * std::normal_distribution<double>()(random)) * 100.0) / 100.0);
    }
}

// A frame slides over the rows through the catalogue records (add, remove)
// and through the full records' own steps; every result the same.
TEST(CompactRecords, SlidingFramesGiveTheFullRecordsResults) {
    std::mt19937_64 random(11);
    descriptive::SpreadRecord spread;
    descriptive::StdDevRecord stddev;
    regression::RegressionRecord regression;
    StatsContext fullSpread{};
    StdDevContext fullStdDev{};
    StatsContext fullRegression{};
    std::deque<std::pair<Value, Value>> frame;
    for (long i = 0; i < 20000; ++i) {
        const Value x = drawValue(random, i);
        const Value y = drawValue(random, i + 1);
        frame.emplace_back(x, y);
        const Value one[] = {y};
        const Value two[] = {x, y};
        spread.add(one);
        stddev.add(one);
        regression.add(two);
        accumulateSums(fullSpread, descriptive::atofRowValue(y));
        accumulateValue(fullStdDev, descriptive::engineRowValue(y));
        accumulatePair(fullRegression, descriptive::atofRowValue(x), descriptive::atofRowValue(y));
        while (frame.size() > 1 + random() % 30) {
            const auto [ox, oy] = frame.front();
            const Value outOne[] = {oy};
            const Value outTwo[] = {ox, oy};
            spread.remove(outOne);
            stddev.remove(outOne);
            regression.remove(outTwo);
            removeValue(fullSpread, descriptive::atofRowValue(oy));
            removeValue(fullStdDev, descriptive::engineRowValue(oy));
            removePair(fullRegression, descriptive::atofRowValue(ox), descriptive::atofRowValue(oy));
            frame.pop_front();
        }
        ASSERT_EQ(describe(descriptive::sigmaReport(spread)), describe(sigmaOutcome(fullSpread))) << i;
        ASSERT_EQ(describe(descriptive::dispersionReport(spread)), describe(dispersionOutcome(fullSpread))) << i;
        ASSERT_EQ(describe(descriptive::stddevReport(stddev)), describe(stddevOutcome(fullStdDev))) << i;
        ASSERT_EQ(describe(regression::slopeReport(regression)), describe(slopeOutcome(fullRegression))) << i;
        ASSERT_EQ(describe(regression::interceptReport(regression)), describe(interceptOutcome(fullRegression))) << i;
        ASSERT_EQ(describe(regression::corrcoeffReport(regression)), describe(corrcoeffOutcome(fullRegression))) << i;
    }
}

// Records of parts merged (as threads' parts and window segments are) give
// the results of one full record over all rows.
TEST(CompactRecords, MergedPartsGiveTheWholeColumnsResults) {
    std::mt19937_64 random(13);
    descriptive::SpreadRecord spreadWhole;
    regression::RegressionRecord regressionWhole;
    StatsContext fullSpread{};
    StatsContext fullRegression{};
    for (int part = 0; part < 40; ++part) {
        descriptive::SpreadRecord spread;
        regression::RegressionRecord regression;
        const int rows = static_cast<int>(random() % 300);
        for (int r = 0; r < rows; ++r) {
            const Value x = drawValue(random, r);
            const Value y = drawValue(random, r + 7);
            const Value one[] = {y};
            const Value two[] = {x, y};
            spread.add(one);
            regression.add(two);
            accumulateSums(fullSpread, descriptive::atofRowValue(y));
            accumulatePair(fullRegression, descriptive::atofRowValue(x), descriptive::atofRowValue(y));
        }
        spreadWhole.merge(spread);
        regressionWhole.merge(regression);
        ASSERT_EQ(describe(descriptive::varianceReport(spreadWhole)), describe(varianceOutcome(fullSpread))) << part;
        ASSERT_EQ(describe(regression::slopeReport(regressionWhole)), describe(slopeOutcome(fullRegression))) << part;
        ASSERT_EQ(describe(regression::corrcoeffReport(regressionWhole)), describe(corrcoeffOutcome(fullRegression)))
            << part;
    }
}

}  // namespace
}  // namespace ledgrix
