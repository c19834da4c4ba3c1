// The aggregate records as a window and a merging host use them: a frame
// sliding over millions of rows gives, at every place, the results a fresh
// record over the frame's rows gives (the same doubles); records of the parts
// of a column merge into the record of the whole; counters pass 2^31.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "core/descriptive/descriptive_routines.h"
#include "sqlfuncs/benford.h"
#include "sqlfuncs/descriptive.h"
#include "sqlfuncs/digit_tests.h"
#include "sqlfuncs/regression.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

const auto text = testing::reportText;

// Every result of the descriptive and regression records, bit for bit.
struct Results {
    double variance, dispersion, stddev, slope, intercept, corrcoeff;
    double largest, secondLargest, smallest, secondSmallest;
    // Equal doubles, NaN equal to NaN (a variance of one value).
    bool operator==(const Results& other) const {
        const double a[] = {variance, dispersion, stddev, slope, intercept, corrcoeff,
                            largest, secondLargest, smallest, secondSmallest};
        const double b[] = {other.variance, other.dispersion, other.stddev, other.slope,
                            other.intercept, other.corrcoeff, other.largest, other.secondLargest,
                            other.smallest, other.secondSmallest};
        for (int i = 0; i < 10; ++i) {
            if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
        }
        return true;
    }
};

Results resultsOf(const StatsContext& values, const StatsContext& pairs, const StdDevContext& stddev) {
    return {sampleVariance(values),      ySpread(values),          stddevValue(stddev),
            regressionSlope(pairs),      regressionIntercept(pairs), correlationCoefficient(pairs),
            values.largest,              values.secondLargest,     values.smallest,
            values.secondSmallest};
}

std::string show(const Results& r) {
    return text(r.variance) + " " + text(r.dispersion) + " " + text(r.stddev) + " " + text(r.slope) + " " +
           text(r.intercept) + " " + text(r.corrcoeff) + " " + text(r.largest) + "/" + text(r.secondLargest) +
           " " + text(r.smallest) + "/" + text(r.secondSmallest);
}

// Two-pass sample variance in long double: an independent reference.
double twoPassVariance(const std::deque<std::pair<double, double>>& frame) {
    long double mean = 0;
    for (const auto& [x, y] : frame) mean += y;
    mean /= frame.size();
    long double squares = 0;
    for (const auto& [x, y] : frame) squares += (y - mean) * (y - mean);
    return static_cast<double>(squares / (frame.size() - 1));
}

struct Series {
    const char* name;
    std::function<std::pair<double, double>(std::mt19937_64&, long)> next;
};

// Ledger amounts in cents; a running balance that drifts to 1e12 while the
// frame's spread stays near 1e6; large values close together after a far
// first one; and values that change scale by 1e12 between stretches.
const Series kSeries[] = {
    {"cents",
     [](std::mt19937_64& r, long) {
         return std::pair{static_cast<double>(r() % 100000000) / 100.0, static_cast<double>(r() % 50000) / 100.0};
     }},
    {"balance",
     [](std::mt19937_64& r, long i) {
         return std::pair{static_cast<double>(i), 1e12 * i / 2000000.0 + static_cast<double>(r() % 100000000) / 100.0};
     }},
    {"close",
     [](std::mt19937_64& r, long i) {
         if (i == 0) return std::pair{0.5, 12.5};
         return std::pair{1e9 + static_cast<double>(r() % 1000) / 100.0, 1e9 + static_cast<double>(r() % 100000) / 100.0};
     }},
    {"scales",
     [](std::mt19937_64& r, long i) {
         const double scale = (i / 5000) % 2 ? 1e12 : 1e-3;
         return std::pair{static_cast<double>(i % 977), scale * static_cast<double>(1 + r() % 1000)};
     }},
};

