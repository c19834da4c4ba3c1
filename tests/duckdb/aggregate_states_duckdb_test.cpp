// The states of the library's aggregates on DuckDB: an error inside a
// window frame beyond DuckDB's first vector of rows, on two threads, fails
// the statement (DuckDB builds a frame's segment tree on both threads, and
// an error raised while building it left the other thread waiting for
// ever); window frames with EXCLUDE give SQLite's values and end every
// state they make (the sanitizer build's leak check watches these); and the
// sequence tests read DuckDB's wider integer and decimal columns exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/duckdb/duckdb_agreement.h"
#include "tests/duckdb/engine_cases.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

// 3,000 rows stored out of order (so DuckDB sorts them into more than one
// vector and builds the frames' segment tree on both threads), one row
// (i = 2500) unlike the others in x, n and the digit test.
constexpr int kRows = 3000;
const std::string kTable = "CREATE TABLE t AS SELECT i, CASE WHEN i = 2500 THEN 1.5e0 ELSE i * 1e0 END AS x, "
                           "CASE WHEN i = 2500 THEN 50 ELSE 100 END AS n, "
                           "CASE WHEN i = 2500 THEN 'F2' ELSE 'F1' END AS test, "
                           "CASE WHEN i % 7 = 0 THEN 2.5e-1 ELSE 0e0 END AS taint FROM ";

struct FailingFrame {
    std::string sql;
    std::string message;
};

const std::vector<FailingFrame> kFailingFrames = {
    {"SELECT i, seq_missing(x) OVER (ORDER BY i ROWS BETWEEN 3 PRECEDING AND CURRENT ROW) FROM t ORDER BY i",
     "seq_missing(): n must be an integer"},
    {"SELECT i, stringer_bound(taint, n, 9.5e-1) OVER (ORDER BY i ROWS BETWEEN 3 PRECEDING AND CURRENT ROW) "
     "FROM t ORDER BY i",
     "stringer_bound"},
    {"SELECT i, benford_mad(x, test) OVER (ORDER BY i ROWS BETWEEN 3 PRECEDING AND CURRENT ROW) FROM t ORDER BY i",
     "benford_mad(): the test must be the same in every row"},
    {"SELECT seq_missing(x) FROM t", "seq_missing(): n must be an integer"},
    {"SELECT i % 5, seq_repeats(x) FROM t GROUP BY 1 ORDER BY 1", "seq_repeats(): n must be an integer"},
    {"SELECT i % 5, seq_gaps(x) OVER (PARTITION BY i % 5 ORDER BY i ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) "
     "FROM t ORDER BY 1",
     "seq_gaps(): n must be an integer"},
};

TEST(AggregateStatesOnDuckDb, AnErrorInsideAWindowFrameFailsTheStatementOnTwoThreads) {
    SqlFixture sqlite;
    ASSERT_FALSE(querySqlite(sqlite.db(), kTable + "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s "
                                                   "WHERE i < " + std::to_string(kRows) + ") SELECT i FROM s)")
                     .error);
    for (const int threads : {1, 2}) {
        DuckDbSession duck(threads);
        const QueryResult made = duck.query(kTable + "(SELECT range AS i FROM range(1, " + std::to_string(kRows + 1) +
                                            ") ORDER BY (range * 7919) % 3001)");
        ASSERT_FALSE(made.error) << *made.error;
        for (const FailingFrame& c : kFailingFrames) {
            const QueryResult onDuck = duck.query(c.sql);
            ASSERT_TRUE(onDuck.error) << c.sql << " (" << threads << " threads) gave\n" << describe(onDuck);
            EXPECT_NE(onDuck.error->find(c.message), std::string::npos) << c.sql << ": " << *onDuck.error;
            const QueryResult onSqlite = querySqlite(sqlite.db(), c.sql);
            expectDuckDbAgrees(c.sql, onSqlite, onDuck);
        }
        // The session is still usable: the failed statements left nothing
        // behind that a later one would meet.
        const QueryResult after = duck.query("SELECT seq_missing(i) FROM t WHERE i <> 2500");
        ASSERT_FALSE(after.error) << *after.error;
        EXPECT_EQ(after.rows.at(0).at(0).integer, 1);
    }
}

