// Descriptive aggregates: sigma, variance, dispersion, rsmax, rsmin and
// stddev, through both libraries and ledgrix-run, and against a two-pass
// reference on random data.
#include "sqlfuncs/descriptive.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/common/value_text.h"
#include "sqlfuncs/engine_atof.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using testing::kBothLibraries;
using testing::Library;
using testing::SqlFixture;
// Expected strings are built from computed doubles through the same text rendering the fixture
// reports, so no test hand-types long decimal digits.
const auto real = testing::reportText;

// ---- the engine's number rule (stddev) -----------------------------------

TEST(EngineAtofRule, ReadsLikeAtofButSkipsNoLeadingBlank) {
    // Each text is paired with what the engine's rule must return: a leading blank, tab or newline
    // gives 0, while a junk tail is ignored. For example, "-2.5e1x" reads as -25, and "1e+" reads
    // as 1 because an exponent with no digits is dropped.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"5", 5.0},        {" 5", 0.0},         {"\t5", 0.0},     {"\n5", 0.0},
        {"5 ", 5.0},       {"+7", 7.0},         {"-2.5e1x", -25.0}, {".5", 0.5},
        {"5.", 5.0},       {"1e", 1.0},         {"1e+", 1.0},     {"2E-2", 0.02},
        {"abc", 0.0},      {"", 0.0},           {".", 0.0},       {"-", 0.0},
        {"- 5", 0.0},      {"12abc", 12.0},     {"1.5.5", 1.5},   {"e5", 0.0},
    };
    for (const auto& c : cases) {
        // The streamed text names the failing case, and the quotes make leading and trailing
        // blanks visible.
        EXPECT_EQ(engineAtofRule(c.text), c.value) << "'" << c.text << "'";
        // Apart from a leading blank the two rules agree.
        if (!isLeadingBlank(c.text[0])) {
            // For every case that does not start with a blank, this checks the engine's rule
            // against plain atof parsing.
            EXPECT_EQ(engineAtofRule(c.text), atofRule(c.text)) << c.text;
        }
    }
    // A null text reads as 0 rather than failing.
    EXPECT_EQ(engineAtofRule(nullptr), 0.0);
}

// ---- worked results, through both libraries --------------------------------

class Descriptive : public ::testing::TestWithParam<Library> {
protected:
    // A fresh database is opened on the library chosen by the test parameter, so no table or state
    // carries over between tests.
    SqlFixture db{GetParam()};

    // The aggregate over the values (an SQL VALUES list, or "" for none).
    std::string over(const std::string& aggregate, const std::string& values) {
        // With no values, a subquery that yields no rows but still names its column column1 keeps
        // the same SELECT text valid. SQLite's VALUES list also names its first column column1.
        const std::string source =
            values.empty() ? "(SELECT 1 AS column1 WHERE 0)" : "(VALUES " + values + ")";
        return db.value("SELECT " + aggregate + "(column1) FROM " + source);
    }
};

struct Case {
    const char* aggregate;
    const char* values;
    std::string expected;
};