TEST(SlidingFrame, EveryPlaceGivesTheFreshRecordsResults) {
    constexpr std::size_t kFrame = 100;
    for (const Series& series : kSeries) {
        // A million rows of ledger amounts; the others in fewer rows.
        const long kRows = series.name == std::string("cents") ? 1000000 : 200000;
        std::mt19937_64 random(42);
        StatsContext values{}, pairs{};
        StdDevContext stddev{};
        RankedValues ranked;
        values.ranked = &ranked;
        std::deque<std::pair<double, double>> frame;
        int checked = 0;
        for (long i = 0; i < kRows; ++i) {
            const auto [x, y] = series.next(random, i);
            accumulateValue(values, y);
            addRanked(ranked, y);
            accumulatePair(pairs, x, y);
            accumulateValue(stddev, y);
            frame.emplace_back(x, y);
            if (frame.size() > kFrame) {
                const auto [ox, oy] = frame.front();
                frame.pop_front();
                removeValue(values, oy);
                removeRanked(ranked, oy);
                refreshPairs(values);
                removePair(pairs, ox, oy);
                removeValue(stddev, oy);
            }
            if (i % 997 != 0 && i != kRows - 1) continue;
            StatsContext freshValues{}, freshPairs{};
            StdDevContext freshStddev{};
            for (const auto& [fx, fy] : frame) {
                accumulateValue(freshValues, fy);
                accumulatePair(freshPairs, fx, fy);
                accumulateValue(freshStddev, fy);
            }
            const Results slid = resultsOf(values, pairs, stddev);
            const Results fresh = resultsOf(freshValues, freshPairs, freshStddev);
            ASSERT_TRUE(slid == fresh) << series.name << " at row " << i << "\n slid:  " << show(slid)
                                       << "\n fresh: " << show(fresh);
            if (frame.size() >= 2) {
                const double reference = twoPassVariance(frame);
                ASSERT_NEAR(slid.variance, reference, 1e-12 * reference) << series.name << " at row " << i;
            }
            ++checked;
        }
        EXPECT_GT(checked, 200) << series.name;
    }
}

TEST(SlidingFrame, FramesOfOneValueHaveNoSpreadWhateverLeftThem) {
    StatsContext record{};
    for (double v : {1e15, -3e14, 7.77, 1e-7}) accumulateValue(record, v);
    for (double v : {0.07, 0.07, 0.07}) accumulateValue(record, v);
    for (double v : {1e15, -3e14, 7.77, 1e-7}) removeValue(record, v);
    EXPECT_EQ(ySpread(record), 0.0);
    EXPECT_EQ(sampleVariance(record), 0.0);
    removeValue(record, 0.07);
    removeValue(record, 0.07);
    accumulateValue(record, 0.08);
    // Two values a, b: the spread is (a - b)^2; 0.08 - 0.07 is exact in doubles.
    const long double difference = 0.08 - 0.07;
    EXPECT_EQ(ySpread(record), static_cast<double>(difference * difference));
}

// ---- merges ------------------------------------------------------------------

TEST(MergeRecords, PartsMergeIntoTheRecordOfTheWhole) {
    std::mt19937_64 random(5);
    std::vector<std::pair<double, double>> column;
    for (int i = 0; i < 5000; ++i) {
        const double y = (random() % 7 == 0) ? -static_cast<double>(random() % 1000) : 1e9 + (random() % 100000) / 100.0;
        column.emplace_back(static_cast<double>(random() % 100000) / 10.0, y);
    }
    for (int trial = 0; trial < 20; ++trial) {
        // Random cut points, from one part to many; empty parts too.
        std::vector<std::size_t> cuts{0, column.size()};
        for (int k = trial % 7; k > 0; --k) cuts.push_back(random() % column.size());
        std::sort(cuts.begin(), cuts.end());
        StatsContext values{}, pairs{};
        StdDevContext stddev{};
        RankedValues ranked;
        for (std::size_t part = 0; part + 1 < cuts.size(); ++part) {
            StatsContext partValues{}, partPairs{};
            StdDevContext partStddev{};
            RankedValues partRanked;
            for (std::size_t i = cuts[part]; i < cuts[part + 1]; ++i) {
                accumulateValue(partValues, column[i].second);
                accumulatePair(partPairs, column[i].first, column[i].second);
                accumulateValue(partStddev, column[i].second);
                addRanked(partRanked, column[i].second);
            }
            // A part whose frame has moved merges by its values as well.
            if (part % 2 == 1 && cuts[part + 1] > cuts[part]) {
                addRanked(partRanked, 5.0);
                removeRanked(partRanked, 5.0);
            }
            mergeStats(values, partValues);
            mergeStats(pairs, partPairs);
            mergeStdDev(stddev, partStddev);
            mergeRanked(ranked, partRanked);
        }
        StatsContext wholeValues{}, wholePairs{};
        StdDevContext wholeStddev{};
        for (const auto& [x, y] : column) {
            accumulateValue(wholeValues, y);
            accumulatePair(wholePairs, x, y);
            accumulateValue(wholeStddev, y);
        }
        EXPECT_EQ(values.count, wholeValues.count);
        const Results merged = resultsOf(values, pairs, stddev);
        const Results whole = resultsOf(wholeValues, wholePairs, wholeStddev);
        EXPECT_TRUE(merged == whole) << "trial " << trial << "\n merged: " << show(merged) << "\n whole:  " << show(whole);
        // The merged values give the pairs of the whole column.
        StatsContext fromValues{};
        fromValues.count = values.count;
        fromValues.ranked = &ranked;
        removeRanked(ranked, std::nan(""));  // orders the values, removes nothing
        refreshPairs(fromValues);
        EXPECT_EQ(fromValues.largest, whole.largest);
        EXPECT_EQ(fromValues.secondLargest, whole.secondLargest);
        EXPECT_EQ(fromValues.smallest, whole.smallest);
        EXPECT_EQ(fromValues.secondSmallest, whole.secondSmallest);
    }
}

