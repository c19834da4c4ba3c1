// Audit sampling on DuckDB: the evaluation aggregates grouped, windowed and
// over a whole table large enough for two threads to combine their parts,
// against SQLite bit for bit; and where the engines differ by design (a
// NaN only DuckDB has; DuckDB's types, which take no text for a number and
// no number for a model's name), each engine's own answer.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/duckdb/engine_cases.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

// Findings of 300,000 sampled items (more than two of DuckDB's row groups),
// the same values in both engines from integer arithmetic: most items
// clean, some over- and understated, a few without a taint, 5 strata.
constexpr int kItems = 300000;
const char* const kFindingColumns =
    "i, i % 5, CASE WHEN i % 61 = 0 THEN ((i * 7919) % 250 - 60) * 1e-2 + ((i * 31) % 97) * 1e-9 "
    "WHEN i % 17 = 0 THEN NULL ELSE 0e0 END";

void makeFindings(auto&& query, const std::string& items) {
    ASSERT_FALSE(query("CREATE TABLE items(i BIGINT, stratum BIGINT, taint DOUBLE)").error);
    const QueryResult filled = query("INSERT INTO items SELECT " + std::string(kFindingColumns) + " FROM " + items);
    ASSERT_FALSE(filled.error) << *filled.error;
}

const std::vector<std::string> kComparedQueries = {
    "SELECT stratum, count(*), stringer_bound(taint, 70000, 0.95), stringer_bound(taint, 70000, 0.95, 'meikle'), "
    "stringer_bound(taint, 70000, 0.9, 'lta'), stringer_bound(taint, 70000, 0.9, 'pvz'), "
    "most_likely_error(taint, 70000) FROM items GROUP BY stratum ORDER BY stratum",
    "SELECT stringer_bound(taint, 300000, 0.95, 'meikle'), most_likely_error(taint, 300000) FROM items",
    "SELECT i, stringer_bound(taint, 1000, 0.95, 'pvz') OVER w, most_likely_error(taint, 1000) OVER w FROM items "
    "WHERE i % 1000 < 100 WINDOW w AS (ORDER BY i ROWS BETWEEN 150 PRECEDING AND 10 FOLLOWING) ORDER BY i",
    "SELECT i, stringer_bound(taint, 400, 0.9, 'meikle') OVER w, most_likely_error(taint, 400) OVER w FROM items "
    "WHERE i < 8000 WINDOW w AS (PARTITION BY stratum ORDER BY i ROWS BETWEEN 300 PRECEDING AND CURRENT ROW) "
    "ORDER BY i",
};

TEST(SamplingOnDuckDb, EvaluationsAgreeBitForBitWithSqliteOnOneAndTwoThreads) {
    SqlFixture sqlite;
    makeFindings([&](const std::string& sql) { return querySqlite(sqlite.db(), sql); },
                 "(WITH RECURSIVE s(i) AS (SELECT CAST(1 AS BIGINT) UNION ALL SELECT i + 1 FROM s WHERE i < " +
                     std::to_string(kItems) + ") SELECT i FROM s)");
    std::array<DuckDbSession, 2> ducks{DuckDbSession(1), DuckDbSession(2)};
    for (DuckDbSession& duck : ducks) {
        makeFindings([&](const std::string& sql) { return duck.query(sql); },
                     "(SELECT range AS i FROM range(1, " + std::to_string(kItems + 1) + ") ORDER BY i)");
    }
    for (const std::string& sql : kComparedQueries) {
        const QueryResult reference = querySqlite(sqlite.db(), sql);
        ASSERT_FALSE(reference.error) << sql << ": " << *reference.error;
        ASSERT_GT(reference.rows.size(), 0u) << sql;
        for (DuckDbSession& duck : ducks) {
            const auto unlike = sameResult(reference, duck.query(sql));
            EXPECT_FALSE(unlike) << sql << "\n" << unlike.value_or("");
        }
    }
}

