// The descriptive, regression and digit aggregates at the edges of the
// double range, through SQL: a window frame gives exactly what the plain
// aggregate gives over the frame's rows, also after huge values (whose
// squares or running totals leave the double range) have passed through;
// the limit of point 5 of descriptive.h is where the README puts it. And
// the candidates rsmax and rsmin keep: what a frame can still need, no more.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sqlfuncs/descriptive.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using testing::Library;
using testing::SqlCase;

class AggregateEdges : public testing::LibraryTest {
protected:
    // Fills d(id, x) with the values, in order.
    void load(const std::string& values) {
        sql.exec("DROP TABLE IF EXISTS d; CREATE TABLE d(id INTEGER PRIMARY KEY, x);");
        std::string rows;
        std::size_t start = 0;
        while (start <= values.size()) {
            std::size_t end = values.find(',', start);
            if (end == std::string::npos) end = values.size();
            rows += (rows.empty() ? "(" : ",(") + values.substr(start, end - start) + ")";
            start = end + 1;
        }
        sql.exec("INSERT INTO d(x) VALUES " + rows);
    }
    // A value exactly: REAL with 17 digits, anything else quoted.
    static std::string exactly(const std::string& expression) {
        return "CASE typeof(" + expression + ") WHEN 'real' THEN printf('%!.17g', " + expression + ") ELSE quote(" +
               expression + ") END";
    }
};

// A call with {w} where the window clause goes, over d's x; the frame is
// the row and the one before it.
struct EdgeCase {
    const char* values;
    const char* call;
};

std::string withWindow(const char* call, const std::string& window) {
    std::string text = call;
    return text.replace(text.find("{w}"), 3, window);
}

const EdgeCase kFrameCases[] = {
    // A square near 1e308 entered the sums and left them again.
    {"1e154, 3, 3, 3, 3", "sigma(x){w}"},
    {"1e154, 3, 3, 3, 3", "variance(x){w}"},
    {"1e154, 3, 3, 3, 3", "stddev(x){w}"},
    {"1e154, 3, 3, 3, 3", "dispersion(x){w}"},
    {"-1.3e154, 1.3e154, 2.5, 2.5, 7", "sigma(x){w}"},
    {"1e154, 3, 5, 1e-300, 4", "slope(x, id){w}"},
    {"1e154, 3, 5, 1e-300, 4", "corrcoeff(id, x){w}"},
    {"1e154, 3, 5, 1e-300, 4", "intercept(id, x){w}"},
    // Values beyond the double range or with squares beyond it, then
    // ordinary ones.
    {"'1e999', 2, 4, 4, 1", "sigma(x){w}"},
    {"1.4e154, 2, 4, 4, 1", "variance(x){w}"},
    // Running totals of the digit groups beyond the double range, then
    // small values that stay through the huge ones leaving.
    {"1e308, 1e308, 1, 2, 3", "benford_test(x, 'F1'){w} ->> 'summation_mad'"},
    {"1e308, 1e308, 1, 2, 3", "benford_test(x, 'F1'){w} ->> 'mad'"},
    {"1.7e308, 1.7e308, 1.7e308, 12, 1, 3", "benford_test(x, 'F1'){w} ->> 'summation_mad'"},
    {"1e300, 1e300, 1, 2, 3", "benford_test(x, 'F1'){w} ->> 'summation_mad'"},
    {"1e308, 1e308, 1, 2, 3", "benford_table(x, 'F1'){w} ->> '$[0].sum_share'"},
    // The largest and smallest pairs after the extremes left.
    {"1e308, -1e308, 3, 3, 5", "rsmax(x){w}"},
    {"1e308, -1e308, 3, 3, 5", "rsmin(x){w}"},
};

TEST_P(AggregateEdges, AFrameAfterHugeValuesGivesThePlainAggregatesValue) {
    for (const EdgeCase& c : kFrameCases) {
        load(c.values);
        const int rows = static_cast<int>(sql.number("SELECT count(*) FROM d"));
        const auto slid = sql.rows("SELECT " + exactly("v") + " FROM (SELECT id, " +
                                   withWindow(c.call, " OVER (ORDER BY id ROWS 1 PRECEDING)") +
                                   " AS v FROM d) ORDER BY id");
        ASSERT_EQ(static_cast<int>(slid.size()), rows) << c.call;
        for (int row = 1; row <= rows; ++row) {
            const std::string plain = sql.value("SELECT " + exactly(withWindow(c.call, "")) +
                                                " FROM (SELECT * FROM d WHERE id BETWEEN " + std::to_string(row - 1) +
                                                " AND " + std::to_string(row) + " ORDER BY id) AS d");
            EXPECT_EQ(slid[row - 1], plain) << c.call << " over " << c.values << ", row " << row;
        }
    }
}