// rsmax and rsmin records merged as DuckDB builds a running frame from a
// tree (a node of 16 rows, then nodes of nodes): whatever order the rows
// came in, a merged record keeps its best pairs only, so a frame's merge
// costs the same for descending rows (where every row could matter once
// older rows left) as for any other; the pairs are those of all the rows,
// and a row leaving a merged record is refused.
TEST(MergeRecords, RankedValuesMergeToTheirBestPairsAndRefuseALeavingRow) {
    for (const char* name : {"rsmax", "rsmin"}) {
        for (const char* order : {"descending", "ascending", "random"}) {
            SCOPED_TRACE(std::string(name) + ", " + order);
            const catalogue::AggregateRoutines& routines = *catalogue::findFunction(name)->aggregate;
            std::mt19937_64 random(7);
            std::deque<std::vector<std::uint64_t>> memory;
            const auto make = [&] {
                memory.emplace_back(routines.recordSize / 8 + 1);
                routines.init(memory.back().data());
                return memory.back().data();
            };
            const auto add = [&](void* record, double v) {
                const catalogue::Value value = catalogue::Value::ofReal(v);
                ASSERT_FALSE(routines.add(record, catalogue::Arguments(&value, 1)));
            };
            void* whole = make();
            void* frame = make();
            for (int node = 0; node < 64; ++node) {
                void* part = make();
                for (int k = 0; k < 16; ++k) {
                    const int row = node * 16 + k;
                    const double v = std::string(order) == "descending" ? 5000.0 - row
                                     : std::string(order) == "ascending" ? 1.0 + row
                                                                          : 1.0 + static_cast<double>(random() % 1000);
                    add(part, v);
                    add(whole, v);
                }
                ASSERT_FALSE(routines.merge(frame, part));
                const RankedValues* values = std::string(name) == "rsmax"
                                                 ? static_cast<const descriptive::RankedRecord<true>*>(frame)->ranked
                                                 : static_cast<const descriptive::RankedRecord<false>*>(frame)->ranked;
                ASSERT_NE(values, nullptr);
                EXPECT_LE(values->largest.size() + values->smallest.size(), 4u);
                const auto merged = routines.result(frame);
                ASSERT_EQ(merged.kind, catalogue::ValueKind::Real);
                const auto expected = routines.result(whole);
                EXPECT_EQ(merged.real, expected.real) << node;
            }
            add(frame, 7.0);  // rows still enter a merged record
            add(whole, 7.0);
            EXPECT_EQ(routines.result(frame).real, routines.result(whole).real);
            const catalogue::Value leaving = catalogue::Value::ofReal(5000.0);
            const auto refused = routines.remove(frame, catalogue::Arguments(&leaving, 1));
            ASSERT_TRUE(refused);
            EXPECT_EQ(*refused, "a row cannot leave a merged record");
            for (auto& m : memory) routines.destroy(m.data());
        }
    }
}

