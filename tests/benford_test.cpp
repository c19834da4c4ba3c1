// The benford, benfordf1 and dbg aggregates: the DigitCounter routines, the
// worked results through the linked library, the extension and ledgrix-run,
// groups, NULL and junk text, and the INTEGER/REAL shortcuts against the
// same values given as text.
#include "sqlfuncs/benford.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "engine/trace.h"
#include "core/common/value_text.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using testing::Library;
using testing::SqlFixture;

// Renders v the way the library writes a REAL. formatReal fills text and returns the end of what
// it wrote, and the terminator goes there. The buffer holds kRealTextMax characters plus that
// terminator.
std::string rendering(double v) {
    char text[kRealTextMax + 1];
    *formatReal(v, text) = '\0';
    return text;
}

// Builds a counter for the first-digit (1) or first-two-digit (2) setting. The memset zeroes every
// field, and numDigits is set before initDigitCounter because init reads it to decide which range
// of expected proportions to fill.
DigitCounter counterFor(int numDigits) {
    DigitCounter counter;
    std::memset(&counter, 0, sizeof counter);
    counter.numDigits = numDigits;
    initDigitCounter(&counter);
    return counter;
}

TEST(DigitCounter, ExpectedProportionsOfTheFirstDigit) {
    // Each entry is log10(1 + 1/d) as the report text shows it. For d = 1 that is log10(2) =
    // 0.30103...
    const char* const expected[10] = {
        nullptr,           "0.301029995663981",  "0.176091259055681",
        "0.1249387366083", "0.0969100130080564", "0.0791812460476248",
        "0.0669467896306132", "0.0579919469776867", "0.0511525224473813",
        "0.0457574905606751"};
    DigitCounter counter = counterFor(1);
    // Compares the rendered text rather than the doubles, so the expected values are what a report
    // would print.
    for (int d = 1; d <= 9; ++d) EXPECT_EQ(rendering(counter.expected[d]), expected[d]) << d;
    // Slots 0 and 10 lie outside the one-digit range 1 to 9, so init leaves them at zero.
    EXPECT_EQ(counter.expected[0], 0.0);
    EXPECT_EQ(counter.expected[10], 0.0);
}

TEST(DigitCounter, InitClearsCountsAndSetsTheRangeOfItsSetting) {
    DigitCounter counter;
    std::memset(&counter, 0, sizeof counter);
    // Fills the counts with 77 so the test can show that init clears them.
    for (std::int64_t& count : counter.counts) count = 77;
    counter.numDigits = 2;
    initDigitCounter(&counter);
    for (std::int64_t count : counter.counts) ASSERT_EQ(count, 0);
    // The two-digit range is 10 to 99, so slot 9 gets no proportion. Slot 10 gets log10(1 + 1/10)
    // = log10(1.1), and slot 99 gets log10(1 + 1/99) = log10(100/99).
    EXPECT_EQ(counter.expected[9], 0.0);
    EXPECT_DOUBLE_EQ(counter.expected[10], std::log10(1.1));
    EXPECT_DOUBLE_EQ(counter.expected[99], std::log10(100.0 / 99));
}

TEST(DigitCounter, TallyUsesTheRuleOfItsSetting) {
    DigitCounter one = counterFor(1);
    DigitCounter two = counterFor(2);
    // "abc" and "0" give no class under either setting. In "0.0405" the leading zeros are skipped,
    // so it counts as 4 under one digit and as 40 under two.
    for (const char* text : {"1234", "0.0405", "9", "abc", "1e5", "0"}) {
        tallyValue(text, &one);
        tallyValue(text, &two);
    }
    EXPECT_EQ(one.counts[1], 2);  // 1234, 1e5
    EXPECT_EQ(one.counts[4], 1);
    EXPECT_EQ(one.counts[9], 1);
    // 1234 gives class 12 under the two-digit rule.
    EXPECT_EQ(two.counts[12], 1);
    EXPECT_EQ(two.counts[40], 1);
    EXPECT_EQ(two.counts[15], 1);
    EXPECT_EQ(two.counts[9], 0);  // 9 has no two-digit class
}

