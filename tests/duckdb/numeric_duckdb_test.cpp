// The numeric and random functions on DuckDB: distance reads every kind of
// argument as on SQLite; rand and ranuni are volatile there and draw from
// the one generator of the process, which SQLite's calls share, also when
// DuckDB runs them on several threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/numeric/random_generator.h"
#include "tests/duckdb/duckdb_agreement.h"
#include "tests/duckdb/engine_cases.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

using numeric::generatorStep;
using numeric::seedGenerator;

const std::vector<std::string> kNumberArguments = {"3", "-4", "2.25e0", "1e300", "' 2.5'", "'1e1xyz'", "'abc'", "NULL"};

TEST(NumericOnDuckDb, DistanceReadsEveryKindOfArgumentAsOnSqlite) {
    SqlFixture sqlite;
    DuckDbSession duck(1);
    for (const std::string& a : kNumberArguments) {
        for (const std::string b : {"-4", "2.25e0", "'1e1xyz'", "NULL"}) {
            for (const std::string c : {"0", "'-1.5'"}) {
                for (const std::string& d : kNumberArguments) {
                    const std::string sql = "SELECT distance(" + a + ", " + b + ", " + c + ", " + d + ")";
                    expectDuckDbAgrees(sql, querySqlite(sqlite.db(), sql), duck.query(sql));
                }
            }
        }
    }
}

// From the same seed both engines draw the same value for every m: m is read
// by the atoi rule alike, whatever its kind.
TEST(NumericOnDuckDb, RandReadsItsBoundAsOnSqlite) {
    SqlFixture sqlite;
    DuckDbSession duck(1);
    for (const std::string m : {"0", "7", "-7", "1", "12.7e0", "1e9", "4294967302", "-2147483648", "'12.7'", "'1e9'",
                                "' 86400xyz'", "'abc'", "NULL"}) {
        const std::string sql = "SELECT rand(" + m + "), rand(" + m + "), rand(" + m + ")";
        seedGenerator(4242);
        const QueryResult onSqlite = querySqlite(sqlite.db(), sql);
        seedGenerator(4242);
        const QueryResult onDuckDb = duck.query(sql);
        expectDuckDbAgrees(sql, onSqlite, onDuckDb);
    }
}

// Volatile: DuckDB calls the function for every row instead of once for the
// constant arguments.
TEST(NumericOnDuckDb, RandAndRanuniAreCalledForEveryRow) {
    DuckDbSession duck(2);
    const QueryResult result = duck.query("SELECT count(DISTINCT rand(0)), count(DISTINCT ranuni(1)), "
                                          "count(DISTINCT rand(1000)), max(rand(1000)) FROM range(3000)");
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_GT(result.rows.at(0).at(0).integer, 2500);
    EXPECT_GT(result.rows.at(0).at(1).integer, 2500);
    // Of 1000 values, about 950 come up in 3000 independent draws; the two
    // threads share the one generator, so which draws this column takes
    // varies from run to run, and the classic generator's draws taken at
    // intervals cover fewer (870 seen). A call folded to one value per
    // statement or per chunk would give a handful.
    EXPECT_GT(result.rows.at(0).at(2).integer, 500);
    EXPECT_GE(result.rows.at(0).at(3).integer, 990);
    EXPECT_LE(result.rows.at(0).at(3).integer, 999);
}

// One generator for the process: DuckDB's draws continue SQLite's.
TEST(NumericOnDuckDb, BothEnginesDrawFromTheOneSequence) {
    SqlFixture sqlite;
    DuckDbSession duck(1);
    std::uint32_t state = 1;
    std::vector<int> expected;
    for (int k = 0; k < 6; ++k) expected.push_back(generatorStep(state));
    seedGenerator(1);
    const QueryResult first = querySqlite(sqlite.db(), "SELECT rand(0)");
    const QueryResult rest = duck.query("SELECT rand(0) FROM range(5)");
    ASSERT_FALSE(first.error || rest.error);
    std::vector<int> drawn = {static_cast<int>(first.rows.at(0).at(0).integer)};
    for (const Row& row : rest.rows) drawn.push_back(static_cast<int>(row.at(0).integer));
    EXPECT_EQ(drawn, expected);
}

// DuckDB's threads share the generator without a race: together they draw
// exactly the sequence's first draws, none twice and none lost.
TEST(NumericOnDuckDb, ThreadsTogetherDrawTheSequenceOnce) {
    constexpr int kRows = 300000;  // more than two row groups, so both threads scan
    DuckDbSession duck(2);
    ASSERT_FALSE(duck.query("CREATE TABLE rows AS SELECT range AS i FROM range(" + std::to_string(kRows) + ")").error);
    // How often each draw comes up among the sequence's first kRows draws.
    const std::uint32_t seed = 987;
    std::uint32_t state = seed;
    std::vector<std::int64_t> expected(32768);
    for (int k = 0; k < kRows; ++k) ++expected[generatorStep(state)];
    seedGenerator(seed);
    const QueryResult drawn = duck.query("SELECT x, count(*) FROM (SELECT rand(0) AS x FROM rows) GROUP BY x");
    ASSERT_FALSE(drawn.error) << *drawn.error;
    std::vector<std::int64_t> counts(32768);
    for (const Row& row : drawn.rows) {
        const std::int64_t x = row.at(0).integer;
        ASSERT_TRUE(x >= 0 && x < 32768) << x;
        counts[x] = row.at(1).integer;
    }
    EXPECT_TRUE(counts == expected);
    EXPECT_EQ(numeric::nextRandom(), generatorStep(state));
}

}  // namespace
}  // namespace ledgrix::testing
