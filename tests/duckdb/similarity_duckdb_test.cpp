// The string similarity family on DuckDB where it differs from SQLite by
// design: similar_pairs is an aggregate giving a list of pairs (SQLite's is
// a table that runs a query), checked against SQLite's pairs on generated
// vendor names with 1 and 2 threads and through ledgrix.duckdb_extension;
// and the scalars' DuckDB types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/duckdb/engine_cases.h"
#include "tests/support/sql_fixture.h"
#include "tests/support/vendor_names.h"

namespace ledgrix::testing {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// "(id, 'name'), ..." for generated names, ids 100, 200, ..., then exact
// copies of every 30th name under ids of their own.
std::string nameRows(std::size_t count, std::uint64_t seed) {
    const std::vector<GeneratedName> names = vendorNames(count, seed, 0.15);
    std::string rows;
    std::int64_t id = 0;
    auto add = [&](const std::string& name) {
        if (!rows.empty()) rows += ", ";
        rows += "(" + std::to_string(id += 100) + ", " + quoted(name) + ")";
    };
    for (const GeneratedName& name : names) add(name.name);
    for (std::size_t k = 0; k < names.size(); k += 30) add(names[k].name);
    return rows;
}

// The engine forms of similar_pairs on DuckDB.
enum class Form { OneThread, TwoThreads, Extension };

std::string formName(Form form) {
    switch (form) {
        case Form::OneThread: return "OneThread";
        case Form::TwoThreads: return "TwoThreads";
        case Form::Extension: return "Extension";
    }
    return "";
}

struct DuckDbForm {
    explicit DuckDbForm(Form form)
        : session(form == Form::OneThread ? 1 : 2, form != Form::Extension, form == Form::Extension) {
        if (form == Form::Extension) {
            const QueryResult loaded = session.query(std::string("LOAD '") + LEDGRIX_DUCKDB_EXTENSION_FILE + "'");
            EXPECT_FALSE(loaded.error) << *loaded.error;
        }
    }
    QueryResult query(const std::string& sql) {
        QueryResult result = session.query(sql);
        EXPECT_FALSE(result.error) << sql << ": " << *result.error;
        return result;
    }
    DuckDbSession session;
};

QueryResult sqliteRows(SqlFixture& sqlite, const std::string& sql) {
    QueryResult result = querySqlite(sqlite.db(), sql);
    EXPECT_FALSE(result.error) << sql << ": " << *result.error;
    return result;
}

class SimilarPairsOnDuckDb : public ::testing::TestWithParam<Form> {};

// 3,100 names spread over 320,000 rows (the rest NULL names, which take no
// part), so that two threads each collect a part and the parts merge.
TEST_P(SimilarPairsOnDuckDb, GivesSqlitesPairsInSqlitesOrder) {
    const std::string rows = nameRows(3000, 20261213);
    SqlFixture sqlite;
    sqlite.exec("CREATE TABLE names(id INTEGER, name TEXT); INSERT INTO names VALUES " + rows + ";");
    DuckDbForm duck(GetParam());
    duck.query("CREATE TABLE named(id BIGINT, name VARCHAR)");
    duck.query("INSERT INTO named VALUES " + rows);
    duck.query("CREATE TABLE names AS SELECT r AS id, named.name FROM range(1, 320001) t(r) "
               "LEFT JOIN named ON named.id = r ORDER BY r");

    for (const int k : {0, 1, 2, 3}) {
        const std::string ks = std::to_string(k);
        const QueryResult expected =
            sqliteRows(sqlite, "SELECT id1, text1, id2, text2, distance FROM similar_pairs('SELECT id, name FROM names', " + ks + ")");
        const QueryResult actual =
            duck.query("SELECT unnest(similar_pairs(id, name, " + ks + "), recursive := true) FROM names");
        EXPECT_GT(expected.rows.size(), k == 0 ? 90u : 250u) << "k " << k;
        const auto unlike = sameResult(expected, actual);
        EXPECT_FALSE(unlike) << "k " << k << "\n" << unlike.value_or("");
    }
}

// Text ids order by their bytes ('1000' before '200'), as SQLite orders
// TEXT values; a group is one of SQLite's blocks.
TEST_P(SimilarPairsOnDuckDb, TextIdsAndGroupsAreSqlitesOrderAndBlocks) {
    const std::string rows = nameRows(2000, 7);
    SqlFixture sqlite;
    sqlite.exec("CREATE TABLE names(id INTEGER, name TEXT); INSERT INTO names VALUES " + rows + ";");
    DuckDbForm duck(GetParam());
    duck.query("CREATE TABLE names(id BIGINT, name VARCHAR)");
    duck.query("INSERT INTO names VALUES " + rows);

    const QueryResult expectedText = sqliteRows(
        sqlite, "SELECT id1, text1, id2, text2, distance FROM similar_pairs('SELECT CAST(id AS TEXT), name FROM names', 2)");
    const QueryResult actualText = duck.query(
        "SELECT unnest(similar_pairs(CAST(id AS VARCHAR), name, 2), recursive := true) FROM names");
    EXPECT_GT(expectedText.rows.size(), 200u);
    const auto unlikeText = sameResult(expectedText, actualText);
    EXPECT_FALSE(unlikeText) << unlikeText.value_or("");

    const QueryResult expectedBlocks = sqliteRows(
        sqlite, "SELECT block, id1, text1, id2, text2, distance FROM similar_pairs("
                "'SELECT id, name, lower(substr(name, 1, 1)) FROM names', 3)");
    const QueryResult actualBlocks = duck.query(
        "SELECT block, p.id1, p.text1, p.id2, p.text2, p.distance FROM ("
        "SELECT block, unnest(similar_pairs(id, name, 3)) AS p FROM "
        "(SELECT id, name, lower(substr(name, 1, 1)) AS block FROM names) GROUP BY block) "
        "ORDER BY block, p.id1, p.id2");
    EXPECT_GT(expectedBlocks.rows.size(), 200u);
    const auto unlikeBlocks = sameResult(expectedBlocks, actualBlocks);
    EXPECT_FALSE(unlikeBlocks) << unlikeBlocks.value_or("");
}

INSTANTIATE_TEST_SUITE_P(DuckDbForms, SimilarPairsOnDuckDb,
                         ::testing::Values(Form::OneThread, Form::TwoThreads, Form::Extension),
                         [](const auto& info) { return formName(info.param); });

TEST(SimilarPairsAggregate, NullRowsTakeNoPartAndAnEmptyGroupHasNoPairs) {
    DuckDbSession duck(1);
    const QueryResult result = duck.query(
        "SELECT CAST(similar_pairs(id, name, 1) AS VARCHAR), len(similar_pairs(id, name, 1)) FROM (VALUES (1, 'abc'), (2, NULL), "
        "(NULL, 'abd'), (3, 'abd'), (4, 'xyz')) t(id, name)");
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(describe(result), describe(QueryResult{{{Cell{Cell::Kind::Text, 0, 0.0,
                                                             "[{'id1': 1, 'text1': abc, 'id2': 3, 'text2': abd, 'distance': 1}]"},
                                                        Cell{Cell::Kind::Integer, 1, 0.0, {}}}},
                                                      {}}));
    const QueryResult empty = duck.query("SELECT len(similar_pairs(i, 'a', 1)) FROM range(0) t(i)");
    ASSERT_FALSE(empty.error) << *empty.error;
    ASSERT_EQ(empty.rows.size(), 1u);
    ASSERT_EQ(empty.rows[0].size(), 1u);
    EXPECT_EQ(empty.rows[0][0].str(), "0");
}

// Rows of one id are never paired; they stand in order of their names,
// whatever order the rows came in.
TEST(SimilarPairsAggregate, RowsOfEqualIdsFollowTheirNames) {
    DuckDbSession duck(1);
    for (const std::string values : {"(1, 'abd'), (2, 'abx'), (1, 'abc')", "(2, 'abx'), (1, 'abc'), (1, 'abd')"}) {
        const QueryResult result = duck.query(
            "SELECT unnest(similar_pairs(id, name, 1), recursive := true) FROM (VALUES " + values + ") t(id, name)");
        ASSERT_FALSE(result.error) << *result.error;
        std::vector<std::string> lines;
        for (const Row& row : result.rows) {
            std::string line;
            for (const Cell& cell : row) line += cell.str() + " ";
            lines.push_back(line);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"1 abc 2 abx 1 ", "1 abd 2 abx 1 "})) << values;
    }
}

