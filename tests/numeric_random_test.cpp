// Numeric and random functions: sqrt, distance, rand, ranuni. SQL cases run
// through the linked library and the loaded extension; the generator's start
// in a fresh process through ledgrix-run and the sqlite3 shell.
#include "core/numeric/random_generator.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sql_fixture.h"

namespace ledgrix {
namespace {

using namespace ledgrix::numeric;
using testing::Library;
using testing::SqlFixture;

// n rows numbered 1..n, to call a function once per row. A query that reads
// a volatile call's value more than once must materialize it first: SQLite
// may copy the call into every place that reads it.
std::string rowsOf(int n) {
    return "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
           std::to_string(n) + ") ";
}

// The first draws of the generator from state 1, worked by hand: 1 * 214013 +
// 2531011 = 2745024, and 2745024 >> 16 = 41; and so on.
const std::vector<int> kFirstDraws = {41, 18467, 6334, 26500, 19169, 15724};

class NumericSql : public testing::LibraryTest {};

INSTANTIATE_TEST_SUITE_P(BothLibraries, NumericSql, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

TEST_P(NumericSql, SquareRootReadsByTheAtofRule) {
    expectAll({
        {"SELECT sqrt(16)", "4"},
        {"SELECT sqrt('16')", "4"},
        {"SELECT sqrt(' 2.25')", "1.5"},
        {"SELECT sqrt('abc')", "0"},
        {"SELECT sqrt('1e4xyz')", "100"},
        {"SELECT sqrt('1e9')", "31622.7766016838"},  // atof reads the exponent
        {"SELECT sqrt('12.7') = sqrt(12.7)", "1"},
        {"SELECT sqrt(2)", "1.4142135623731"},
        {"SELECT typeof(sqrt(16))", "real"},
        {"SELECT sqrt(-1)", "(null)"},  // not a number reads as NULL
        {"SELECT sqrt(NULL)", "ERROR: sqrt requires 1 non-null numeric parameter"},
        {"SELECT sqrt(16, 2)", "ERROR: wrong number of arguments to function sqrt()"},
    });
}

TEST_P(NumericSql, DistanceIsPlanarAndEuclidean) {
    expectAll({
        {"SELECT distance(0, 0, 3, 4)", "5"},
        {"SELECT distance(3, 4, 0, 0)", "5"},
        {"SELECT distance(1, 1, 1, 1)", "0"},
        {"SELECT distance(1.5, 0, 0, 2)", "2.5"},
        {"SELECT distance('x', ' 0', '3abc', '-4')", "5"},
        {"SELECT distance(-1, -1, 2, 3)", "5"},
        {"SELECT distance(0, NULL, 3, 4)", "ERROR: distance requires 4 non-null numeric parameters"},
        {"SELECT distance(NULL, NULL, NULL, NULL)",
         "ERROR: distance requires 4 non-null numeric parameters"},
        {"SELECT distance(0, 0, 3, NULL)", "ERROR: distance requires 4 non-null numeric parameters"},
        {"SELECT distance(0, 0, 3)", "ERROR: wrong number of arguments to function distance()"},
    });
    EXPECT_NEAR(sql.number("SELECT distance(1, 2, 4, 8)"), std::hypot(3.0, 6.0), 1e-12);
}

// Ranges of rand(m) over 3000 draws: the smallest and largest value and how
// many distinct values came up.
TEST_P(NumericSql, RandStaysInItsRange) {
    const struct {
        const char* m;
        int largest;      // every value lies in 0..largest
        int minDistinct;  // at least this many distinct values come up
    } cases[] = {
        {"6", 5, 6},        {"-6", 5, 6},         {"1", 0, 1},          {"-1", 0, 1},
        {"'2.9'", 1, 2},    {"100", 99, 100},     {"0", 32767, 2700},   {"NULL", 32767, 2700},
        {"'abc'", 32767, 2700}, {"40000", 32767, 2700}, {"-2147483648", 32767, 2700},
        {"4294967302", 5, 6},  // atoi keeps the low 32 bits: 6
        {"'1e9'", 0, 1},       // atoi stops at the 'e': 1
        {"'12.7'", 11, 12},    {"12.7", 11, 12},  {"' 86400xyz'", 32767, 2700},
    };
    for (const auto& c : cases) {
        const auto rows = sql.rows(rowsOf(3000) + ", d(x) AS MATERIALIZED (SELECT rand(" + c.m +
                                   ") FROM c) SELECT min(x), max(x), count(DISTINCT x), " +
                                   "sum(typeof(x) = 'integer') FROM d");
        ASSERT_EQ(rows.size(), 1u) << c.m;
        std::istringstream fields(rows[0]);
        long smallest, largest, distinct, integers;
        fields >> smallest >> largest >> distinct >> integers;
        EXPECT_GE(smallest, 0) << c.m;
        EXPECT_LE(largest, c.largest) << c.m;
        EXPECT_GE(distinct, c.minDistinct) << c.m;
        EXPECT_EQ(integers, 3000) << c.m;
        if (c.largest < 100) {
            EXPECT_EQ(smallest, 0) << c.m;
            EXPECT_EQ(largest, c.largest) << c.m;
        }
    }
}

TEST_P(NumericSql, RanuniSpreadsOverTheUnitIntervalWithinOneSecond) {
    // 2000 calls take far less than a second: without an advancing seed
    // offset they would all give the same value (or two, across a second).
    const auto rows = sql.rows(rowsOf(2000) +
                               ", d(u) AS MATERIALIZED (SELECT ranuni(n) FROM c) "
                               "SELECT min(u) >= 0, max(u) < 1, count(DISTINCT u), "
                               "sum(u < 0.5), sum(u * 32768 = CAST(u * 32768 AS INTEGER)) FROM d");
    ASSERT_EQ(rows.size(), 1u);
    std::istringstream fields(rows[0]);
    long atLeastZero, belowOne, distinct, lowerHalf, multiples;
    fields >> atLeastZero >> belowOne >> distinct >> lowerHalf >> multiples;
    EXPECT_EQ(atLeastZero, 1);
    EXPECT_EQ(belowOne, 1);
    EXPECT_GT(distinct, 1800);
    EXPECT_GT(lowerHalf, 850);
    EXPECT_LT(lowerHalf, 1150);
    EXPECT_EQ(multiples, 2000);  // every value is a multiple of 1/32768
}

TEST_P(NumericSql, RanuniTakesAnyArgument) {
    for (const char* argument : {"5", "0", "NULL", "'abc'", "-3.5"}) {
        const double u = sql.number(std::string("SELECT ranuni(") + argument + ")");
        EXPECT_GE(u, 0.0) << argument;
        EXPECT_LT(u, 1.0) << argument;
    }
    EXPECT_EQ(sql.value("SELECT typeof(ranuni(NULL))"), "real");
}

// sqrt and distance are pure: an index may hold their values and a stored
// view may call them where schemas are not trusted. rand and ranuni move the
// process's generator: no index, and a view only where the schema is
// trusted.
TEST_P(NumericSql, OnlyTheGeneratorIsVolatileAndNeedsATrustedSchema) {
    sql.exec("CREATE TABLE t(x INTEGER)");
    const char* kVolatile = "ERROR: non-deterministic functions prohibited in index expressions";
    expectAll({
        {"CREATE INDEX a ON t(sqrt(x))", "NO ROW"},
        {"CREATE INDEX b ON t(distance(x, 0, 0, x))", "NO ROW"},
        {"CREATE INDEX c ON t(rand(x))", kVolatile},
        {"CREATE INDEX d ON t(ranuni(x))", kVolatile},
        {"CREATE VIEW plain AS SELECT sqrt(16) AS s, distance(0, 0, 3, 4) AS d", "NO ROW"},
        {"CREATE VIEW draws AS SELECT rand(1) AS r", "NO ROW"},
        {"CREATE VIEW uniform AS SELECT ranuni(0) < 1 AS u", "NO ROW"},
        {"SELECT r FROM draws", "0"},
        {"SELECT u FROM uniform", "1"},
        {"PRAGMA trusted_schema=OFF", "NO ROW"},
        {"SELECT s || ' ' || d FROM plain", "4.0 5.0"},
        {"SELECT r FROM draws", "ERROR: unsafe use of rand()"},
        {"SELECT u FROM uniform", "ERROR: unsafe use of ranuni()"},
    });
}

// ---- the generator in this process (the linked copy) --------------------------

TEST(Generator, FirstDrawsFromStateOne) {
    std::uint32_t state = 1;
    for (int expected : kFirstDraws) EXPECT_EQ(generatorStep(state), expected);
}

TEST(Generator, RandOfMIsTheDrawsRemainder) {
    SqlFixture sql(Library::Linked);
    const std::string draw = rowsOf(50) + "SELECT group_concat(rand(%), ' ') FROM c";
    auto sequence = [&](const char* m) {
        seedGenerator(987654321);
        std::string text = draw;
        text.replace(text.find('%'), 1, m);
        std::istringstream values(sql.value(text));
        std::vector<long> out;
        for (long v; values >> v;) out.push_back(v);
        return out;
    };
    const auto plain = sequence("0");
    ASSERT_EQ(plain.size(), 50u);
    for (const char* m : {"7", "-7", "'7.9'"}) {
        const auto reduced = sequence(m);
        ASSERT_EQ(reduced.size(), plain.size()) << m;
        for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(reduced[i], plain[i] % 7) << m;
    }
}

TEST(Generator, RandomUniformDrawsDifferAndSpreadWithinOneSecond) {
    std::set<int> seen;
    int bins[8] = {};
    constexpr int kDraws = 16000;
    for (int i = 0; i < kDraws; ++i) {
        const double u = randomUniformAt(30);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        const double scaled = u * 32768;
        ASSERT_EQ(scaled, std::floor(scaled)) << u;
        seen.insert(static_cast<int>(scaled));
        ++bins[static_cast<int>(u * 8)];
    }
    EXPECT_GT(seen.size(), 12000u);
    for (int count : bins) {
        EXPECT_GT(count, kDraws / 8 * 0.85);
        EXPECT_LT(count, kDraws / 8 * 1.15);
    }
}

// Connections on several threads share the one generator without a race:
// every draw is one step of the one sequence, so together the threads draw
// exactly the sequence's first draws, none twice and none lost.
TEST(Generator, ThreadsTogetherDrawTheSequenceOnce) {
    constexpr int kThreads = 4;
    constexpr int kDraws = 20000;
    const std::uint32_t seed = 12345;
    std::uint32_t state = seed;
    std::multiset<int> expected;
    for (int i = 0; i < kThreads * kDraws; ++i) expected.insert(generatorStep(state));

    seedGenerator(seed);
    std::vector<std::vector<int>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            SqlFixture sql(Library::Linked);
            std::istringstream values(sql.value(rowsOf(kDraws) + "SELECT group_concat(rand(0), ' ') FROM c"));
            for (int v; values >> v;) drawn[t].push_back(v);
        });
    }
    for (auto& thread : threads) thread.join();
    std::multiset<int> all;
    for (const auto& d : drawn) {
        EXPECT_EQ(d.size(), static_cast<std::size_t>(kDraws));
        all.insert(d.begin(), d.end());
    }
    EXPECT_TRUE(all == expected);
    // And the generator stands where one thread's draws would have left it.
    EXPECT_EQ(nextRandom(), generatorStep(state));
}

