// Regression aggregates: slope, intercept and corrcoeff, through both
// libraries and ledgrix-run, and against a two-pass reference on random data.
#include "sqlfuncs/regression.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/common/value_text.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using testing::kBothLibraries;
using testing::Library;
using testing::SqlFixture;
const auto real = testing::reportText;

class Regression : public ::testing::TestWithParam<Library> {
protected:
    SqlFixture db{GetParam()};

    // slope, intercept and corrcoeff of the pairs (an SQL VALUES list of
    // (x, y), or "" for none), as one report line.
    std::string fit(const std::string& pairs, const char* arguments = "x, y") {
        const std::string source =
            pairs.empty() ? "(SELECT 1 AS x, 1 AS y WHERE 0)"
                          : "(SELECT column1 AS x, column2 AS y FROM (VALUES " + pairs + "))";
        const std::string a = arguments;
        const auto rows = db.rows("SELECT slope(" + a + "), intercept(" + a + "), corrcoeff(" + a +
                                  ") FROM " + source);
        return rows.empty() ? "NO ROW" : rows[0];
    }
};

TEST_P(Regression, WorkedResults) {
    const struct {
        const char* pairs;
        const char* arguments;
        std::string expected;  // slope, intercept, corrcoeff
    } cases[] = {
        {"(1,2),(2,4),(3,5),(4,4)", "x, y", "0.7\t2\t" + real(14 / std::sqrt(380.0))},
        // Exchanged: slope 14/19, intercept mean(x) - 14/19 * mean(y) = 2.5 - 14/19 * 3.75.
        {"(1,2),(2,4),(3,5),(4,4)", "y, x",
         real(14.0 / 19.0) + "\t" + real(2.5 - 14.0 / 19.0 * 3.75) + "\t" + real(14 / std::sqrt(380.0))},
        {"(0,1),(1,3),(2,5)", "x, y", "2\t1\t1"},
        {"(1,-1),(2,-2),(3,-3)", "x, y", "-1\t0\t-1"},
        {"(1,2),(1,3),(1,4)", "x, y", "0\t3\t1"},  // all x equal
        {"(1,5),(2,5),(3,5)", "x, y", "0\t5\t1"},  // all y equal
        {"(1,2),(2,NULL),(NULL,3),(3,6)", "x, y", "2\t0\t1"},
        {"('abc',4),(1,6)", "x, y", "2\t4\t1"},      // 'abc' counts as 0
        {"(' 1','2x'),('3','6')", "x, y", "2\t0\t1"},  // atof: blank skipped, junk tail
        {"(0.5,1),(1.5,3),(2.5,5)", "x, y", "2\t0\t1"},
    };
    for (const auto& c : cases) EXPECT_EQ(fit(c.pairs, c.arguments), c.expected) << c.pairs << " " << c.arguments;
}

TEST_P(Regression, FewerThanTwoPairsGiveNull) {
    for (const char* pairs : {"", "(1,2)", "(1,2),(NULL,3)", "(1,2),(2,NULL)", "(NULL,NULL),(NULL,1)"}) {
        EXPECT_EQ(fit(pairs), "(null)\t(null)\t(null)") << pairs;
    }
}

TEST_P(Regression, LargeCloseXValuesKeepTheirDigits) {
    // Times in seconds around 1.7e9, a day apart, with y = 3 + 2 * (day
    // number): the slope per second is exactly 2 / 86400 and the line meets
    // x = 0 at 3 - 2 * 1700000000 / 86400 = -39348.851851...
    const std::string days = "(1700000000,3),(1700086400,5),(1700172800,7),(1700259200,9)";
    EXPECT_EQ(db.value("SELECT slope(x, y) FROM (SELECT column1 AS x, column2 AS y FROM (VALUES " + days + "))"),
              real(2.0 / 86400));
    EXPECT_EQ(db.value("SELECT corrcoeff(x, y) FROM (SELECT column1 AS x, column2 AS y FROM (VALUES " + days + "))"),
              "1");
    EXPECT_NEAR(db.number("SELECT intercept(x, y) FROM (SELECT column1 AS x, column2 AS y FROM (VALUES " + days + "))"),
                3.0 - 3400000000.0 / 86400.0, 1e-8);
    EXPECT_EQ(fit("(1000000001,1),(1000000002,3),(1000000003,2)"), "0.5\t-499999999\t0.5");
}