TEST(SimilarPairsAggregate, MaxDistanceMustBeOneNonNegativeInteger) {
    DuckDbSession duck(1);
    const struct {
        std::string sql;
        std::string message;
    } cases[] = {
        {"SELECT similar_pairs(i, 'a', -1) FROM range(3) t(i)",
         "similar_pairs: max_distance must be a non-negative integer"},
        {"SELECT similar_pairs(i, 'a', CAST(NULL AS BIGINT)) FROM range(3) t(i)",
         "similar_pairs: max_distance must be a non-negative integer"},
        {"SELECT similar_pairs(i, 'a', i) FROM range(3) t(i)",
         "similar_pairs: max_distance must be the same on every row of a group"},
    };
    for (const auto& c : cases) {
        const QueryResult result = duck.query(c.sql);
        ASSERT_TRUE(result.error) << c.sql;
        EXPECT_NE(result.error->find(c.message), std::string::npos) << *result.error;
    }
    // One bound a group: groups may differ.
    const QueryResult grouped = duck.query(
        "SELECT g, len(similar_pairs(i, 'a' || (i % 2), g)) FROM range(6) t(i), (VALUES (0), (1)) b(g) "
        "GROUP BY g ORDER BY g");
    ASSERT_FALSE(grouped.error) << *grouped.error;
    ASSERT_EQ(grouped.rows.size(), 2u);
    EXPECT_EQ(grouped.rows[0][1].str(), "6");   // 'a0' x3 and 'a1' x3: 3 + 3 pairs within 0
    EXPECT_EQ(grouped.rows[1][1].str(), "15");  // every pair within 1
}

