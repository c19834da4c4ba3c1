// The date/time functions on DuckDB: every kind of argument reads as on
// SQLite, DuckDB's own time types are no times here (epoch() turns them into
// one), and the names DuckDB defines itself stay DuckDB's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/duckdb/duckdb_agreement.h"
#include "tests/duckdb/engine_cases.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

// Arguments typed alike by both engines: INTEGER literals (BIGINT on
// DuckDB), REAL literals in exponent form (DOUBLE), texts and NULL.
const std::vector<std::string> kTimeArguments = {
    "0",     "-1",       "86400",  "1000000000", "9223372036854775807", "-9223372036854775807", "1e9",
    "1.27e1", "-5e-1",   "1e20",   "'1e9'",      "' 86400xyz'",         "'abc'",                "''",
    "'12.7'", "'%Y-%j'", "'4294967298'", "NULL",
};

TEST(DateTimeOnDuckDb, EveryKindOfArgumentReadsAsOnSqlite) {
    SqlFixture sqlite;
    DuckDbSession duck(1);
    for (const char* function : {"format_gmtime", "format_localtime", "difftime"}) {
        for (const std::string& a : kTimeArguments) {
            for (const std::string& b : kTimeArguments) {
                const std::string sql = std::string("SELECT ") + function + "(" + a + ", " + b + ")";
                expectDuckDbAgrees(sql, querySqlite(sqlite.db(), sql), duck.query(sql));
            }
        }
    }
}

TEST(DateTimeOnDuckDb, ColumnsOfEveryNumericTypeReadAsTheirBigintOrDouble) {
    DuckDbSession duck(2);
    const QueryResult result = duck.query(
        "SELECT format_gmtime(CAST(86400 AS INTEGER), ''), format_gmtime(CAST(86400 AS HUGEINT), ''), "
        "format_gmtime(CAST(86400.75 AS DECIMAL(18,2)), ''), format_gmtime(CAST(86400 AS FLOAT), ''), "
        "difftime(CAST(5 AS SMALLINT), CAST(7 AS UBIGINT))");
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.rows.size(), 1u);
    const std::vector<std::string> expected = {"1970/01/02T00:00:00Z", "1970/01/02T00:00:00Z", "1970/01/02T00:00:00Z",
                                               "1970/01/02T00:00:00Z", "-2"};
    ASSERT_EQ(result.rows[0].size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_TRUE(result.rows[0][k].matches(expected[k])) << k;
}

// A TIMESTAMP or DATE is no time in seconds: taking one through its text
// would read '2001-09-09 01:46:40' by the atol rule as 2001. DuckDB finds
// no form for it; epoch() gives the seconds.
TEST(DateTimeOnDuckDb, TimestampsAndDatesAreRefusedAndEpochGivesTheirTime) {
    DuckDbSession duck(1);
    for (const std::string sql : {"SELECT format_gmtime(TIMESTAMP '2001-09-09 01:46:40', '')",
                                  "SELECT format_localtime(DATE '2001-09-09', '')",
                                  "SELECT difftime(TIMESTAMP '2001-09-09 01:46:40', 0)"}) {
        const QueryResult refused = duck.query(sql);
        ASSERT_TRUE(refused.error) << sql << "\n" << describe(refused);
        EXPECT_NE(refused.error->find("No function matches"), std::string::npos) << *refused.error;
    }
    const QueryResult result = duck.query(
        "SELECT format_gmtime(epoch(TIMESTAMP '2001-09-09 01:46:40'), ''), "
        "difftime(epoch(TIMESTAMP '2024-03-01 00:00:00'), epoch(DATE '2024-02-28')), "
        "format_gmtime(epoch(TIMESTAMP '1969-12-31 23:59:59.5'), '%Y-%m-%d %H:%M:%S')");
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_TRUE(result.rows[0].at(0).matches("2001/09/09T01:46:40Z"));
    EXPECT_TRUE(result.rows[0].at(1).matches("172800"));
    // -0.5 seconds reads as its text "-0.5", whose atol value is 0.
    EXPECT_TRUE(result.rows[0].at(2).matches("1970-01-01 00:00:00")) << result.rows[0].at(2).str();
}

// DuckDB defines some of the library's names itself and lets no loaded
// library replace them or add to them: exactly those entries are left to
// it, and registering the rest succeeds beside them.
TEST(NamesDuckDbDefines, AreExactlyTheEntriesLeftToDuckDb) {
    DuckDbSession bare(1, false);
    std::vector<std::string> leftToDuckDb;
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        const QueryResult found = bare.query("SELECT count(*) FROM duckdb_functions() WHERE function_name = '" +
                                             std::string(entry.name) + "'");
        ASSERT_FALSE(found.error) << *found.error;
        const bool duckDbHasIt = found.rows.at(0).at(0).integer > 0;
        EXPECT_EQ(duckDbHasIt, entry.engines == catalogue::Engines::SqliteOnly) << entry.name;
        const bool ours = entry.family == "datetime" || entry.family == "numeric";
        if (ours && entry.engines == catalogue::Engines::SqliteOnly) leftToDuckDb.emplace_back(entry.name);
    }
    EXPECT_EQ(leftToDuckDb, (std::vector<std::string>{"now", "weekday", "age", "sqrt"}));
}

TEST(NamesDuckDbDefines, KeepDuckDbsMeaningWhileSqliteGetsTheLibrarys) {
    DuckDbSession duck(1);
    SqlFixture sqlite;
    const QueryResult types = duck.query("SELECT typeof(now()), typeof(age(TIMESTAMP '2020-01-01')), "
                                         "weekday(DATE '2024-01-07'), sqrt(2.25e0)");
    ASSERT_FALSE(types.error) << *types.error;
    EXPECT_EQ(types.rows.at(0).at(0).text, "TIMESTAMP WITH TIME ZONE");
    EXPECT_EQ(types.rows.at(0).at(1).text, "INTERVAL");
    EXPECT_EQ(types.rows.at(0).at(2).integer, 0);  // DuckDB's Sunday
    EXPECT_EQ(types.rows.at(0).at(3).real, 1.5);
    // The library's forms of these names are not there on DuckDB.
    EXPECT_TRUE(duck.query("SELECT weekday(0, 1)").error);
    EXPECT_TRUE(duck.query("SELECT age(0)").error);
    EXPECT_TRUE(duck.query("SELECT sqrt(-1)").error);  // DuckDB's: out of range; SQLite's: NULL
    // On SQLite the library's forms stand.
    EXPECT_EQ(sqlite.value("SELECT weekday(0, 1) || ' ' || typeof(now()) || ' ' || typeof(age(0))"), "Thu integer real");
    EXPECT_EQ(sqlite.value("SELECT sqrt(-1)"), "(null)");
}

}  // namespace
}  // namespace ledgrix::testing