// A NaN reaches the functions only on DuckDB: as a taint it is a row without
// misstatement, as a plan's number it is out of range.
TEST(SamplingOnDuckDb, NaNTaintsAreRowsWithoutMisstatement) {
    DuckDbSession duck(2);
    const QueryResult withNaN = duck.query(
        "SELECT stringer_bound(t, 60, 0.95, 'meikle'), most_likely_error(t, 60), count(*) FROM "
        "(VALUES (0.5::DOUBLE), ('nan'::DOUBLE), (-0.25::DOUBLE), ('nan'::DOUBLE)) v(t)");
    const QueryResult withZero = duck.query(
        "SELECT stringer_bound(t, 60, 0.95, 'meikle'), most_likely_error(t, 60), count(*) FROM "
        "(VALUES (0.5::DOUBLE), (0::DOUBLE), (-0.25::DOUBLE), (0::DOUBLE)) v(t)");
    ASSERT_FALSE(withNaN.error) << *withNaN.error;
    EXPECT_FALSE(sameResult(withZero, withNaN)) << describe(withNaN) << describe(withZero);
    const QueryResult plan = duck.query("SELECT upper_bound(60, 0, 'nan'::DOUBLE, 'poisson')");
    ASSERT_TRUE(plan.error);
    EXPECT_NE(plan.error->find("upper_bound: confidence must be in (0, 1)"), std::string::npos) << *plan.error;
}

// SQLite reads a text that looks like a number as that number and words its
// own message for a number where a model's name belongs; DuckDB's types
// admit neither, so the statement fails before any routine runs.
TEST(SamplingOnDuckDb, TextNumbersAndNumberModelsAreSqlitesOnly) {
    SqlFixture sqlite;
    DuckDbSession duck(1);
    for (const std::string table : {"CREATE TABLE plan(materiality VARCHAR, model VARCHAR, code BIGINT)",
                                     "INSERT INTO plan VALUES ('0.01', 'poisson', 7)"}) {
        ASSERT_FALSE(querySqlite(sqlite.db(), table).error) << table;
        ASSERT_FALSE(duck.query(table).error) << table;
    }

    const std::string textNumber = "SELECT sample_size(materiality, 0.95, 0, model) FROM plan";
    const QueryResult onSqlite = querySqlite(sqlite.db(), textNumber);
    ASSERT_FALSE(onSqlite.error) << *onSqlite.error;
    EXPECT_EQ(describe(onSqlite), "> 300\n");
    EXPECT_TRUE(duck.query(textNumber).error);
    // The number read by DuckDB's own cast gives SQLite's answer.
    EXPECT_EQ(describe(duck.query("SELECT sample_size(CAST(materiality AS DOUBLE), 0.95, 0, model) FROM plan")),
              "> 300\n");

    const std::string numberModel = "SELECT upper_bound(60, 0, 0.95, code) FROM plan";
    const QueryResult refused = querySqlite(sqlite.db(), numberModel);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error, "upper_bound: model must be 'poisson', 'binomial' or 'hypergeometric'");
    const QueryResult unbound = duck.query(numberModel);
    ASSERT_TRUE(unbound.error);
    EXPECT_EQ(unbound.error->find("must be"), std::string::npos) << *unbound.error;
}

// A plan of the whole sampling workflow through ledgrix.duckdb_extension
// loaded into a DuckDB of its own, against the linked adapters.
TEST(SamplingOnDuckDb, TheExtensionAnswersAsTheLinkedAdapters) {
    DuckDbSession linked(2);
    DuckDbSession host(2, false, true);
    const QueryResult loaded = host.query(std::string("LOAD '") + LEDGRIX_DUCKDB_EXTENSION_FILE + "'");
    ASSERT_FALSE(loaded.error) << *loaded.error;
    for (const std::string sql : {
             "SELECT sample_size(0.05, 0.95, 0.01, 'binomial'), sample_size(0.05, 0.95, 1, 'hypergeometric', 5000), "
             "upper_bound(93, 1, 0.95, 'binomial')",
             "SELECT sum(mus_hits(c, x, 2500, 1234.5)), sum(mus_cell_hits(c, x, 2500, 99)) FROM "
             "(SELECT x, sum(x) OVER (ORDER BY x) AS c FROM range(1, 2000) t(x))",
             "SELECT x % 3, stringer_bound(CASE WHEN x % 7 = 0 THEN (x % 90) * 1e-2 ELSE 0 END, 1000, 0.95, 'pvz'), "
             "most_likely_error(CASE WHEN x % 7 = 0 THEN (x % 90) * 1e-2 ELSE 0 END, 1000) FROM range(1, 3000) t(x) "
             "GROUP BY 1 ORDER BY 1",
             "SELECT sample_size(1.5, 0.95, 0, 'poisson')",
         }) {
        const QueryResult expected = linked.query(sql);
        EXPECT_EQ(describe(host.query(sql)), describe(expected)) << sql;
    }
}

}  // namespace
}  // namespace ledgrix::testing