TEST(MergeRecords, DigitCountersAddTheirCounts) {
    const char* values[] = {"1234", "187", "2.5", "abc", "0.0031", "977", "41", "1e5", "6", "18"};
    DigitCounter whole{};
    whole.numDigits = 1;
    initDigitCounter(&whole);
    DigitCounter parts[2]{};
    for (int i = 0; i < 10; ++i) {
        tallyValue(values[i], &whole);
        ++whole.present;
        DigitCounter& part = parts[i < 4 ? 0 : 1];
        if (part.numDigits == 0) {
            part.numDigits = 1;
            initDigitCounter(&part);
        }
        tallyValue(values[i], &part);
        ++part.present;
    }
    DigitCounter merged{};
    EXPECT_TRUE(mergeDigitCounter(merged, parts[0]));
    EXPECT_TRUE(mergeDigitCounter(merged, parts[1]));
    EXPECT_TRUE(std::equal(std::begin(merged.counts), std::end(merged.counts), std::begin(whole.counts)));
    EXPECT_EQ(merged.present, 10);
    EXPECT_EQ(sumAbsDeviation(&merged), sumAbsDeviation(&whole));
    DigitCounter twoDigits{};
    twoDigits.numDigits = 2;
    initDigitCounter(&twoDigits);
    EXPECT_FALSE(mergeDigitCounter(merged, twoDigits));

    DigitAccumulator wholeAccumulator{}, partAccumulators[3]{};
    for (int i = 0; i < 10; ++i) {
        accumulateValue(values[i], "f1", &wholeAccumulator);
        accumulateValue(values[i], "f1", &partAccumulators[i % 3]);
    }
    DigitAccumulator mergedAccumulator{};
    for (const auto& part : partAccumulators) mergeDigitAccumulator(mergedAccumulator, part);
    EXPECT_EQ(mergedAccumulator.accepted, wholeAccumulator.accepted);
    EXPECT_TRUE(std::equal(std::begin(mergedAccumulator.bins), std::end(mergedAccumulator.bins),
                           std::begin(wholeAccumulator.bins)));
}

// ---- counters past 2^31 -------------------------------------------------------

TEST(DigitCounters, PassTwoToThe31WithoutOverflow) {
    // Doubling by merges: 32 doublings of 10 values make 42,949,672,960.
    DigitCounter counter{};
    counter.numDigits = 1;
    initDigitCounter(&counter);
    for (const char* v : {"1", "1", "1", "2", "2", "3", "4", "5", "7", "9"}) {
        tallyValue(v, &counter);
        ++counter.present;
    }
    const double deviation = sumAbsDeviation(&counter);
    DigitAccumulator accumulator{};
    for (const char* v : {"1", "1", "1", "2", "2", "3", "4", "5", "7", "9"}) accumulateValue(v, "f1", &accumulator);
    for (int doubling = 0; doubling < 32; ++doubling) {
        const DigitCounter counterCopy = counter;
        mergeDigitCounter(counter, counterCopy);
        const DigitAccumulator accumulatorCopy = accumulator;
        mergeDigitAccumulator(accumulator, accumulatorCopy);
    }
    constexpr std::int64_t kScale = std::int64_t{1} << 32;
    EXPECT_EQ(counter.counts[1], 3 * kScale);
    EXPECT_EQ(counter.present, 10 * kScale);
    // The same proportions as the ten values: the same deviation.
    EXPECT_EQ(sumAbsDeviation(&counter), deviation);
    EXPECT_EQ(accumulator.accepted, 10 * kScale);
    // The statistic against a long double computation of its formula.
    const long double n = 10.0L * kScale;
    long double reference = 0;
    for (int d = 1; d <= 9; ++d) {
        const auto expected = static_cast<std::int64_t>(static_cast<double>(n) * std::log10(1.0 + 1.0 / d));
        const long double difference = static_cast<long double>(accumulator.bins[d] - expected);
        reference += difference * difference / expected;
    }
    EXPECT_NEAR(chiSquareFirstDigits(&accumulator, "F1"), static_cast<double>(reference), 1e-12 * reference);
}

}  // namespace
}  // namespace ledgrix