TEST_P(Descriptive, WorkedResults) {
    // For 2,4,4,4,5,5,7,9 the mean is 5 and the squared deviations sum to 32. Dispersion is n
    // times that, 8*32=256, and variance is 256/(8*7)=32/7. rsmax is the largest positive over the
    // next largest, and rsmin is the next smallest over the smallest: with 100,250,50 these give
    // 250/100 and 100/50. Text 'abc' counts as 0, so 0,2 gives variance 4/(2*1)=2.
    const Case cases[] = {
        {"sigma", "(2),(4),(4),(4),(5),(5),(7),(9)", real(std::sqrt(256.0 / 56.0))},
        {"variance", "(2),(4),(4),(4),(5),(5),(7),(9)", real(256.0 / 56.0)},
        {"dispersion", "(2),(4),(4),(4),(5),(5),(7),(9)", "256"},
        {"stddev", "(2),(4),(4),(4),(5),(5),(7),(9)", real(std::sqrt(32.0 / 7.0))},
        {"sigma", "(3),(3)", "0"},
        {"variance", "(3),(3)", "0"},
        {"stddev", "(3),(3)", "0"},
        {"sigma", "(2),(NULL),(4)", real(std::sqrt(2.0))},
        {"variance", "('abc'),(2)", "2"},
        {"dispersion", "(7)", "0"},
        {"dispersion", "(1),(2),(6)", "42"},  // 3 * ((1-3)^2 + (2-3)^2 + (6-3)^2)
        {"sigma", "(1.5),(2.5)", real(std::sqrt(0.5))},
        {"sigma", "('2'),('4')", real(std::sqrt(2.0))},
        {"sigma", "(' 2'),('4xyz')", real(std::sqrt(2.0))},  // atof: blank skipped, junk tail
        {"rsmax", "(100),(250),(50)", "2.5"},
        {"rsmin", "(100),(250),(50)", "2"},
        {"rsmax", "(7),(7),(3)", "1"},
        {"rsmin", "(3),(7),(3)", "1"},
        {"rsmax", "(-5),(-2)", "N/A"},
        {"rsmax", "(4),(-3)", "N/A"},
        {"rsmax", "(0),(5)", "N/A"},
        {"rsmin", "(0),(5)", "N/A"},
        {"rsmin", "(-4),(2)", "-0.5"},
        {"rsmax", "(8),(NULL),(2)", "4"},
        {"rsmin", "(8),(NULL),(2)", "4"},
        {"rsmax", "(5)", "N/A"},
        {"rsmin", "(5)", "N/A"},
    };
    // The failure message names the aggregate and the values list that disagreed.
    for (const Case& c : cases) EXPECT_EQ(over(c.aggregate, c.values), c.expected) << c.aggregate << " " << c.values;
}