// Frames with EXCLUDE over records that hold values of their own, against
// SQLite bit for bit. DuckDB evaluates such a frame as two parts and merges
// the second into the first; the sanitizer build's leak check fails this
// test when any of those states is left undestroyed.
const std::vector<std::string> kExcludeFrames = {
    "SELECT i, seq_gaps(n) OVER w, seq_missing(n) OVER w, seq_repeats(n) OVER w FROM e "
    "WINDOW w AS (ORDER BY i ROWS BETWEEN 40 PRECEDING AND 40 FOLLOWING EXCLUDE CURRENT ROW) ORDER BY i",
    "SELECT i, rsmax(x) OVER w, rsmin(x) OVER w, benford_ks(x, 'F1') OVER w, benford_table(n, 'F1') OVER w FROM e "
    "WINDOW w AS (ORDER BY g GROUPS BETWEEN 4 PRECEDING AND 4 FOLLOWING EXCLUDE GROUP) ORDER BY i",
    "SELECT i, stringer_bound(taint, 100, 9.5e-1) OVER w, seq_gaps(n, 3) OVER w FROM e "
    "WINDOW w AS (ORDER BY g RANGE BETWEEN 2 PRECEDING AND 2 FOLLOWING EXCLUDE TIES) ORDER BY i",
    "SELECT i, seq_missing(n) OVER w, benford_ks(x, 'F2') OVER w FROM e "
    "WINDOW w AS (PARTITION BY g % 3 ORDER BY i ROWS BETWEEN UNBOUNDED PRECEDING AND 5 FOLLOWING EXCLUDE CURRENT ROW) "
    "ORDER BY i",
};

TEST(AggregateStatesOnDuckDb, ExcludeFramesGiveSqlitesValuesOnOneAndTwoThreads) {
    // g: i divided by 7 without a division (DuckDB's / gives a DOUBLE).
    const std::string columns = "i, (i - i % 7) / 7, (i * 7919) % 5003 * 1e-1 + 1e0, (i * 104729) % 4001, "
                                "CASE WHEN i % 9 = 0 THEN 3.5e-1 ELSE 0e0 END";
    const std::string create = "CREATE TABLE e(i BIGINT, g BIGINT, x DOUBLE, n BIGINT, taint DOUBLE)";
    SqlFixture sqlite;
    ASSERT_FALSE(querySqlite(sqlite.db(), create).error);
    ASSERT_FALSE(querySqlite(sqlite.db(), "INSERT INTO e WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                          "FROM s WHERE i < 5000) SELECT " + columns + " FROM s")
                     .error);
    for (const int threads : {1, 2}) {
        DuckDbSession duck(threads);
        ASSERT_FALSE(duck.query(create).error);
        const QueryResult filled =
            duck.query("INSERT INTO e SELECT " + columns + " FROM (SELECT range AS i FROM range(1, 5001))");
        ASSERT_FALSE(filled.error) << *filled.error;
        for (const std::string& sql : kExcludeFrames) {
            const QueryResult reference = querySqlite(sqlite.db(), sql);
            ASSERT_FALSE(reference.error) << sql << ": " << *reference.error;
            const QueryResult onDuck = duck.query(sql);
            ASSERT_FALSE(onDuck.error) << sql << " (" << threads << " threads): " << *onDuck.error;
            const auto unlike = sameResult(reference, onDuck);
            EXPECT_FALSE(unlike) << sql << " (" << threads << " threads)\n" << unlike.value_or("");
        }
    }
}

// DECIMAL, HUGEINT and the unsigned types reach the sequence tests as the
// integers they hold, where a double would merge neighbours beyond 2^53:
// each case's numbers are consecutive, so nothing is missing or repeated.
struct ExactCase {
    std::string values;  // a VALUES list of one column
    std::string type;
};