TEST_P(AggregateEdges, FramesAfterHugeValuesHaveTheirValues) {
    load("1e154, 3, 3, 3, 3");
    expectAll({
        {"SELECT v FROM (SELECT id, sigma(x) OVER (ORDER BY id ROWS 1 PRECEDING) AS v FROM d) WHERE id = 5", "0"},
        {"SELECT v FROM (SELECT id, variance(x) OVER (ORDER BY id ROWS 1 PRECEDING) AS v FROM d) WHERE id = 5", "0"},
        {"SELECT v FROM (SELECT id, stddev(x) OVER (ORDER BY id ROWS 1 PRECEDING) AS v FROM d) WHERE id = 5", "0"},
        {"SELECT v FROM (SELECT id, dispersion(x) OVER (ORDER BY id ROWS 1 PRECEDING) AS v FROM d) WHERE id = 4", "0"},
    });
    load("1e308, 1e308, 1, 2, 3");
    expectAll({
        {"SELECT v FROM (SELECT id, benford_test(x, 'F1') OVER (ORDER BY id ROWS 1 PRECEDING) ->> 'summation_mad' AS v"
         " FROM d) WHERE id = 4",
         "0.17283950617284"},
        {"SELECT v FROM (SELECT id, benford_test(x, 'F1') OVER (ORDER BY id ROWS 1 PRECEDING) ->> 'summation_mad' AS v"
         " FROM d) WHERE id = 2",
         "(null)"},
    });
}

// The spreads are NULL exactly when a value's square leaves the double
// range: from 2^512 (about 1.3407807929942597e154) up.
TEST_P(AggregateEdges, SpreadsHoldUpToValuesWhoseSquaresOverflow) {
    expectAll({
        {"SELECT sigma(x) FROM (SELECT 1.2e150 AS x UNION ALL SELECT 1.2e150)", "0"},
        {"SELECT dispersion(x) FROM (SELECT 1.2e150 AS x UNION ALL SELECT 1.2e150)", "0"},
        {"SELECT variance(x) FROM (SELECT 1.2e150 AS x UNION ALL SELECT 1.2e150 UNION ALL SELECT 1.2e150)", "0"},
        {"SELECT stddev(x) FROM (SELECT 1.2e150 AS x UNION ALL SELECT 1.2e150)", "0"},
        {"SELECT sigma(x) FROM (SELECT 1e154 AS x UNION ALL SELECT 1e154)", "0"},
        {"SELECT sigma(x) FROM (SELECT 1.3407807929942596e154 AS x UNION ALL SELECT 1.34e154)", "5.52104020943877e+150"},
        {"SELECT slope(x, x), corrcoeff(x, x) FROM (SELECT 1.3407807929942596e154 AS x UNION ALL SELECT 1.34e154)",
         "1"},
        {"SELECT corrcoeff(x, -x) FROM (SELECT 1.3407807929942596e154 AS x UNION ALL SELECT 1.34e154)", "-1"},
        {"SELECT sigma(x) FROM (SELECT 1.3407807929942597e154 AS x UNION ALL SELECT 1.34e154)", "(null)"},
        {"SELECT dispersion(x) FROM (SELECT -1.3407807929942597e154 AS x UNION ALL SELECT 1)", "(null)"},
        {"SELECT slope(x, 1) FROM (SELECT 1.3407807929942597e154 AS x UNION ALL SELECT 1)", "(null)"},
    });
}