TEST(DigitCounter, SumOfAbsoluteDeviations) {
    // All values in one class: that class strays by 1 - P, the others by
    // their P, which add up to 1 - P again (the proportions sum to 1).
    DigitCounter one = counterFor(1);
    one.counts[5] = 3;
    // Class 5 expects log10(6/5) = log10(1.2), so three values all in class 5 stray by 2 * (1 -
    // 0.0792) = 1.8416.
    EXPECT_DOUBLE_EQ(sumAbsDeviation(&one), 2 * (1 - std::log10(1.2)));
    // sumAbsDeviation also stores its result in sumAbsDev.
    EXPECT_EQ(one.sumAbsDev, sumAbsDeviation(&one));

    DigitCounter two = counterFor(2);
    two.counts[10] = 4;
    // Uses a tolerance rather than exact equality because ninety terms are summed.
    EXPECT_NEAR(sumAbsDeviation(&two), 2 * (1 - std::log10(1.1)), 1e-12);

    // Nothing counted in the range (class 0 is outside it).
    DigitCounter empty = counterFor(1);
    empty.counts[0] = 5;
    // A result of -1 means no value fell in the range, so no proportions exist.
    EXPECT_EQ(sumAbsDeviation(&empty), -1.0);
}

TEST(DigitCounter, InvalidSettingGoesToTheTraceSinkNotStandardOutput) {
    DigitCounter counter = counterFor(1);
    counter.counts[1] = 1;
    // Three is not a valid setting, so sumAbsDeviation must refuse it.
    counter.numDigits = 3;

    // A temporary file serves as the trace sink so the message can be read back.
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    std::FILE* previous = traceSink();
    setTraceSink(sink);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(sumAbsDeviation(&counter), -1.0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // The previous sink is restored before any check can fail, so later tests still trace to the
    // usual place.
    setTraceSink(previous);

    EXPECT_EQ(printed, "");
    // Rewinds the file, because writing left its position at the end.
    std::rewind(sink);
    char line[64] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, sink);
    EXPECT_EQ(std::string(line, n), "invalid numDigits...\n");
    std::fclose(sink);
    // The refused call leaves sumAbsDev unchanged.
    EXPECT_EQ(counter.sumAbsDev, 0.0);
}

// SELECT over a list of values, each given as SQL (NULL, 'text', 1.5 ...).
std::string over(const std::string& function, const std::vector<std::string>& values) {
    // Builds a query such as over("benford", {"1", "NULL"}), which gives SELECT benford(column1)
    // FROM (VALUES (1), (NULL)). Text values must therefore carry their own quotes, as in 'abc'.
    std::string sql = "SELECT " + function + "(column1) FROM (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        sql += (i == 0 ? "VALUES (" : ", (") + values[i] + ")";
    }
    return sql + ")";
}

// n copies of value.
std::vector<std::string> times(int n, const std::string& value) {
    return std::vector<std::string>(n, value);
}

// 100 values with class counts 30, 18, 12, 10, 8, 7, 6, 5, 4 for 1 to 9.
std::vector<std::string> hundredValues() {
    // The counts add up to 100. Each value is d*100 + k with k at most 29, so every value is a
    // three-digit number whose first digit is d (for example 129 for d = 1).
    const int counts[] = {30, 18, 12, 10, 8, 7, 6, 5, 4};
    std::vector<std::string> values;
    for (int d = 1; d <= 9; ++d) {
        for (int k = 0; k < counts[d - 1]; ++k) values.push_back(std::to_string(d * 100 + k));
    }
    return values;
}

struct WorkedCase {
    const char* function;
    std::vector<std::string> values;
    // The text that SqlFixture::value returns and that the runner's report shows, including
    // "(null)" for NULL.
    const char* value;  // as the report shows it
};