// A group that would give more than 10,000,000 pairs fails, as a block
// does on SQLite.
TEST(SimilarPairsAggregate, AGroupOfTooManyPairsFails) {
    DuckDbSession duck(2);
    const QueryResult tooMany = duck.query("SELECT len(similar_pairs(i, 'same', 0)) FROM range(4473) t(i)");
    ASSERT_TRUE(tooMany.error);
    EXPECT_NE(tooMany.error->find("similar_pairs: more than 10000000 pairs within max_distance 0 in one group of "
                                  "4473 rows; group the rows by a block key"),
              std::string::npos)
        << *tooMany.error;
}

// A window frame's list is the aggregate of the frame's rows.
TEST(SimilarPairsAggregate, AWindowFrameGivesItsRowsPairs) {
    DuckDbSession duck(2);
    const QueryResult result = duck.query(
        "SELECT id, len(similar_pairs(id, name, 1) OVER (ORDER BY id ROWS BETWEEN 2 PRECEDING AND CURRENT ROW)) "
        "FROM (VALUES (1, 'ab'), (2, 'ac'), (3, 'zz'), (4, 'zy'), (5, 'zx')) t(id, name) ORDER BY id");
    ASSERT_FALSE(result.error) << *result.error;
    std::vector<std::string> counts;
    for (const Row& row : result.rows) counts.push_back(row[1].str());
    EXPECT_EQ(counts, (std::vector<std::string>{"0", "1", "1", "1", "3"}));
}

// The scalars' DuckDB types: ld and ld_within BIGINT, sim and
// normalize_name VARCHAR.
TEST(SimilarityScalars, HaveTheirDuckDbTypes) {
    DuckDbSession duck(1);
    const QueryResult result = duck.query(
        "SELECT typeof(ld('a', 'b')), typeof(sim('a', 'b')), typeof(ld_within('a', 'b', 1)), "
        "typeof(normalize_name('a'))");
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.rows.size(), 1u);
    std::vector<std::string> types;
    for (const Cell& cell : result.rows[0]) types.push_back(cell.str());
    EXPECT_EQ(types, (std::vector<std::string>{"BIGINT", "VARCHAR", "BIGINT", "VARCHAR"}));
}

// normalize_name takes VARCHAR only on DuckDB: SQLite hands it a number as
// SQLite writes it ("4.0"), which DuckDB's casts would not all repeat, so
// a number is cast by the query, and reads as that cast writes it.
TEST(SimilarityScalars, NormalizeNameTakesTextOnly) {
    DuckDbSession duck(1);
    const QueryResult number = duck.query("SELECT normalize_name(123)");
    ASSERT_TRUE(number.error);
    EXPECT_NE(number.error->find("normalize_name"), std::string::npos) << *number.error;
    const QueryResult cast = duck.query("SELECT normalize_name(CAST(123 AS VARCHAR)), normalize_name(CAST(4.5e0 AS VARCHAR))");
    ASSERT_FALSE(cast.error) << *cast.error;
    ASSERT_EQ(cast.rows.size(), 1u);
    EXPECT_EQ(cast.rows[0][0].str(), "123");
    EXPECT_EQ(cast.rows[0][1].str(), "45");  // the full stop is dropped
}

}  // namespace
}  // namespace ledgrix::testing
