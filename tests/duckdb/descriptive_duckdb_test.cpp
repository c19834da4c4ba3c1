// The descriptive, regression and classic first-digit aggregates on DuckDB
// against SQLite: too small a group, whose message SQLite gives as the
// group's value, is NULL on DuckDB (DuckDB's own stddev_samp gives NULL
// there too), while a wrong argument still fails the statement; and on a
// table large enough
// for DuckDB to split it across threads, grouped and windowed values agree
// bit for bit with SQLite's on one and two threads (the records merge
// exactly).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/duckdb/engine_cases.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

struct TooSmallGroup {
    std::string sql;
    std::string message;
};

const std::vector<TooSmallGroup> kTooSmallGroups = {
    {"SELECT sigma(x) FROM (SELECT 1 AS x) AS v", "sigma requires at least 2 rows"},
    {"SELECT dispersion(x) FROM (SELECT 1 AS x) AS v WHERE x > 1", "dispersion requires at least 1 row"},
    {"SELECT rsmax(x) FROM (SELECT 4 AS x UNION ALL SELECT -2) AS v", "N/A"},
    {"SELECT rsmin(x) FROM (SELECT 0 AS x UNION ALL SELECT 5) AS v", "N/A"},
    {"SELECT benfordf1(x) FROM (SELECT 123 AS x) AS v", "N/A 1"},
    {"SELECT dbg(x) FROM (SELECT 'abc' AS x UNION ALL SELECT '0.00') AS v", "N/A 0"},
    {"SELECT g, sigma(x) FROM (SELECT 1 AS g, 1 AS x UNION ALL SELECT 1, 2 UNION ALL SELECT 2, 3) AS v "
     "GROUP BY g ORDER BY g",
     "sigma requires at least 2 rows"},
};

TEST(ClassicAggregatesOnDuckDb, TooSmallGroupsAreNullWhereSqliteGivesTheMessageAsTheValue) {
    SqlFixture sqlite;
    DuckDbSession duck(1);
    for (const TooSmallGroup& c : kTooSmallGroups) {
        const QueryResult onSqlite = querySqlite(sqlite.db(), c.sql);
        ASSERT_FALSE(onSqlite.error) << c.sql << ": " << *onSqlite.error;
        ASSERT_FALSE(onSqlite.rows.empty()) << c.sql;
        const Cell& value = onSqlite.rows.back().back();
        EXPECT_EQ(value.kind, Cell::Kind::Text) << c.sql;
        EXPECT_EQ(value.text, c.message) << c.sql;

        const QueryResult onDuck = duck.query(c.sql);
        ASSERT_FALSE(onDuck.error) << c.sql << ": " << *onDuck.error;
        ASSERT_EQ(onDuck.rows.size(), onSqlite.rows.size()) << c.sql;
        EXPECT_EQ(onDuck.rows.back().back().kind, Cell::Kind::Null) << c.sql << " gave\n" << describe(onDuck);
        // Any other row is the same value in both engines.
        for (std::size_t r = 0; r + 1 < onSqlite.rows.size(); ++r) {
            EXPECT_TRUE(onDuck.rows[r] == onSqlite.rows[r]) << c.sql << " row " << r;
        }
    }
}

TEST(ClassicAggregatesOnDuckDb, AWrongArgumentStillFailsTheStatementWithTheClassicMessage) {
    DuckDbSession duck(2);
    const QueryResult onDuck =
        duck.query("SELECT stringer_bound(x, 100, 9.5e-1, 'nope') FROM (SELECT 5e-1 AS x) AS v");
    ASSERT_TRUE(onDuck.error) << describe(onDuck);
    EXPECT_NE(onDuck.error->find("correction must be 'none', 'meikle', 'lta' or 'pvz'"), std::string::npos)
        << *onDuck.error;
}