std::vector<WorkedCase> workedCases() {
    // Worked example: {"1", "1"} puts both values in class 1, giving 2 * (1 - 0.30103) = 1.39794.
    // For {"1", "2"}, the two halves stray by 0.19897 and 0.32391, and the other classes add
    // 0.52288, for 1.04576. Zeros and junk give -1, while all-NULL input gives NULL. The sign, a
    // leading 0., an exponent and '$' are all skipped, so each value in the mixed row lands in
    // class 5.
    return {
        {"benford", {"1", "1"}, "1.39794000867204"},
        {"benford", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "0.537453315989258"},
        {"benford", {"1", "2"}, "1.04575749056068"},
        {"benford", {"5"}, "1.84163750790475"},
        {"benford", hundredValues(), "0.0257574905606751"},
        {"benford", {"0", "0.00"}, "-1"},
        {"benford", {"'0'", "'0.00'", "'abc'"}, "-1"},
        {"benford", {"NULL", "NULL"}, "(null)"},
        {"benford", {"0.5", "5", "-500", "5e3", "'5e3'", "'$5'"}, "1.84163750790475"},
        {"benford", {"1", "'abc'", "1"}, "1.39794000867204"},
        {"benford", {"1", "NULL", "1"}, "1.39794000867204"},
        {"benfordf1", times(10, "1"), "0.0316782373695243"},
        {"benfordf1", {"1", "2"}, "0.990845113142546"},
        {"benfordf1", hundredValues(), "0.999866335168265"},
        {"benfordf1", {"5"}, "N/A 1"},
        {"benfordf1", {"0", "'abc'", "NULL"}, "N/A 0"},
        {"benfordf1", {"NULL"}, "N/A 0"},
        {"benfordf1", times(1000, "1"), "3.00000000037986e-07"},
        {"dbg", {"12", "0", "'abc'", "7.5", "NULL"}, "2"},
        {"dbg", {"3"}, "N/A 1"},
        {"dbg", {"NULL", "'x'"}, "N/A 0"},
        {"dbg", hundredValues(), "100"},
    };
}

// Runs each test against every library in testing::kBothLibraries.
class BenfordAggregates : public ::testing::TestWithParam<Library> {};

TEST_P(BenfordAggregates, WorkedResults) {
    SqlFixture db(GetParam());
    // One database serves every case, since each query reads only its own VALUES list.
    for (const WorkedCase& c : workedCases()) {
        EXPECT_EQ(db.value(over(c.function, c.values)), c.value)
            << c.function << " over " << c.values.size() << " values, first " << c.values[0];
    }
}

TEST_P(BenfordAggregates, EmptyTableWithoutGroupBy) {
    SqlFixture db(GetParam());
    db.exec("CREATE TABLE t(x)");
    // Without GROUP BY the aggregate still yields one row over no input: NULL from benford and
    // "N/A 0" from the other two.
    EXPECT_EQ(db.value("SELECT benford(x) FROM t"), "(null)");
    EXPECT_EQ(db.value("SELECT benfordf1(x) FROM t"), "N/A 0");
    EXPECT_EQ(db.value("SELECT dbg(x) FROM t"), "N/A 0");
    // With GROUP BY an empty table gives no group at all.
    EXPECT_EQ(db.value("SELECT benfordf1(x) FROM t GROUP BY x"), "NO ROW");
}

TEST_P(BenfordAggregates, EachGroupHasItsOwnRecord) {
    SqlFixture db(GetParam());
    // Group 1: two values 1, every expected count 0, statistic 2^2 = 4,
    // which lies between the rows 3.325... (0.95) and 4.168... (0.9).
    db.exec("CREATE TABLE t(g, x);"
            "INSERT INTO t VALUES (1, 1), (1, 1), (2, 5), (3, 1), (3, 2), (4, NULL), (4, 'abc');");
    // Group 4 holds only NULL and 'abc'. benford gives -1 there rather than NULL, matching the
    // worked case with junk text.
    EXPECT_EQ(db.rows("SELECT g, benford(x), benfordf1(x), dbg(x) FROM t GROUP BY g ORDER BY g"),
              (std::vector<std::string>{
                  "1\t1.39794000867204\t0.909973168098716\t2",
                  "2\t1.84163750790475\tN/A 1\tN/A 1",
                  "3\t1.04575749056068\t0.990845113142546\t2",
                  "4\t-1\tN/A 0\tN/A 0",
              }));
}

TEST_P(BenfordAggregates, ArgumentCountIsChecked) {
    SqlFixture db(GetParam());
    // A wrong argument count comes back from the fixture as an "ERROR: " line carrying SQLite's
    // message.
    EXPECT_EQ(db.value("SELECT benford(1, 2)"),
              "ERROR: wrong number of arguments to function benford()");
    EXPECT_EQ(db.value("SELECT dbg()"), "ERROR: wrong number of arguments to function dbg()");
}