const std::vector<ExactCase> kExactCases = {
    {"(123456789012345671), (123456789012345672), (123456789012345673)", "DECIMAL(18,0)"},
    {"(123456789012345671), (123456789012345672), (123456789012345673)", "DECIMAL(38,0)"},
    {"(1234567890123456.00), (1234567890123457.00), (1234567890123458.00)", "DECIMAL(20,2)"},
    {"(9007199254740993), (9007199254740994), (9007199254740995)", "HUGEINT"},
    {"(9223372036854775805), (9223372036854775806), (9223372036854775807)", "UBIGINT"},
    {"(-9223372036854775808), (-9223372036854775807), (-9223372036854775806)", "HUGEINT"},
    {"(9007199254740993), (9007199254740994), (9007199254740995)", "UHUGEINT"},
    {"(4294967293), (4294967294), (4294967295)", "UINTEGER"},
    {"(-32768), (-32767), (-32766)", "SMALLINT"},
};

TEST(SequenceTestsOnDuckDb, WideIntegerAndDecimalColumnsReadExactly) {
    for (const int threads : {1, 2}) {
        DuckDbSession duck(threads);
        for (const ExactCase& c : kExactCases) {
            const std::string rows =
                "(SELECT CAST(v AS " + c.type + ") AS v FROM (VALUES " + c.values + ") AS l(v)) AS s";
            const std::string sql = "SELECT seq_missing(v), seq_repeats(v), seq_gaps(v), "
                                    "(SELECT max(m) FROM (SELECT seq_missing(v) OVER (ORDER BY v ROWS BETWEEN 1 PRECEDING AND "
                                    "CURRENT ROW) AS m FROM " + rows + ") AS f), min(typeof(v)) FROM " +
                                    rows;
            const QueryResult result = duck.query(sql);
            ASSERT_FALSE(result.error) << sql << ": " << *result.error;
            ASSERT_EQ(result.rows.size(), 1u) << sql;
            const Row& row = result.rows[0];
            EXPECT_EQ(row[0].kind, Cell::Kind::Integer) << sql;
            EXPECT_EQ(row[0].integer, 0) << sql;
            EXPECT_EQ(row[1].integer, 0) << sql;
            EXPECT_EQ(row[2].text, "[]") << sql;
            EXPECT_EQ(row[3].integer, 0) << sql;
            EXPECT_EQ(row[4].text, c.type) << sql;
        }
        // Gaps name the numbers exactly.
        const QueryResult gaps = duck.query(
            "SELECT seq_gaps(v) FROM (SELECT CAST(v AS DECIMAL(18,0)) AS v FROM (VALUES (123456789012345671), "
            "(123456789012345675)) AS l(v)) AS s");
        ASSERT_FALSE(gaps.error) << *gaps.error;
        EXPECT_EQ(gaps.rows.at(0).at(0).text, "[{\"from\":123456789012345672,\"to\":123456789012345674,\"missing\":3}]");
    }
}

TEST(SequenceTestsOnDuckDb, NumbersBeyondTheIntegerRangeOrWithAFractionAreRefused) {
    const std::vector<FailingFrame> cases = {
        {"SELECT seq_missing(CAST(9223372036854775808 AS UBIGINT))", "seq_missing(): n is beyond the INTEGER range"},
        {"SELECT seq_missing(CAST(-9223372036854775809 AS HUGEINT))", "seq_missing(): n is beyond the INTEGER range"},
        {"SELECT seq_repeats(CAST(99999999999999999999 AS DECIMAL(20,0)))",
         "seq_repeats(): n is beyond the INTEGER range"},
        {"SELECT seq_gaps(CAST(1e19 AS DOUBLE))", "seq_gaps(): n is beyond the INTEGER range"},
        {"SELECT seq_missing(CAST(5.5 AS DECIMAL(9,1)))", "seq_missing(): n must be an integer"},
        {"SELECT seq_missing(CAST(1234567890123456.01 AS DECIMAL(20,2)))", "seq_missing(): n must be an integer"},
        {"SELECT seq_missing(DATE '2024-01-01')", "seq_missing(): n must be an integer"},
        {"SELECT seq_gaps(1, CAST(-1 AS DECIMAL(4,0)))",
         "seq_gaps(): the limit must be an integer of 0 or more"},
    };
    DuckDbSession duck(1);
    for (const FailingFrame& c : cases) {
        const QueryResult result = duck.query(c.sql);
        ASSERT_TRUE(result.error) << c.sql << " gave\n" << describe(result);
        EXPECT_NE(result.error->find(c.message), std::string::npos) << c.sql << ": " << *result.error;
    }
}

}  // namespace
}  // namespace ledgrix::testing