TEST(Generator, SeedOffsetStepsByTheCongruentialRuleAndWraps) {
    EXPECT_EQ(advancedSeedOffset(1), 2745024);          // 214013 + 2531011
    EXPECT_EQ(advancedSeedOffset(0), 2531011);
    EXPECT_EQ(advancedSeedOffset(-1), 2316998);         // 2^32 - 214013 + 2531011, wrapped
    EXPECT_EQ(advancedSeedOffset(20000), -12176285);    // 4282791011 as a signed 32-bit value
}

TEST(NumericCli, WorkedResultsInTheReport) {
    const auto run = testing::runCli(
        "SELECT sqrt('16') AS a, sqrt(' 2.25') AS b, sqrt('abc') AS c, distance(0, 0, 3, 4) AS d,"
        " distance(3, 4, 0, 0) AS e, distance(1, 1, 1, 1) AS f, rand(1) AS g, sqrt(-1) AS h;");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report, "a\tb\tc\td\te\tf\tg\th\n4\t1.5\t0\t5\t5\t0\t0\t(null)\n");

    const auto failed = testing::runCli("SELECT distance(0, NULL, 3, 4);");
    EXPECT_EQ(failed.exitCode, 6);
    EXPECT_NE(failed.errors.find("Error: distance requires 4 non-null numeric parameters"),
              std::string::npos)
        << failed.errors;
}