TEST_P(Descriptive, TooSmallGroupsGiveMessagesNAOrNull) {
    // sigma and variance return a message as their value, and dispersion needs one counted row.
    // rsmax and rsmin give N/A, and stddev gives SQL NULL, which the fixture shows as "(null)".
    const Case cases[] = {
        {"sigma", "", "sigma requires at least 2 rows"},
        {"variance", "", "variance requires at least 2 rows"},
        {"dispersion", "", "dispersion requires at least 1 row"},
        {"rsmax", "", "N/A"},
        {"rsmin", "", "N/A"},
        {"stddev", "", "(null)"},
        {"sigma", "(5)", "sigma requires at least 2 rows"},
        {"variance", "(5)", "variance requires at least 2 rows"},
        {"stddev", "(5)", "(null)"},
        // NULL rows are not counted.
        {"sigma", "(NULL),(NULL),(5)", "sigma requires at least 2 rows"},
        {"dispersion", "(NULL),(NULL)", "dispersion requires at least 1 row"},
        {"rsmin", "(NULL),(5)", "N/A"},
        {"stddev", "(NULL),(NULL)", "(null)"},
        {"stddev", "(NULL),(5)", "(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(over(c.aggregate, c.values), c.expected) << c.aggregate << " " << c.values;
}

TEST_P(Descriptive, RsminTakesValuesOf9999999AndAbove) {
    // Values of 9999999 and above must still count as smallest. For example, (3),(12000000) gives
    // 12000000/3=4000000, and with 20000000, 9999999 and 30000000 the smallest is 9999999.
    const Case cases[] = {
        {"rsmin", "(12000000),(15000000)", "1.25"},
        {"rsmin", "(3),(12000000)", "4000000"},
        {"rsmin", "(9999999),(9999999)", "1"},
        {"rsmin", "(20000000),(9999999),(30000000)", real(20000000.0 / 9999999.0)},
        {"rsmin", "(1e300),(2e300)", "2"},
        {"rsmin", "(-1e12),(5)", real(5.0 / -1e12)},
        {"rsmax", "(12000000),(15000000)", "1.25"},
    };
    for (const Case& c : cases) EXPECT_EQ(over(c.aggregate, c.values), c.expected) << c.aggregate << " " << c.values;
}

// For stddev, ' 5' reads as 0, so 0,5 has mean 2.5, squares 12.5 and variance 12.5/1. For sigma it
// reads as 5, so 5,5 gives 0.
TEST_P(Descriptive, StddevReadsTextByTheEnginesRuleSigmaByAtof) {
    // ' 5' is 0 for stddev (no leading blank skipped), 5 for sigma.
    EXPECT_EQ(over("sigma", "(' 5'),(5)"), "0");
    EXPECT_EQ(over("stddev", "(' 5'),(5)"), real(std::sqrt(12.5)));
    EXPECT_EQ(over("stddev", "('abc'),(2)"), real(std::sqrt(2.0)));
    EXPECT_EQ(over("stddev", "('5abc'),('7')"), real(std::sqrt(2.0)));
    EXPECT_EQ(over("stddev", "(1.5),(2.5)"), real(std::sqrt(0.5)));
    // Numbers the engine renders itself never start with a blank.
    EXPECT_EQ(over("stddev", "(-1.5),(0.5)"), real(std::sqrt(2.0)));
    // The values -1,1,3 have mean 1 and squares 4+0+4=8. The variance is 8/2=4, so the result is
    // exactly 2.
    EXPECT_EQ(over("stddev", "(-1),(1),(3)"), "2");
}

TEST_P(Descriptive, LargeCloseValuesKeepTheirDigits) {
    // The squares of these values are near 1e18, beyond a double's 53-bit exact range. The true
    // spread, mean 1000000002 with squares summing to 2, must still come out as variance 1.
    const std::string values = "(1000000001),(1000000002),(1000000003)";
    EXPECT_EQ(over("sigma", values), "1");
    EXPECT_EQ(over("variance", values), "1");
    EXPECT_EQ(over("dispersion", values), "6");  // 3 * (1 + 0 + 1)
    EXPECT_EQ(over("stddev", values), "1");
    EXPECT_EQ(over("sigma", "(1e15+1),(1e15+3)"), real(std::sqrt(2.0)));
    // The values differ by 0.5, so the squares sum to 0.125, and with n=2 the variance is
    // 0.125/(2*1)*2=0.125.
    EXPECT_EQ(over("variance", "(123456789.25),(123456789.75)"), "0.125");
    EXPECT_EQ(over("stddev", "('1000000000.5'),('1000000001.5')"), real(std::sqrt(0.5)));
}

TEST_P(Descriptive, EachGroupHasItsOwnRecord) {
    // Group d works as follows: 20000000 and 10000000 have mean 15000000 and squares
    // 2*(5e6)^2=5e13. Dispersion is 2*5e13=1e14, variance is 1e14/2, and both ratios are 2. Group
    // c holds only NULL, so nothing is counted.
    db.exec("CREATE TABLE v(g TEXT, x); INSERT INTO v VALUES"
            " ('a', 1), ('a', 3), ('b', 10), ('c', NULL), ('d', 20000000), ('d', 10000000)");
    EXPECT_EQ(db.rows("SELECT g, sigma(x), dispersion(x), rsmax(x), rsmin(x), stddev(x) FROM v GROUP BY g"),
              (std::vector<std::string>{
                  "a\t" + real(std::sqrt(2.0)) + "\t4\t3\t3\t" + real(std::sqrt(2.0)),
                  "b\tsigma requires at least 2 rows\t0\tN/A\tN/A\t(null)",
                  "c\tsigma requires at least 2 rows\tdispersion requires at least 1 row\tN/A\tN/A\t(null)",
                  "d\t" + real(std::sqrt(5e13)) + "\t100000000000000\t2\t2\t" + real(std::sqrt(5e13)),
              }));
}

TEST_P(Descriptive, MessagesDoNotFailTheStatement) {
    // The message is the group's value; later groups and statements go on.
    db.exec("CREATE TABLE v(g, x); INSERT INTO v VALUES (1, 5), (2, 1), (2, 2)");
    // Group 1 has one row and yields the message as its value. Group 2 still evaluates to 0.5 in
    // the same statement.
    EXPECT_EQ(db.rows("SELECT g, variance(x) FROM v GROUP BY g"),
              (std::vector<std::string>{"1\tvariance requires at least 2 rows", "2\t0.5"}));
}

// The whole suite is instantiated once per library, and each test name carries the library name.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Descriptive, ::testing::ValuesIn(kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

// ---- against a two-pass reference on random data -----------------------

struct Reference {
    std::string sigma, variance, rsmax, rsmin, stddev;
    // Dispersion uses the same scale as the aggregate: n times the sum of squared deviations.
    double dispersion;
    long n;
};

// Mean first, then squared deviations, in long double; the pairs by sorting.
Reference twoPass(std::vector<double> v) {
    Reference r{};
    r.n = static_cast<long>(v.size());
    // The mean is summed first, in long double, so the deviations below are taken from the
    // exact-as-possible centre.
    long double mean = 0;
    for (double x : v) mean += x;
    mean /= r.n;
    long double squares = 0;
    for (double x : v) squares += (x - mean) * (x - mean);
    // For 1,2,6 the mean is 3 and the squares are 4+1+9=14, so dispersion=3*14=42.
    r.dispersion = static_cast<double>(squares * r.n);
    std::sort(v.begin(), v.end());
    // After sorting, rsmin is v[1]/v[0]. It is N/A with fewer than two values or a zero smallest,
    // and a negative smallest keeps its sign.
    r.rsmin = r.n >= 2 && v[0] != 0.0 ? real(v[1] / v[0]) : "N/A";
    std::vector<double> positive;
    // Walking down from the largest stops at the first value that is not positive, so only
    // positives can form the rsmax pair.
    for (auto it = v.rbegin(); it != v.rend() && *it > 0.0; ++it) positive.push_back(*it);
    r.rsmax = positive.size() >= 2 ? real(positive[0] / positive[1]) : "N/A";
    return r;
}

TEST(DescriptiveRandom, OnePassSumsAgreeWithTwoPassReference) {
    SqlFixture db;
    db.exec("CREATE TABLE v(g INTEGER, x REAL)");
    // The fixed seed makes every run insert the same data, so a failure can be reproduced.
    std::mt19937_64 random(4242);
    // Groups of several sizes and scales: small integers, amounts around a
    // large offset, log-normal amounts, mixed signs.
    const std::vector<std::function<double()>> shapes = {
        [&] { return static_cast<double>(random() % 10); },
        [&] { return 1e9 + std::normal_distribution<double>(0, 3)(random); },
        [&] { return std::round(std::exp(std::normal_distribution<double>(5, 2)(random)) * 100) / 100; },
        [&] { return std::normal_distribution<double>(0, 1e6)(random); },
    };
    const int sizes[] = {2, 3, 17, 500, 5000};
    std::vector<std::vector<double>> groups;
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "INSERT INTO v VALUES (?1, ?2)", -1, &insert, nullptr), SQLITE_OK);
    for (const auto& shape : shapes) {
        for (int size : sizes) {
            std::vector<double> values;
            for (int k = 0; k < size; ++k) {
                values.push_back(shape());
                // The group id is the index the values will take in groups. The comparison below
                // then relies on GROUP BY g returning rows in that same order.
                sqlite3_bind_int(insert, 1, static_cast<int>(groups.size()));
                sqlite3_bind_double(insert, 2, values.back());
                ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
                // Resetting lets the one prepared statement be bound and stepped again for the
                // next row.
                sqlite3_reset(insert);
            }
            groups.push_back(values);
        }
    }
    sqlite3_finalize(insert);

    const auto rows =
        db.rows("SELECT g, sigma(x), variance(x), dispersion(x), stddev(x), rsmax(x), rsmin(x) FROM v GROUP BY g");
    ASSERT_EQ(rows.size(), groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Reference want = twoPass(groups[g]);
        double got[5];
        char rsmax[64], rsmin[64];
        int group;
        // All seven fields must parse. rsmax and rsmin are read as text because they may be "N/A".
        ASSERT_EQ(std::sscanf(rows[g].c_str(), "%d\t%lf\t%lf\t%lf\t%lf\t%63[^\t]\t%63s", &group, &got[0],
                              &got[1], &got[2], &got[3], rsmax, rsmin),
                  7)
            << rows[g];
        // The variance is rebuilt from the reference dispersion. For example,
        // 256/(8*7)=4.571428... for the worked data.
        const double variance = want.dispersion / (static_cast<double>(want.n) * (want.n - 1));
        const double tolerance = 1e-9;
        // The bound is relative, 1e-9 of the expected value, with a tiny floor for groups whose
        // spread is 0.
        EXPECT_NEAR(got[0], std::sqrt(variance), tolerance * std::sqrt(variance) + 1e-300) << rows[g];
        EXPECT_NEAR(got[1], variance, tolerance * variance + 1e-300) << rows[g];
        EXPECT_NEAR(got[2], want.dispersion, tolerance * want.dispersion + 1e-300) << rows[g];
        EXPECT_NEAR(got[3], std::sqrt(variance), tolerance * std::sqrt(variance) + 1e-300) << rows[g];
        // The pairs are the values themselves: exact.
        EXPECT_EQ(rsmax, want.rsmax) << rows[g];
        EXPECT_EQ(rsmin, want.rsmin) << rows[g];
    }
}