// INTEGER and REAL values reach their class without being rendered; the
// same values stored as their text must give the same results, group by
// group.
TEST_P(BenfordAggregates, NumbersGiveTheResultsOfTheirText) {
    SqlFixture db(GetParam());
    // r and rs hold the same REAL, once as a number and once as its rendered text. i and is_ do
    // the same for an INTEGER.
    db.exec("CREATE TABLE t(g INTEGER, r REAL, rs TEXT, i INTEGER, is_ TEXT)");
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &insert,
                                 nullptr),
              SQLITE_OK);
    // A fixed seed makes every run insert the same 40000 rows.
    std::mt19937_64 random(5);
    std::lognormal_distribution<double> amount(4.0, 3.0);
    std::uniform_int_distribution<int> exponent(-310, 308);
    for (int row = 0; row < 40000; ++row) {
        // 40 groups of 1000 rows each; g % 4 picks the kind of value a group receives.
        const int g = row % 40;
        double r;
        switch (g % 4) {
            case 0:  // amounts in cents
                r = std::round(amount(random) * 100.0) / 100.0;
                break;
            case 1:  // any magnitude
                // A 53-bit integer is scaled by 2 raised to three times an exponent between -310
                // and 308. This spans subnormals through overflow, and an overflow to infinity is
                // turned into 0 further down.
                r = std::ldexp(static_cast<double>(random() >> 11), exponent(random) * 3);
                break;
            case 2:  // near a digit boundary
                // Integer division gives a power of ten from 10^-77 to 10^77. The value then moves
                // one step below or above it by row parity, so the first digit sits right at a 9/1
                // boundary.
                r = std::nextafter(std::pow(10.0, exponent(random) / 4), (row & 1) ? 0.0 : INFINITY);
                break;
            default:  // ties and whole numbers
                // Fifteen-digit whole numbers plus one half, all below 2^50, where a double still
                // holds the .5 exactly.
                r = static_cast<double>(100000000000000LL + static_cast<long long>(random() % 899999999999999LL)) + 0.5;
                break;
        }
        if (row & 2) r = -r;
        // Infinity from overflow cannot be rendered as a number, so it becomes 0, which falls in
        // no class.
        if (!std::isfinite(r)) r = 0.0;
        // A random shift of 0 to 63 bits spreads the integers over every magnitude, with a sign
        // set by bit 2 of the row number.
        const auto i = static_cast<sqlite3_int64>(random() >> (random() % 64)) * ((row & 4) ? -1 : 1);
        const std::string rs = rendering(r);
        const std::string is = std::to_string(i);
        sqlite3_bind_int(insert, 1, g);
        sqlite3_bind_double(insert, 2, r);
        // SQLITE_TRANSIENT makes SQLite copy rs and is, which go out of scope at the end of the
        // iteration.
        sqlite3_bind_text(insert, 3, rs.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, i);
        sqlite3_bind_text(insert, 5, is.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // Resets the statement so the next row can reuse it with fresh bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    for (const char* function : {"benford", "benfordf1", "dbg"}) {
        const std::string f = function;
        const auto numbers = db.rows("SELECT g, " + f + "(r), " + f + "(i) FROM t GROUP BY g");
        const auto texts = db.rows("SELECT g, " + f + "(rs), " + f + "(is_) FROM t GROUP BY g");
        ASSERT_EQ(numbers.size(), 40u);
        // The two queries must match text for text in every group and for each function.
        EXPECT_EQ(numbers, texts) << function;
    }
}

// Names each instantiation after its library.
INSTANTIATE_TEST_SUITE_P(Libraries, BenfordAggregates, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

// Puts every worked case into one script. Each case's rows go into table v under a key such as
// "benford#1", and one UNION ALL query selects each key's aggregate in order, so the report must
// list the keys with their values under the header k and result.
TEST(BenfordThroughTheRunner, WorkedResultsInTheReport) {
    std::string sql = "CREATE TABLE v(k TEXT, x);\n";
    std::string select;
    std::string expected = "k\tresult\n";
    int caseNumber = 0;
    for (const WorkedCase& c : workedCases()) {
        const std::string key = std::string(c.function) + "#" + std::to_string(++caseNumber);
        sql += "INSERT INTO v VALUES ";
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            sql += (i == 0 ? "('" : ", ('") + key + "', " + c.values[i] + ")";
        }
        sql += ";\n";
        select += std::string(select.empty() ? "" : "\nUNION ALL ") + "SELECT '" + key + "' AS k, " +
                  c.function + "(x) AS result FROM v WHERE k = '" + key + "'";
        expected += key + "\t" + c.value + "\n";
    }
    sql += select + ";\n";
    const testing::CliRun run = testing::runCli(sql);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report, expected);
    // Trace messages such as "invalid numDigits..." must not reach the runner's standard output.
    EXPECT_EQ(run.stdoutText.find("invalid"), std::string::npos);
}