TEST_P(Regression, EachGroupHasItsOwnRecord) {
    db.exec("CREATE TABLE p(g, x, y); INSERT INTO p VALUES"
            " (1, 0, 1), (1, 1, 3), (1, 2, 5), (2, 7, 7), (3, 1, 10), (3, 2, 5)");
    EXPECT_EQ(db.rows("SELECT g, slope(x, y), intercept(x, y), corrcoeff(x, y) FROM p GROUP BY g"),
              (std::vector<std::string>{"1\t2\t1\t1", "2\t(null)\t(null)\t(null)", "3\t-5\t15\t-1"}));
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Regression, ::testing::ValuesIn(kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

// ---- against a two-pass reference on random data -----------------------

TEST(RegressionRandom, OnePassSumsAgreeWithTwoPassReference) {
    SqlFixture db;
    db.exec("CREATE TABLE p(g INTEGER, x, y REAL)");
    std::mt19937_64 random(99);
    std::normal_distribution<double> noise(0, 1);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "INSERT INTO p VALUES (?1, ?2, ?3)", -1, &insert, nullptr), SQLITE_OK);
    struct Group {
        std::vector<double> x, y;
    };
    std::vector<Group> groups;
    // x: small integers, times around 1.7e9 (whole seconds), wide reals;
    // y a line in x plus noise of several strengths, or unrelated.
    const double offsets[] = {0.0, 1.7e9, -3e5};
    const double spreads[] = {10.0, 3e7, 1e3};
    const double slopes[] = {0.0, 1e-6, 2.5, -40.0};
    const int sizes[] = {2, 3, 50, 4000};
    for (int shape = 0; shape < 3; ++shape) {
        for (double b : slopes) {
            for (int size : sizes) {
                Group group;
                for (int k = 0; k < size; ++k) {
                    double x = offsets[shape] + std::uniform_real_distribution<double>(0, spreads[shape])(random);
                    if (shape < 2) x = std::round(x);
                    const double y = 100 + b * (x - offsets[shape]) + 50 * noise(random);
                    group.x.push_back(x);
                    group.y.push_back(y);
                    sqlite3_bind_int(insert, 1, static_cast<int>(groups.size()));
                    if (shape < 2) {
                        sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(x));
                    } else {
                        sqlite3_bind_double(insert, 2, x);
                    }
                    sqlite3_bind_double(insert, 3, y);
                    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
                    sqlite3_reset(insert);
                }
                groups.push_back(group);
            }
        }
    }
    sqlite3_finalize(insert);

    const auto rows = db.rows("SELECT g, slope(x, y), intercept(x, y), corrcoeff(x, y) FROM p GROUP BY g");
    ASSERT_EQ(rows.size(), groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const long double n = static_cast<long double>(group.x.size());
        long double meanX = 0, meanY = 0;
        for (std::size_t k = 0; k < group.x.size(); ++k) {
            meanX += group.x[k];
            meanY += group.y[k];
        }
        meanX /= n;
        meanY /= n;
        long double sxx = 0, syy = 0, sxy = 0;
        for (std::size_t k = 0; k < group.x.size(); ++k) {
            sxx += (group.x[k] - meanX) * (group.x[k] - meanX);
            syy += (group.y[k] - meanY) * (group.y[k] - meanY);
            sxy += (group.x[k] - meanX) * (group.y[k] - meanY);
        }
        if (sxx == 0) {  // all x equal: slope 0, the mean of y, coefficient 1
            EXPECT_EQ(rows[g], std::to_string(g) + "\t0\t" + real(static_cast<double>(meanY)) + "\t1");
            continue;
        }
        const double slope = static_cast<double>(sxy / sxx);
        const double intercept = static_cast<double>(meanY - sxy / sxx * meanX);
        const double corr = static_cast<double>(sxy / std::sqrt(sxx * syy));

        int group_id;
        double got[3];
        ASSERT_EQ(std::sscanf(rows[g].c_str(), "%d\t%lf\t%lf\t%lf", &group_id, &got[0], &got[1], &got[2]), 4)
            << rows[g];
        // The slope's error scales with its own size and the noise; the
        // intercept is an extrapolation to x = 0, so its error is measured
        // against the size of the terms it is the difference of.
        const double slopeScale = std::fabs(slope) + static_cast<double>(std::sqrt(syy / sxx));
        EXPECT_NEAR(got[0], slope, 1e-9 * slopeScale) << rows[g];
        const double interceptScale =
            std::fabs(static_cast<double>(meanY)) + slopeScale * std::fabs(static_cast<double>(meanX));
        EXPECT_NEAR(got[1], intercept, 1e-9 * interceptScale) << rows[g];
        EXPECT_NEAR(got[2], corr, 1e-9) << rows[g];
    }
}

TEST(RegressionRecord, HelpersOnExactSums) {
    StatsContext record{};
    const double xs[] = {1, 2, 3, 4}, ys[] = {2, 4, 5, 4};
    for (int k = 0; k < 4; ++k) accumulatePair(record, xs[k], ys[k]);
    // Spreads of small integers stay exact integers.
    EXPECT_EQ(xSpread(record), 20.0);   // 4 * 30 - 10^2
    EXPECT_EQ(ySpread(record), 19.0);   // 4 * 61 - 15^2
    EXPECT_EQ(xyCoSpread(record), 14.0);  // 4 * 41 - 10 * 15
    EXPECT_EQ(regressionSlope(record), 0.7);
    // The descriptive pairs are not touched.
    EXPECT_EQ(record.largest, 0.0);
    EXPECT_EQ(record.smallest, 0.0);
}

// ---- through ledgrix-run ---------------------------------------------------

TEST(RegressionCli, WorkedResultsInTheReport) {
    const testing::CliRun run = testing::runCli(
        "CREATE TABLE p(x, y); INSERT INTO p VALUES (1, 2), (2, 4), (3, 5), (4, 4);"
        "SELECT slope(x, y), intercept(x, y), corrcoeff(x, y), slope(y, x), corrcoeff(y, x) FROM p;"
        "SELECT slope(x, y), intercept(x, y), corrcoeff(x, y), slope(y, x), corrcoeff(y, x) FROM p WHERE x = 1;");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report,
              "slope(x, y)\tintercept(x, y)\tcorrcoeff(x, y)\tslope(y, x)\tcorrcoeff(y, x)\n"
              "0.7\t2\t0.718184846459608\t0.736842105263158\t0.718184846459608\n"
              "(null)\t(null)\t(null)\t(null)\t(null)\n");
}

}  // namespace
}  // namespace ledgrix