TEST(DescriptiveRecord, ExactSumsKeepSmallIntegerDataExact) {
    // The spread of small integers is an exact integer, as with plain sums.
    StatsContext record{};
    // accumulateValue updates the count, the sums and the four extreme values one value at a time.
    for (double v : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) accumulateValue(record, v);
    EXPECT_EQ(ySpread(record), 256.0);
    EXPECT_EQ(record.count, 8);
    EXPECT_EQ(record.largest, 9.0);
    EXPECT_EQ(record.secondLargest, 7.0);
    EXPECT_EQ(record.smallest, 2.0);
    // The duplicate 4s fill both low places, so secondSmallest is 4 rather than 5. In the same
    // way, 7 becomes secondLargest beneath 9.
    EXPECT_EQ(record.secondSmallest, 4.0);
}

// ---- through ledgrix-run ---------------------------------------------------

TEST(DescriptiveCli, WorkedResultsInTheReport) {
    // The script runs three queries on the same data: all eight rows, only 9 (one row), and none
    // (x > 9). A last table repeats the large close values from above.
    const testing::CliRun run = testing::runCli(
        "CREATE TABLE v(x); INSERT INTO v VALUES (2),(4),(4),(4),(5),(5),(7),(9);"
        "SELECT sigma(x), variance(x), dispersion(x), stddev(x), rsmax(x), rsmin(x) FROM v;"
        "SELECT sigma(x), variance(x), dispersion(x), stddev(x), rsmax(x), rsmin(x) FROM v WHERE x > 8;"
        "SELECT sigma(x), variance(x), dispersion(x), stddev(x), rsmax(x), rsmin(x) FROM v WHERE x > 9;"
        "CREATE TABLE w(x); INSERT INTO w VALUES (1000000001), (1000000002), (1000000003);"
        "SELECT sigma(x), variance(x), dispersion(x), stddev(x), rsmax(x), rsmin(x) FROM w;");
    // A zero exit shows that message-valued groups do not fail the run. The errors text is printed
    // if it does.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Each SELECT adds its rows under one header. rsmax for the first row is 9/7, and for w it is
    // 1000000003/1000000002, shown as 1.000000001.
    EXPECT_EQ(run.report,
              "sigma(x)\tvariance(x)\tdispersion(x)\tstddev(x)\trsmax(x)\trsmin(x)\n"
              "2.1380899352994\t4.57142857142857\t256\t2.1380899352994\t1.28571428571429\t2\n"
              "sigma requires at least 2 rows\tvariance requires at least 2 rows\t0\t(null)\tN/A\tN/A\n"
              "sigma requires at least 2 rows\tvariance requires at least 2 rows\t"
              "dispersion requires at least 1 row\t(null)\tN/A\tN/A\n"
              "1\t1\t6\t1\t1.000000001\t1.000000001\n");
}

}  // namespace
}  // namespace ledgrix