// The demo's main job: the first-digit test per account of the sample
// ledger. The benford figures are checked against a plain computation over
// the amounts' rendered text; the planted anomaly (account 6100) must fail.
TEST(BenfordSampleJob, FirstDigitTestPerAccount) {
    const std::string run = LEDGRIX_RUN;
    // The generator sits beside the runner. rfind + 1 keeps the trailing slash, and if the path
    // has no slash, npos + 1 wraps to 0, which leaves just the bare program name.
    const std::string generator = run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
    const std::string dir = testing::makeTempDir();
    // The generator must exit with 0. Its error output is discarded.
    ASSERT_EQ(std::system(("'" + generator + "' '" + dir + "/ledger.db' 2>/dev/null").c_str()), 0);

    // Reference: first-digit counts per account from the rendered amounts.
    SqlFixture db;
    db.exec("ATTACH '" + dir + "/ledger.db' AS l");
    std::map<std::string, std::array<int, 10>> counts;
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "SELECT account, amount FROM l.journal", -1, &select, nullptr),
              SQLITE_OK);
    while (sqlite3_step(select) == SQLITE_ROW) {
        // map::operator[] value-initializes the array, so each new account's counts start at zero.
        auto& c = counts[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))];
        const std::string text = rendering(sqlite3_column_double(select, 1));
        const std::size_t at = text.find_first_of("123456789");
        // Amounts whose rendering has no digit from 1 to 9 (zero) go to slot 0, which the totals
        // leave out.
        ++c[at == std::string::npos ? 0 : text[at] - '0'];
    }
    sqlite3_finalize(select);
    ASSERT_EQ(counts.size(), 30u);

    const testing::CliRun report = testing::runCli(
        testing::readFile(LEDGRIX_SOURCE_DIR "/examples/sample.sql"), dir + "/ledger.db");
    ASSERT_EQ(report.exitCode, 0) << report.errors;
    std::istringstream lines(report.report);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "account\tname\tlines\tcounted\tbenford\tbenfordf1");
    double previous = 0.0;
    int rows = 0;
    bool sawNotApplicable = false;
    while (std::getline(lines, line)) {
        ++rows;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        ASSERT_EQ(f.size(), 6u) << line;
        const auto& c = counts[f[0]];
        int total = 0;
        for (int d = 1; d <= 9; ++d) total += c[d];
        double deviation = 0.0;
        for (int d = 1; d <= 9; ++d) {
            // The reference figure sums |count/total - log10(1 + 1/d)| over d = 1 to 9, the same
            // deviation benford reports.
            deviation += std::fabs(static_cast<double>(c[d]) / total - std::log10(1.0 + 1.0 / d));
        }
        // Lets the printed figure differ by half a unit in the fourth decimal place, plus a margin
        // for floating-point error.
        EXPECT_NEAR(std::stod(f[4]), deviation, 0.00005 + 1e-12) << line;
        // Below two counted values, both the counted column and benfordf1 read "N/A n".
        if (total < 2) {
            EXPECT_EQ(f[3], "N/A " + std::to_string(total)) << line;
            EXPECT_EQ(f[5], f[3]) << line;
            sawNotApplicable = true;
        } else {
            EXPECT_EQ(f[3], std::to_string(total)) << line;
            // The job lists accounts with p-values first, in ascending order of p, and the N/A
            // rows after them.
            EXPECT_FALSE(sawNotApplicable) << "p-values come before the N/A rows: " << line;
            const double p = std::stod(f[5]);
            EXPECT_GE(p, previous) << line;
            previous = p;
        }
        if (f[0] == "6100") {
            // Account 6100 carries the planted anomaly, so its p-value must fall below 0.001.
            EXPECT_LT(std::stod(f[5]), 0.001) << line;
        }
    }
    EXPECT_EQ(rows, 30);
}

}  // namespace
}  // namespace ledgrix