// ---- a fresh process starts from state 1 ------------------------------------------

TEST(FreshProcess, RunnerDrawsTheSequenceFromStateOne) {
    std::string expected = "rand(0)\n";
    for (int v : kFirstDraws) expected += std::to_string(v) + "\n";
    const auto run = testing::runCli(rowsOf(6) + "SELECT rand(0) FROM c;");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report, expected);

    const auto first = testing::runCli("SELECT rand(10) AS r;");
    EXPECT_EQ(first.report, "r\n1\n");
}

TEST(FreshProcess, RandAfterRanuniContinuesFromTheClockSeed) {
    // In a fresh process the seed offset is 1, so ranuni seeds with the
    // clock's seconds + 1 (1..60), takes the first draw, and the following
    // rand(0) is the second draw from that seed.
    const auto run = testing::runCli("SELECT ranuni(0) AS v; SELECT rand(0);");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::istringstream lines(run.report);
    std::string header, uText, rText;
    std::getline(lines, header);
    std::getline(lines, uText);
    std::getline(lines, rText);
    const double u = std::strtod(uText.c_str(), nullptr);
    const int r = std::atoi(rText.c_str());
    bool matched = false;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::uint32_t state = seed;
        const int first = generatorStep(state);
        const int second = generatorStep(state);
        if (first == u * 32768 && second == r) matched = true;
    }
    EXPECT_TRUE(matched) << run.report;
}

TEST(FreshProcess, ExtensionInTheShellDrawsTheSequenceFromStateOne) {
    const std::string path = LEDGRIX_EXTENSION_PATH;
    const std::string stem = path.substr(0, path.size() - 3);
    const std::string dir = testing::makeTempDir();
    const std::string command = testing::extensionHost("sqlite3 :memory: -cmd '.load " + stem + "' '" + rowsOf(6) +
                                                       "SELECT rand(0) FROM c' >'" + dir + "/out' 2>&1");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::readFile(dir + "/out");
    std::string expected;
    for (int v : kFirstDraws) expected += std::to_string(v) + "\n";
    EXPECT_EQ(testing::readFile(dir + "/out"), expected);
}

}  // namespace
}  // namespace ledgrix