TEST(ClassicAggregatesOnDuckDb, SmallGroupsWithoutAMessageAreNullAsOnSqlite) {
    SqlFixture sqlite;
    DuckDbSession duck(2);
    const std::string sql =
        "SELECT slope(x, x), intercept(x, x), corrcoeff(x, x), benford(x) FROM (SELECT 7 AS x) AS v "
        "UNION ALL SELECT slope(x, x), intercept(x, x), corrcoeff(x, x), benford(x) "
        "FROM (SELECT 7 AS x) AS v WHERE x > 7";
    const QueryResult onSqlite = querySqlite(sqlite.db(), sql);
    const QueryResult onDuck = duck.query(sql);
    ASSERT_FALSE(onDuck.error) << *onDuck.error;
    ASSERT_EQ(onDuck.rows.size(), 2u);
    EXPECT_EQ(onDuck.rows[0][0].kind, Cell::Kind::Null);
    EXPECT_EQ(onDuck.rows[0][3].kind, Cell::Kind::Real);  // one value with a first digit
    EXPECT_EQ(onDuck.rows[1][3].kind, Cell::Kind::Null);  // no value at all
    const auto unlike = sameResult(onSqlite, onDuck);
    EXPECT_FALSE(unlike) << *unlike;
}

// 300,000 rows: more than two of DuckDB's row groups, so two threads each
// aggregate a part and combine. Amounts from integer arithmetic, the same
// doubles in both engines; 7 accounts; a text form of the units.
constexpr int kRows = 300000;
const char* kColumns =
    "i, i % 7, ((i * 7919) % 100003) * ((i * 31) % 97 + 1) * 1e-2 + ((i * 13) % 1000) * 1e-5, "
    "(i * 104729) % 1000003, CAST((i * 104729) % 1000003 AS VARCHAR)";

void makeTable(auto&& query, const std::string& rows) {
    ASSERT_FALSE(query("CREATE TABLE big(i BIGINT, acct BIGINT, amount DOUBLE, units BIGINT, label VARCHAR)").error);
    const QueryResult filled = query("INSERT INTO big SELECT " + std::string(kColumns) + " FROM " + rows);
    ASSERT_FALSE(filled.error) << *filled.error;
}

const std::vector<std::string> kQueries = {
    "SELECT acct, count(*), sigma(amount), dispersion(amount), sigma(units), dispersion(label) FROM big "
    "GROUP BY acct ORDER BY acct",
    "SELECT sigma(amount), sigma(label), dispersion(units), rsmax(amount), rsmin(amount), rsmax(label), "
    "rsmin(units) FROM big",
    "SELECT acct, rsmax(amount), rsmin(amount), rsmax(units), rsmin(label) FROM big GROUP BY acct ORDER BY acct",
    "SELECT acct, slope(units, amount), intercept(units, amount), corrcoeff(units, amount), slope(i, label), "
    "corrcoeff(amount, amount * 3) FROM big GROUP BY acct ORDER BY acct",
    "SELECT slope(units, amount), intercept(amount, units), corrcoeff(i, amount) FROM big",
    "SELECT acct, benford(amount), benfordf1(amount), dbg(amount), benford(label), benfordf1(units) FROM big "
    "GROUP BY acct ORDER BY acct",
    "SELECT benford(amount), benfordf1(units), dbg(label) FROM big",
    "SELECT i, sigma(amount) OVER w, dispersion(units) OVER w, rsmax(amount) OVER w, rsmin(amount) OVER w, "
    "slope(units, amount) OVER w, corrcoeff(units, amount) OVER w, benford(amount) OVER w, "
    "benfordf1(amount) OVER w, dbg(units) OVER w FROM big WHERE i % 1000 < 150 "
    "WINDOW w AS (ORDER BY i ROWS BETWEEN 99 PRECEDING AND 1 FOLLOWING) ORDER BY i",
    "SELECT i, sigma(units) OVER w, dispersion(amount) OVER w, intercept(units, amount) OVER w, "
    "rsmin(units) OVER w FROM big WHERE i < 20000 "
    "WINDOW w AS (PARTITION BY acct ORDER BY i ROWS BETWEEN 50 PRECEDING AND 50 FOLLOWING) ORDER BY i",
};