// INTEGER values below 2^31 in magnitude enter the sums as integers, all
// other values as doubles: a column of INTEGERs gives, bit for bit, what the
// same numbers as REALs give, in plain groups and in every window frame.
// Tables of integers at that limit, beyond it up to 2^63, integers mixed
// with reals, NULL and text, and large equal values.
TEST_P(AggregateEdges, IntegersGiveWhatTheSameNumbersAsRealsGive) {
    std::mt19937_64 random(31);
    const auto randomInts = [&](long long spread, int rows) {
        std::string values;
        for (int i = 0; i < rows; ++i) {
            const long long k = static_cast<long long>(random() % (2 * spread + 1)) - spread;
            values += (values.empty() ? "" : ",") + std::to_string(k) + ", " +
                      std::to_string(static_cast<long long>(random() % 1000) - 500);
        }
        return values;
    };
    // (x, y) pairs, flattened.
    const std::string tables[] = {
        randomInts(1000, 300),
        randomInts(2147483647LL, 300),
        "2147483647, 1, -2147483647, 2, 2147483647, 3, -2147483647, 4, 2147483648, 5, -2147483648, 6, 0, 7, 1, 8, "
        "-1, 9, 2147483647, 10",
        "9007199254740993, 1, 4611686018427387904, 2, -9223372036854775807 - 1, 3, 9223372036854775807, 4, 3, 5, "
        "5, 6, 2147483647, 7, 9007199254740993, 8, -5, 9",
        "7, 1, 7.5, 2, NULL, 3, '12', 4, 8, NULL, 1e-300, 6, 9, 7, -2147483647, 7.25, 2147483646, 9",
        "2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483646, 2147483646, 2147483647, "
        "2147483647, 2147483647",
    };
    const char* calls[] = {"sigma({x})",          "variance({x})",          "dispersion({x})",
                           "stddev({x})",         "slope({x}, {y})",         "intercept({x}, {y})",
                           "corrcoeff({x}, {y})", "slope({y}, {x})",         "intercept({y}, {x})"};
    const auto callOn = [](std::string call, const std::string& x, const std::string& y) {
        for (std::size_t at; (at = call.find("{x}")) != std::string::npos;) call.replace(at, 3, x);
        for (std::size_t at; (at = call.find("{y}")) != std::string::npos;) call.replace(at, 3, y);
        return call;
    };
    const std::string asReal = "CASE typeof({v}) WHEN 'integer' THEN CAST({v} AS REAL) ELSE {v} END";
    const auto real = [&](const std::string& column) {
        std::string text = asReal;
        for (std::size_t at; (at = text.find("{v}")) != std::string::npos;) text.replace(at, 3, column);
        return text;
    };
    for (const std::string& table : tables) {
        sql.exec("DROP TABLE IF EXISTS p; CREATE TABLE p(id INTEGER PRIMARY KEY, x, y);");
        std::string rows;
        std::size_t start = 0;
        for (int field = 0; start <= table.size(); ++field) {
            std::size_t end = table.find(',', start);
            if (end == std::string::npos) end = table.size();
            rows += (field % 2 == 0 ? (rows.empty() ? "(" : ",(") : ",") + table.substr(start, end - start) +
                    (field % 2 == 1 ? ")" : "");
            start = end + 1;
        }
        sql.exec("INSERT INTO p(x, y) VALUES " + rows);
        ASSERT_GT(sql.number("SELECT count(*) FROM p WHERE typeof(x) = 'integer'"), 0) << table;
        for (const char* call : calls) {
            const std::string integers = callOn(call, "x", "y");
            const std::string reals = callOn(call, real("x"), real("y"));
            EXPECT_EQ(sql.value("SELECT " + exactly(integers) + " FROM p"),
                      sql.value("SELECT " + exactly(reals) + " FROM p"))
                << integers << " over " << table;
            const std::string frame = " OVER (ORDER BY id ROWS 3 PRECEDING)";
            EXPECT_EQ(sql.rows("SELECT " + exactly("v") + " FROM (SELECT id, " + integers + frame + " AS v FROM p)"),
                      sql.rows("SELECT " + exactly("v") + " FROM (SELECT id, " + reals + frame + " AS v FROM p)"))
                << integers << " framed, over " << table;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, AggregateEdges, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

// ---- the candidates of rsmax and rsmin -------------------------------------

// The two best of a frame by brute force.
template <bool Largest>
std::vector<double> bestTwo(std::vector<double> frame) {
    std::sort(frame.begin(), frame.end());
    if (Largest) std::reverse(frame.begin(), frame.end());
    frame.resize(std::min<std::size_t>(frame.size(), 2));
    return frame;
}

template <bool Largest>
std::vector<double> candidatesBestTwo(const PairCandidates<Largest>& candidates) {
    std::vector<double> best;
    if (candidates.empty()) return best;
    best.push_back(candidates.first());
    double second;
    if (candidates.second(&second)) best.push_back(second);
    return best;
}

// Frames of varying length over input with many ties, rows leaving in the
// order they entered: the candidates give the frame's two best values.
TEST(PairCandidates, GiveTheTwoBestOfEveryFrame) {
    std::mt19937_64 random(17);
    PairCandidates<true> largest;
    PairCandidates<false> smallest;
    std::vector<double> frame;  // the rows in the frame, oldest first
    std::uint64_t entered = 0, left = 0;
    for (int step = 0; step < 200000; ++step) {
        const bool grow = frame.empty() || random() % 100 < (frame.size() < 50 ? 55 : 45);
        if (grow) {
            const double v = static_cast<double>(static_cast<int>(random() % 41) - 20);
            largest.add(v, entered);
            smallest.add(v, entered);
            ++entered;
            frame.push_back(v);
        } else {
            largest.leave(left);
            smallest.leave(left);
            ++left;
            frame.erase(frame.begin());
        }
        ASSERT_EQ(candidatesBestTwo(largest), bestTwo<true>(frame)) << "step " << step;
        ASSERT_EQ(candidatesBestTwo(smallest), bestTwo<false>(frame)) << "step " << step;
    }
}

// What stays: two values for ascending input (rsmax), every value for
// descending input, a few dozen for input in random order.
TEST(PairCandidates, KeepOnlyWhatAFrameCanStillNeed) {
    PairCandidates<true> ascending, descending, shuffled;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> uniform(0.0, 1e6);
    constexpr int kRows = 100000;
    for (int i = 0; i < kRows; ++i) {
        ascending.add(i * 1.5, i);
        descending.add(-i * 1.5, i);
        shuffled.add(uniform(random), i);
    }
    EXPECT_EQ(ascending.size(), 2u);
    EXPECT_EQ(descending.size(), static_cast<std::size_t>(kRows));
    // About 2 ln(n) records of a random sequence (23 for 100,000 rows).
    EXPECT_LT(shuffled.size(), 100u);
    EXPECT_GE(shuffled.size(), 2u);
}

// Rows come in runs of random length (longer than a batch too) between
// readings and leaving rows: the batched candidates hold exactly the rows,
// in the same order, that row-by-row additions (addNow) leave, and give the
// frame's two best values, over inputs that keep many rows or few, ties,
// and infinities (which a sentinel would mistake for "nothing yet").
TEST(PairCandidates, BatchedRowsEndAsRowByRowAdditions) {
    struct Input {
        const char* name;
        double (*next)(std::mt19937_64&, std::uint64_t);
    };
    const Input inputs[] = {
        {"ties", [](std::mt19937_64& r, std::uint64_t) { return static_cast<double>(static_cast<int>(r() % 7) - 3); }},
        {"ascending", [](std::mt19937_64&, std::uint64_t i) { return 1.5 * static_cast<double>(i); }},
        {"descending", [](std::mt19937_64&, std::uint64_t i) { return -1.5 * static_cast<double>(i); }},
        {"uniform", [](std::mt19937_64& r, std::uint64_t) { return std::ldexp(static_cast<double>(r() >> 11), -53); }},
        {"infinities",
         [](std::mt19937_64& r, std::uint64_t) {
             const double choices[] = {-INFINITY, INFINITY, -INFINITY, 0.0, -1.0, 1.0};
             return choices[r() % 6];
         }},
    };
    for (const Input& input : inputs) {
        std::mt19937_64 random(23);
        PairCandidates<true> largest, largestPlain;
        PairCandidates<false> smallest, smallestPlain;
        std::vector<double> frame;
        std::uint64_t entered = 0, left = 0;
        for (int round = 0; round < 400; ++round) {
            const std::size_t run = random() % 3 == 0 ? random() % 400 : random() % 5;
            for (std::size_t k = 0; k < run; ++k) {
                const double v = input.next(random, entered);
                largest.add(v, entered);
                smallest.add(v, entered);
                largestPlain.addNow(v, entered);
                smallestPlain.addNow(v, entered);
                frame.push_back(v);
                ++entered;
            }
            std::size_t leaving = frame.empty() ? 0 : random() % (frame.size() + 1) / 2;
            for (; leaving > 0; --leaving) {
                largest.leave(left);
                smallest.leave(left);
                largestPlain.leave(left);
                smallestPlain.leave(left);
                frame.erase(frame.begin());
                ++left;
            }
            const auto rowsOf = [](const auto& candidates) {
                std::vector<std::pair<double, std::uint64_t>> rows;
                for (const auto& e : candidates.inEntryOrder()) rows.emplace_back(e.value, e.row);
                return rows;
            };
            ASSERT_EQ(rowsOf(largest), rowsOf(largestPlain)) << input.name << ", round " << round;
            ASSERT_EQ(rowsOf(smallest), rowsOf(smallestPlain)) << input.name << ", round " << round;
            ASSERT_EQ(candidatesBestTwo(largest), bestTwo<true>(frame)) << input.name << ", round " << round;
            ASSERT_EQ(candidatesBestTwo(smallest), bestTwo<false>(frame)) << input.name << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace ledgrix