TEST(ClassicAggregatesOnDuckDb, GroupedAndWindowedValuesAgreeBitForBitOnOneAndTwoThreads) {
    SqlFixture sqlite;
    auto onSqlite = [&](const std::string& sql) { return querySqlite(sqlite.db(), sql); };
    makeTable(onSqlite, "(WITH RECURSIVE s(i) AS (SELECT CAST(1 AS BIGINT) UNION ALL SELECT i + 1 FROM s WHERE i < " +
                            std::to_string(kRows) + ") SELECT i FROM s)");
    std::array<DuckDbSession, 2> ducks{DuckDbSession(1), DuckDbSession(2)};
    for (DuckDbSession& duck : ducks) {
        makeTable([&](const std::string& sql) { return duck.query(sql); },
                  "(SELECT range AS i FROM range(1, " + std::to_string(kRows + 1) + ") ORDER BY i)");
    }
    for (const std::string& sql : kQueries) {
        const QueryResult reference = onSqlite(sql);
        ASSERT_FALSE(reference.error) << sql << ": " << *reference.error;
        ASSERT_FALSE(reference.rows.empty()) << sql;
        for (const Row& row : reference.rows) {
            for (const Cell& cell : row) EXPECT_EQ(cell.kind == Cell::Kind::Text, false) << sql;
        }
        for (std::size_t t = 0; t < ducks.size(); ++t) {
            const QueryResult onDuck = ducks[t].query(sql);
            ASSERT_FALSE(onDuck.error) << sql << " (" << t + 1 << " threads): " << *onDuck.error;
            const auto unlike = sameResult(reference, onDuck);
            EXPECT_FALSE(unlike) << sql << " (" << t + 1 << " threads)\n" << unlike.value_or("");
        }
    }
}

// DuckDB has variance and stddev of its own, which an extension cannot
// replace: there they are DuckDB's sample variance and standard deviation,
// the same figures but for the last bits, NULL (not SQLite's message) for
// fewer than two rows, and without a reading of texts.
TEST(ClassicAggregatesOnDuckDb, VarianceAndStddevAreDuckDbsOwn) {
    SqlFixture sqlite;
    DuckDbSession duck(1);
    const std::string rows = "(SELECT 1000000001 AS x UNION ALL SELECT 1000000002 UNION ALL SELECT 1000000006) AS v";
    const QueryResult onSqlite = querySqlite(sqlite.db(), "SELECT variance(x), stddev(x) FROM " + rows);
    const QueryResult onDuck = duck.query("SELECT variance(x), stddev(x) FROM " + rows);
    ASSERT_FALSE(onSqlite.error) << *onSqlite.error;
    ASSERT_FALSE(onDuck.error) << *onDuck.error;
    ASSERT_EQ(onDuck.rows.size(), 1u);
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(onDuck.rows[0][k].kind, Cell::Kind::Real);
        EXPECT_TRUE(onDuck.rows[0][k].matches(onSqlite.rows[0][k].str())) << k << ": " << onDuck.rows[0][k].str();
    }
    EXPECT_EQ(onSqlite.rows[0][0].real, 7.0);

    const QueryResult single = duck.query("SELECT variance(x), stddev(x) FROM (SELECT 5 AS x) AS v");
    ASSERT_FALSE(single.error) << *single.error;
    EXPECT_EQ(single.rows[0][0].kind, Cell::Kind::Null);
    EXPECT_EQ(single.rows[0][1].kind, Cell::Kind::Null);
    const QueryResult texts = duck.query("SELECT stddev(x) FROM (SELECT ' 5' AS x UNION ALL SELECT '7') AS v");
    EXPECT_TRUE(texts.error) << describe(texts);
}

}  // namespace
}  // namespace ledgrix::testing
