// The digit-analysis suite through SQL, in the linked library and the
// extension: the published sino.forest figures, the argument conventions,
// GROUP BY, JSON that SQLite's json functions read, every aggregate as a
// window function against the plain aggregate over the same rows, the
// sample ledger's planted anomaly, and ledgrix-run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/digits/digit_groups.h"
#include "tests/support/sql_fixture.h"

namespace ledgrix::testing {
namespace {

// ---- Helpers ----

// One row of typed values.
struct Cell {
    int type = SQLITE_NULL;
    double number = 0.0;
    std::string text;
};

// Runs only the first statement in sql and returns every result row as Cells. A prepare error
// records a failure and returns no rows. An error while stepping records a failure but still
// returns the rows read before it.
std::vector<std::vector<Cell>> typedRows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    std::vector<std::vector<Cell>> rows;
    // sqlite3_prepare_v2 leaves the statement null when preparing fails or when the text holds no
    // statement, so there is nothing to step or finalize.
    if (statement == nullptr) return rows;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<Cell> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            Cell cell;
            // The type is read before sqlite3_column_double and sqlite3_column_text. Those calls
            // may convert the stored value, and after a conversion the reported type is no longer
            // meaningful.
            cell.type = sqlite3_column_type(statement, i);
            // Every type gets a double through SQLite's own conversion. NULL gives 0.0, so only
            // the type tells NULL apart from zero.
            cell.number = sqlite3_column_double(statement, i);
            // A NULL column has no text pointer, so its text stays empty.
            if (const auto* text = sqlite3_column_text(statement, i)) cell.text = reinterpret_cast<const char*>(text);
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    // Stepping stops at the first result that is not SQLITE_ROW. Only SQLITE_DONE means the
    // statement ran to its end.
    EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rows;
}

// The leaves of a JSON text by path, read with SQLite's json_tree.
std::map<std::string, Cell> jsonLeaves(sqlite3* db, const std::string& json) {
    std::map<std::string, Cell> leaves;
    sqlite3_stmt* statement = nullptr;
    // json_tree visits every node. Dropping objects and arrays keeps only the leaves, each keyed
    // by its full path, such as '$[0].count'.
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT fullkey, type, atom FROM json_tree(?1) WHERE type NOT IN ('object', 'array')",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text for the statement's lifetime.
    sqlite3_bind_text(statement, 1, json.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Cell cell;
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        // Integer and real leaves both become SQLITE_FLOAT, so 3 and 3.0 compare as numbers. JSON
        // null becomes SQLITE_NULL, and everything else compares by its atom's text.
        cell.type = type == "integer" || type == "real" ? SQLITE_FLOAT : type == "null" ? SQLITE_NULL : SQLITE_TEXT;
        cell.number = sqlite3_column_double(statement, 2);
        if (const auto* text = sqlite3_column_text(statement, 2)) cell.text = reinterpret_cast<const char*>(text);
        leaves[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] = cell;
    }
    sqlite3_finalize(statement);
    return leaves;
}

// Relative tolerance, scaled by the larger magnitude but never by less than 1, so it acts as an
// absolute bound below 1. For example, 1000 and 1000.5 at 1e-3 differ by 0.5 <= 1.0005; 0.001 and
// 0.002 differ by 0.001 <= 1e-3.
bool near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

// Two values agree: numbers to the tolerance (0: exactly), JSON leaf by
// leaf, anything else as text.
void expectSameValue(sqlite3* db, const Cell& actual, const Cell& expected, double tolerance, const std::string& what) {
    // A fatal assertion here returns only from this helper. A type mismatch, such as NULL against
    // a number, skips all further comparison of the pair.
    ASSERT_EQ(actual.type, expected.type) << what << ": " << actual.text << " | " << expected.text;
    if (actual.type == SQLITE_FLOAT) {
        // A tolerance of zero demands equal doubles, not merely close ones.
        if (tolerance == 0.0) {
            EXPECT_EQ(actual.number, expected.number) << what;
        } else {
            EXPECT_TRUE(near(actual.number, expected.number, tolerance)) << what << ": " << actual.text << " | " << expected.text;
        }
        return;
    }
    // Text that opens with a brace or bracket is compared as JSON, leaf by leaf, so key order and
    // number formatting do not matter.
    if (actual.type == SQLITE_TEXT && !actual.text.empty() && (actual.text[0] == '{' || actual.text[0] == '[')) {
        const auto a = jsonLeaves(db, actual.text);
        const auto e = jsonLeaves(db, expected.text);
        // If json_tree rejects a text, its step fails and the map comes back empty. Without the
        // non-empty check, two unreadable texts would pass as equal.
        ASSERT_EQ(a.size(), e.size()) << what;
        ASSERT_FALSE(a.empty()) << what;
        for (const auto& [path, leaf] : e) {
            const auto found = a.find(path);
            ASSERT_NE(found, a.end()) << what << " " << path;
            ASSERT_EQ(found->second.type, leaf.type) << what << " " << path;
            if (leaf.type == SQLITE_FLOAT) {
                // Inside JSON a tolerance of 0 still allows 1e-15 relative, unlike the exact
                // comparison of plain numbers above.
                EXPECT_TRUE(near(found->second.number, leaf.number, tolerance == 0.0 ? 1e-15 : tolerance))
                    << what << " " << path << ": " << found->second.text << " | " << leaf.text;
            } else {
                EXPECT_EQ(found->second.text, leaf.text) << what << " " << path;
            }
        }
        return;
    }
    // INTEGER and NULL cells, and text that is not JSON, compare by their text. NULL has empty
    // text on both sides.
    EXPECT_EQ(actual.text, expected.text) << what;
}

// Builds one multi-row INSERT from the CSV, skipping the header and blank lines. Each line is
// pasted into the SQL as it stands, so it must be a numeric literal.
void loadSinoForest(SqlFixture& sql) {
    sql.exec("CREATE TABLE s(value REAL)");
    std::ifstream in(LEDGRIX_SOURCE_DIR "/tests/fixtures/sino_forest.csv");
    // A fatal failure here leaves only this helper, and the calling test goes on with an empty
    // table.
    ASSERT_TRUE(in) << "sino_forest.csv";
    std::string line;
    std::getline(in, line);  // "value"
    std::string values;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        values += (values.empty() ? "(" : ",(") + line + ")";
        ++count;
    }
    // 772 is also the n that benford_test must report for this data.
    ASSERT_EQ(count, 772);
    sql.exec("INSERT INTO s VALUES " + values);
}

// Joins the first column of every row with single spaces, the form the count lists below are
// written in.
std::string join(const std::vector<std::vector<Cell>>& rows) {
    std::string out;
    for (const auto& row : rows) out += (out.empty() ? "" : " ") + row[0].text;
    return out;
}

// TEST_P and GetParam take their library from the INSTANTIATE_TEST_SUITE_P at the end of the file.
// sql and expectAll come from LibraryTest.
class DigitAnalysis : public LibraryTest {};

// ---- The published figures ----

TEST_P(DigitAnalysis, SinoForestFigures) {
    loadSinoForest(sql);
    // json_each turns benford_table's array into one row per digit group, in array order; ->>
    // 'count' picks each group's count. %s receives the test name.
    const char* countsOf = "SELECT value ->> 'count' FROM json_each((SELECT benford_table(value, '%s') FROM s))";
    char query[200];
    std::snprintf(query, sizeof query, countsOf, "F1");
    // The counts of first digits 1 through 9: 231 + 124 + 97 + 70 + 64 + 54 + 40 + 54 + 38 = 772,
    // every row of the file.
    EXPECT_EQ(join(typedRows(sql.db(), query)), "231 124 97 70 64 54 40 54 38");
    std::snprintf(query, sizeof query, countsOf, "F2");
    // 90 counts, for first-two-digit groups 10 through 99 in order.
    EXPECT_EQ(join(typedRows(sql.db(), query)),
              "36 23 41 20 22 22 20 20 11 16 15 25 13 11 14 8 11 8 10 9 18 11 10 11 8 3 12 7 6 11 7 6 7 5 6 10 14 6 4 5 "
              "12 8 6 8 3 6 4 4 3 10 10 2 6 10 5 5 3 6 1 6 6 5 2 2 2 12 6 2 0 3 4 2 8 5 5 7 3 16 1 3 3 4 9 4 2 1 8 4 2 1");

    // Figures of the reference packages (shared data README), to 1e-12
    // relative, or to the last digit printed where fewer are given.
    const struct {
        const char* sql;
        // tolerance is relative, because the loop below multiplies it by the expected value. An
        // entry such as 1e-14 / 0.0066 therefore becomes an absolute 1e-14 at an expected value
        // near 0.0066.
        double expected, tolerance;
    } figures[] = {
        {"SELECT benford_chi2(value, 'F1') FROM s", 7.6517426989499855, 1e-12},
        {"SELECT benford_p(value, 'F1') FROM s", 0.46820638130036729, 1e-12},
        {"SELECT benford_mad(value, 'F1') FROM s", 0.00659813521951, 1e-14 / 0.0066},
        {"SELECT benford_ks(value, 'F1') FROM s", 0.0228042012272105, 1e-15 / 0.0228},
        {"SELECT benford_test(value, 'F1') ->> 'ks_critical' FROM s", 0.048947, 5e-7 / 0.049},
        {"SELECT benford_chi2(value, 'F2') FROM s", 166.816238777126, 1e-12},
        {"SELECT benford_p(value, 'F2') FROM s", 1.13944590683717e-06, 1e-12},
        {"SELECT benford_mad(value, 'F2') FROM s", 0.00346388687292, 1e-14 / 0.0034},
        {"SELECT benford_ks(value, 'F2') FROM s", 0.0275648453815611, 1e-15 / 0.0275},
        {"SELECT benford_test(value, 'F2') ->> 'chi2' FROM s", 166.816238777126, 1e-12},
        {"SELECT benford_test(value, 'F2') ->> 'p' FROM s", 1.13944590683717e-06, 1e-12},
        {"SELECT benford_test(value, 'F2') ->> 'log_p' FROM s", std::log(1.13944590683717e-06), 1e-12},
        {"SELECT benford_test(value, 'F1') ->> 'mad' FROM s", 0.00659813521951, 1e-14 / 0.0066},
    };
    for (const auto& f : figures) {
        const double actual = sql.number(f.sql);
        EXPECT_NEAR(actual, f.expected, f.tolerance * std::fabs(f.expected)) << f.sql;
    }
    // df is the group count less one: 9 - 1 = 8 for F1 and 90 - 1 = 89 for F2.
    expectAll({
        {"SELECT benford_conformity(value, 'F1') FROM s", "Acceptable conformity"},
        {"SELECT benford_conformity(value, 'F2') FROM s", "Nonconformity"},
        {"SELECT benford_test(value, 'F2') ->> 'conformity' FROM s", "Nonconformity"},
        {"SELECT benford_test(value, 'F1') ->> 'n' FROM s", "772"},
        {"SELECT benford_test(value, 'F1') ->> 'df' FROM s", "8"},
        {"SELECT benford_test(value, 'F2') ->> 'df' FROM s", "89"},
    });
}

// First digits of the ten values: 1 twice (132456, 138744), 2 twice, 3 once, 4 twice, 6 twice, 8
// once, and 5, 7 and 9 not at all. The tolerances are half a unit in the last digit given.
TEST_P(DigitAnalysis, TenValuesFirstDigit) {
    sql.exec("CREATE TABLE t(x); INSERT INTO t VALUES (213), (65468), (878942), (132456), (6878), (32132), "
             "(45665), (41656), (138744), (23465)");
    EXPECT_NEAR(sql.number("SELECT benford_chi2(x, 'F1') FROM t"), 6.458085643, 5e-10);
    EXPECT_NEAR(sql.number("SELECT benford_p(x, 'F1') FROM t"), 0.5960604572, 5e-11);
    EXPECT_NEAR(sql.number("SELECT benford_mad(x, 'F1') FROM t"), 0.06864431, 5e-9);
}

// ---- Conventions ----

TEST_P(DigitAnalysis, DigitGroupsOfValues) {
    // "(null)" is how expectAll shows SQL NULL. Test names match in any case, numeric text with
    // surrounding spaces is read as its number, and text with trailing letters, BLOBs, zero and
    // overflowing literals have no group. benford_share gives NULL for a group outside the test's
    // range or one that is not a whole number.
    expectAll({
        {"SELECT digit_group(100, 'F1')", "1"},
        {"SELECT digit_group(1e-5, 'F2')", "10"},
        {"SELECT digit_group(9.995, 'F2')", "99"},
        {"SELECT digit_group(10, 'F2')", "10"},
        {"SELECT digit_group(9.995, 'L2')", "10"},      // round(9.995) = 10
        {"SELECT digit_group(9.49, 'L2')", "(null)"},   // below 10 after rounding
        {"SELECT digit_group(-4937.25, 'F2')", "49"},
        {"SELECT digit_group(-4937.25, 'C2')", "25"},
        // The exact double decides a half cent: each of these lies a hair below.
        {"SELECT digit_group(9.995, 'C2')", "99"},
        {"SELECT digit_group(0.605, 'C2')", "60"},
        {"SELECT digit_group(3.815, 'C2')", "81"},
        {"SELECT digit_group(-4937.25, 'L2')", "37"},
        {"SELECT digit_group(5, 'F2')", "50"},
        {"SELECT digit_group(5, 'SD')", "0"},
        {"SELECT digit_group(0.1 + 0.2, 'F3')", "300"},
        {"SELECT digit_group(12345678901234567, 'L2')", "67"},  // beyond 2^53, exact
        {"SELECT digit_group(12345678901234567, 'F3')", "123"},
        {"SELECT digit_group(9999999999999999, 'F1')", "1"},    // 15 digits: 1.00000000000000e16
        {"SELECT digit_group('12345678901234567', 'L2')", "67"},  // numeric TEXT
        {"SELECT digit_group(' 4937.25 ', 'sd')", "9"},
        {"SELECT digit_group('1e3', 'f1')", "1"},
        {"SELECT digit_group(0, 'F1')", "(null)"},
        {"SELECT digit_group(NULL, 'F1')", "(null)"},
        {"SELECT digit_group(x'31', 'F1')", "(null)"},
        {"SELECT digit_group('abc', 'F1')", "(null)"},
        {"SELECT digit_group('12abc', 'F1')", "(null)"},
        {"SELECT digit_group(9e999, 'F1')", "(null)"},
        {"SELECT benford_share(1, 'F1')", "0.301029995663981"},
        {"SELECT benford_share('10', 'F2')", "0.0413926851582251"},
        {"SELECT benford_share(0, 'SD')", "0.119679268596881"},
        {"SELECT benford_share(0, 'L2')", "0.01"},
        {"SELECT benford_share(0, 'F1')", "(null)"},
        {"SELECT benford_share(10, 'F1')", "(null)"},
        {"SELECT benford_share(1.5, 'F1')", "(null)"},
        {"SELECT benford_share(NULL, 'F1')", "(null)"},
    });
}

TEST_P(DigitAnalysis, BadCallsAreErrorsNamingTheFunction) {
    // The test column changes from row to row, so benford_test sees a second name after its first
    // and must reject it.
    sql.exec("CREATE TABLE t(x, test); INSERT INTO t VALUES (1, 'F1'), (2, 'F2')");
    // Every message begins with the function's name, then states the rule broken. A test name
    // given as a number, NULL or BLOB is rejected like an unknown name.
    const std::string tests = "the test must be one of 'F1', 'SD', 'F2', 'F3', 'L2', 'C2'";
    expectAll({
        {"SELECT digit_group(1, 'F4')", ("ERROR: digit_group(): " + tests).c_str()},
        {"SELECT digit_group(1, 2)", ("ERROR: digit_group(): " + tests).c_str()},
        {"SELECT digit_group(1, NULL)", ("ERROR: digit_group(): " + tests).c_str()},
        {"SELECT benford_share(1, 'D2')", ("ERROR: benford_share(): " + tests).c_str()},
        {"SELECT benford_share('one', 'F1')", "ERROR: benford_share(): the digit group must be a number"},
        {"SELECT benford_mad(x, 'L1') FROM t", ("ERROR: benford_mad(): " + tests).c_str()},
        {"SELECT benford_table(x, x'4631') FROM t", ("ERROR: benford_table(): " + tests).c_str()},
        {"SELECT benford_test(x, test) FROM t", "ERROR: benford_test(): the test must be the same in every row"},
        {"SELECT benford_p(x) FROM t", "ERROR: wrong number of arguments to function benford_p()"},
        {"SELECT mantissa_arc(x, 1) FROM t", "ERROR: wrong number of arguments to function mantissa_arc()"},
    });
}

// Three values count: '12', 150 and -19.5. All three have first digit 1, so group 1 has count 3
// and a sum of magnitudes 12 + 150 + 19.5 = 181.5, and group 2 has a sum_share of 0.
TEST_P(DigitAnalysis, AggregatesCountNumbersOnly) {
    // NULL, BLOB, non-numeric TEXT and zero are not counted; numeric TEXT is.
    sql.exec("CREATE TABLE t(x); INSERT INTO t VALUES (NULL), (x'3132'), ('abc'), (0), (0.0), ('12'), (150), (-19.5)");
    // distortion_factor keeps only values of 10 or more, collapsed to two integer digits. 12 stays
    // 12 and 150 becomes 15, while -19.5 is left out, so the mean is (12 + 15) / 2. The L2
    // conformity is NULL because L2 has no conformity limits.
    expectAll({
        {"SELECT benford_test(x, 'F1') ->> 'n' FROM t", "3"},
        {"SELECT benford_table(x, 'F1') ->> '$[0].count' FROM t", "3"},
        {"SELECT benford_table(x, 'F1') ->> '$[0].sum' FROM t", "181.5"},
        {"SELECT benford_table(x, 'F1') ->> '$[1].sum_share' FROM t", "0"},
        {"SELECT benford_test(x, 'L2') ->> 'n' FROM t", "3"},
        {"SELECT json_extract(mantissa_arc(x), '$.n') FROM t", "3"},
        {"SELECT distortion_factor(x) FROM t", reportText(100 * ((12.0 + 15.0) / 2 - 39.0865) / 39.0865).c_str()},
        // A group without a counted value, or without rows, gives NULL.
        {"SELECT benford_test(x, 'F1') FROM t WHERE x IS NULL OR x = 0", "(null)"},
        {"SELECT benford_mad(x, 'F1') FROM t WHERE 0", "(null)"},
        {"SELECT benford_conformity(x, 'L2') FROM t", "(null)"},
        {"SELECT mantissa_arc(x) FROM t WHERE 0", "(null)"},
        {"SELECT distortion_factor(x) FROM t WHERE x < 10", "(null)"},
    });
}

TEST_P(DigitAnalysis, SqlGroupsAgreeWithTheDigitRules) {
    // The SQL routines take REAL values by a road of their own; their groups
    // must be digit_groups.h's for every test, value by value and in total.
    sql.exec("CREATE TABLE t(x)");
    // A fixed seed makes every run insert the same 20000 values.
    std::mt19937_64 random(47);
    std::vector<NumericValue> column;
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(sql.db(), "INSERT INTO t VALUES (?1)", -1, &insert, nullptr), SQLITE_OK);
    for (int i = 0; i < 20000; ++i) {
        if (i % 4 == 0) {
            // Shifting the random word right by a random amount spreads integers over every bit
            // width. Every eighth row (i % 8 == 0) is negated, and the cast can also make a value
            // negative.
            const auto v = static_cast<std::int64_t>(random() >> (random() % 64)) * (i % 8 == 0 ? -1 : 1);
            column.push_back(NumericValue::ofInteger(v));
            sqlite3_bind_int64(insert, 1, v);
        } else {
            // Decimal amounts with few digits (whole amounts, exact powers,
            // cents) and arbitrary doubles.
            double v = i % 3 == 0 ? std::bit_cast<double>(random()) : std::pow(10.0, static_cast<int>(random() % 40) - 20) * static_cast<double>(random() % 100000);
            // When i % 3 == 1 the value is rounded to a whole number and divided by 100, so it
            // carries at most two decimals, as cents do.
            if (i % 3 == 1) v = std::round(v) / 100.0;
            // NaN patterns become 1.0, so both sides hold the same value. Infinities are kept and
            // must come back without a group.
            if (std::isnan(v)) v = 1.0;
            column.push_back(NumericValue::ofReal(v));
            sqlite3_bind_double(insert, 1, v);
        }
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // Resetting lets the one prepared INSERT run again for the next bound value.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    for (const char* name : {"F1", "SD", "F2", "F3", "L2", "C2"}) {
        const DigitTest test = *digitTestNamed(name);
        const auto rows = typedRows(sql.db(), std::string("SELECT digit_group(x, '") + name + "') FROM t ORDER BY rowid");
        ASSERT_EQ(rows.size(), column.size());
        std::map<int, long> counts;
        for (std::size_t i = 0; i < column.size(); ++i) {
            // digitGroup returns -1 for a value with no group. Only grouped values are tallied for
            // the table check.
            const int expected = digitGroup(test, column[i]);
            if (expected >= 0) ++counts[expected];
            // A NULL from SQL maps to -1, so "no group" on both sides matches as well.
            ASSERT_EQ(rows[i][0].type == SQLITE_NULL ? -1 : static_cast<int>(rows[i][0].number), expected)
                << name << " row " << i;
        }
        // Each group's count in benford_table must equal the tally from digitGroup. counts[] gives
        // 0 for a group no value reached.
        const auto table = typedRows(sql.db(), std::string("SELECT value ->> 'digits', value ->> 'count' FROM "
                                                           "json_each((SELECT benford_table(x, '") + name + "') FROM t))");
        for (const auto& row : table) {
            EXPECT_EQ(static_cast<long>(row[1].number), counts[static_cast<int>(row[0].number)]) << name << " " << row[0].text;
        }
    }
}

// ---- GROUP BY and JSON ----

TEST_P(DigitAnalysis, GroupsAndJson) {
    sql.exec("CREATE TABLE t(g, x)");
    std::mt19937_64 random(41);
    std::string values;
    for (int i = 0; i < 3000; ++i) {
        // Amounts spread evenly in log10 from 1 to 1e5 in 100000 steps, then rounded to cents. i %
        // 3 puts 1000 rows in each of the groups 0, 1 and 2.
        const double amount = std::round(std::pow(10.0, 5.0 * (random() % 100000) / 100000.0) * 100.0) / 100.0;
        values += (values.empty() ? "(" : ",(") + std::to_string(i % 3) + "," + reportText(amount) + ")";
    }
    sql.exec("INSERT INTO t VALUES " + values);
    for (const char* test : {"F1", "SD", "F2", "F3", "L2", "C2"}) {
        for (const char* function : {"benford_test", "benford_table"}) {
            const std::string call = std::string(function) + "(x, '" + test + "')";
            // Each row of the GROUP BY must equal the same call over a WHERE restricted to that
            // group, to 1e-13.
            const auto grouped = typedRows(sql.db(), "SELECT g, " + call + " FROM t GROUP BY g ORDER BY g");
            ASSERT_EQ(grouped.size(), 3u);
            for (int g = 0; g < 3; ++g) {
                const auto alone = typedRows(sql.db(), "SELECT " + call + " FROM t WHERE g = " + std::to_string(g));
                expectSameValue(sql.db(), grouped[g][1], alone[0][0], 1e-13, call);
                EXPECT_EQ(sql.value("SELECT json_valid(" + call + ") FROM t WHERE g = " + std::to_string(g)), "1");
            }
        }
        const std::string groups = sql.value(std::string("SELECT json_array_length(benford_table(x, '") + test + "')) FROM t");
        // The number of groups per test: F1 has 9 (1-9), SD has 10 (0-9), F2 has 90, F3 has 900,
        // and L2 and C2 each have 100.
        EXPECT_EQ(groups, std::string(test) == "F1" ? "9" : std::string(test) == "F2" ? "90" : std::string(test) == "F3" ? "900"
                                                                                 : std::string(test) == "SD" ? "10" : "100");
    }
    // The most suspicious groups through json_each, as the README shows.
    const auto top = typedRows(sql.db(),
                               "SELECT value ->> 'digits', value ->> 'z' FROM (SELECT benford_table(x, 'F2') AS t FROM t), "
                               "json_each(t) ORDER BY value ->> 'z' DESC LIMIT 3");
    ASSERT_EQ(top.size(), 3u);
    // Only the first two are compared, which checks that ordering by z descends.
    EXPECT_GE(top[0][1].number, top[1][1].number);
    EXPECT_EQ(sql.value("SELECT json_valid(mantissa_arc(x)) FROM t"), "1");
    // L2 has no conformity limits, so its conformity is a JSON null, not a missing key.
    EXPECT_EQ(sql.value("SELECT json_type(benford_test(x, 'L2'), '$.conformity') FROM t"), "null");
    EXPECT_EQ(sql.value("SELECT json_type(benford_test(x, 'F2'), '$.n') FROM t"), "integer");
}

// ---- Window functions ----

struct Frame {
    // Used verbatim inside OVER ( ... ).
    const char* over;       // the OVER clause, within parentheses
    // A WHERE clause over alias v that selects exactly the frame's rows for the outer row, alias
    // w.
    const char* condition;  // the same rows for the correlated subquery (alias v, current row w)
};

// pos runs from 1 to 40 in each partition with no gaps, so ROWS offsets equal pos offsets. t = pos
// / 3 repeats across up to three rows, which makes RANGE frames and EXCLUDE TIES meet peers: for
// pos 4, t is 1, and the peers are pos 3, 4 and 5. The last frame is empty for pos 39 and 40,
// where both sides must give NULL.
const Frame kFrames[] = {
    {"PARTITION BY k", "v.k = w.k"},
    {"PARTITION BY k ORDER BY pos ROWS BETWEEN 3 PRECEDING AND 1 FOLLOWING",
     "v.k = w.k AND v.pos BETWEEN w.pos - 3 AND w.pos + 1"},
    {"PARTITION BY k ORDER BY t RANGE BETWEEN 2 PRECEDING AND CURRENT ROW", "v.k = w.k AND v.t BETWEEN w.t - 2 AND w.t"},
    {"PARTITION BY k ORDER BY pos ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING EXCLUDE CURRENT ROW",
     "v.k = w.k AND v.pos BETWEEN w.pos - 2 AND w.pos + 2 AND v.pos <> w.pos"},
    {"PARTITION BY k ORDER BY t RANGE BETWEEN 3 PRECEDING AND 1 FOLLOWING EXCLUDE TIES",
     "v.k = w.k AND v.t BETWEEN w.t - 3 AND w.t + 1 AND (v.t <> w.t OR v.pos = w.pos)"},
    {"PARTITION BY k ORDER BY pos ROWS BETWEEN 2 FOLLOWING AND 4 FOLLOWING",  // empty at the end
     "v.k = w.k AND v.pos BETWEEN w.pos + 2 AND w.pos + 4"},
};

// Each aggregate with the tolerance its values need: counters alone are
// exact, figures with sums agree to the compensated sums' accuracy.
const struct {
    // The call must contain an X for withArgument to replace.
    const char* call;  // X stands for the argument
    // 0 requires exact equality. A nonzero tolerance is relative, as near uses it.
    double tolerance;
} kWindowCalls[] = {
    {"benford_mad(X, 'F1')", 0},          {"benford_conformity(X, 'F1')", 0}, {"benford_chi2(X, 'SD')", 0},
    {"benford_p(X, 'F2')", 0},            {"benford_ks(X, 'F3')", 0},         {"benford_mad(X, 'L2')", 0},
    {"benford_test(X, 'F1')", 1e-12},     {"benford_test(X, 'C2')", 1e-12},   {"benford_table(X, 'F2')", 1e-12},
    {"benford_table(X, 'SD')", 1e-12},    {"mantissa_arc(X)", 1e-12},         {"distortion_factor(X)", 1e-12},
};

// Replaces only the first X. A call without one would make find return npos and replace throw
// std::out_of_range.
std::string withArgument(const char* call, const std::string& argument) {
    std::string text = call;
    text.replace(text.find('X'), 1, argument);
    return text;
}

TEST_P(DigitAnalysis, WindowValuesEqualThePlainAggregateOverTheFrame) {
    // Two partitions; ties in t; NULLs, BLOBs and texts entering and leaving;
    // large values close together; the first row of a partition leaving.
    sql.exec("CREATE TABLE w(k, pos, t, x)");
    std::mt19937_64 random(43);
    std::string values;
    for (int k = 0; k < 2; ++k) {
        for (int pos = 1; pos <= 40; ++pos) {
            std::string x;
            // Case 0 is NULL and case 1 is a BLOB or non-numeric text; none of these count. Case 2
            // gives integers 1000000001 to 1000000005, large and close together. Case 3 gives
            // numeric text ending in .5 and case 4 negative amounts ending in .25. Every other
            // case gives cent amounts from 1 to about 1e7.
            switch (random() % 8) {
                case 0: x = "NULL"; break;
                case 1: x = random() % 2 ? "x'3132'" : "'abc'"; break;
                case 2: x = std::to_string(1000000001 + random() % 5); break;
                case 3: x = "'" + std::to_string(random() % 100000) + ".5'"; break;
                case 4: x = std::to_string(-static_cast<long>(random() % 100000)) + ".25"; break;
                default: x = reportText(std::round(std::pow(10.0, (random() % 70000) / 10000.0) * 100.0) / 100.0);
            }
            // Integer division pos / 3 gives t, so pos 3, 4 and 5 share t = 1.
            values += (values.empty() ? "(" : ",(") + std::to_string(k) + "," + std::to_string(pos) + "," +
                      std::to_string(pos / 3) + "," + x + ")";
        }
    }
    sql.exec("INSERT INTO w VALUES " + values);
    for (const auto& call : kWindowCalls) {
        for (const auto& frame : kFrames) {
            // The same call twice per row: once as a window function over the frame, once as a
            // plain aggregate in a correlated subquery over the rows the matching condition
            // selects.
            const std::string query = "SELECT " + withArgument(call.call, "w.x") + " OVER (" + frame.over + "), (SELECT " +
                                      withArgument(call.call, "v.x") + " FROM w AS v WHERE " + frame.condition +
                                      ") FROM w ORDER BY k, pos";
            const auto rows = typedRows(sql.db(), query);
            // 80 rows: two partitions of 40.
            ASSERT_EQ(rows.size(), 80u) << query;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                expectSameValue(sql.db(), rows[r][0], rows[r][1], call.tolerance,
                                std::string(call.call) + " OVER (" + frame.over + ") row " + std::to_string(r));
            }
        }
    }
}

// ---- The sample ledger and ledgrix-run ----

TEST_P(DigitAnalysis, SampleLedgerAnomalyIsNonconformity) {
    const std::string run = LEDGRIX_RUN;
    // The sample generator is looked for in the same directory as the ledgrix-run executable.
    const std::string generator = run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
    const std::string dir = makeTempDir();
    // The generator's stderr is discarded; only its exit status is checked.
    ASSERT_EQ(std::system(("'" + generator + "' '" + dir + "/ledger.db' 2>/dev/null").c_str()), 0);
    sql.exec("ATTACH '" + dir + "/ledger.db' AS l");
    // Only amounts of 10 or more enter, so every counted amount has two leading digits for F2.
    EXPECT_EQ(sql.value("SELECT benford_conformity(amount, 'F2') FROM l.journal WHERE account = '6100' AND amount >= 10"),
              "Nonconformity");
    // The most improbable fit of the accounts with 100 lines or more.
    EXPECT_EQ(sql.value("SELECT account FROM l.journal WHERE amount >= 10 GROUP BY account HAVING count(*) >= 100 "
                        "ORDER BY benford_test(amount, 'F2') ->> 'log_p' LIMIT 1"),
              "6100");
    // Its p underflows; its logarithm does not.
    EXPECT_EQ(sql.value("SELECT benford_p(amount, 'F2') FROM l.journal WHERE account = '6100'"), "0");
    // The p of the same test printed as 0 just above, while its natural logarithm is still a
    // finite number below -2000.
    EXPECT_LT(sql.number("SELECT benford_test(amount, 'F2') ->> 'log_p' FROM l.journal WHERE account = '6100'"), -2000.0);
    // The travel spike: group 49 has the largest Z.
    EXPECT_EQ(sql.value("SELECT value ->> 'digits' FROM (SELECT benford_table(amount, 'F2') AS t FROM l.journal "
                        "WHERE account = '6100'), json_each(t) ORDER BY value ->> 'z' DESC LIMIT 1"),
              "49");

    // The example file runs whole through ledgrix-run, and its first
    // result row is the travel account, failing the test.
    if (GetParam() != Library::Linked) return;
    // Only the linked library reaches this point.
    const CliRun example = runCli(readFile(LEDGRIX_SOURCE_DIR "/examples/digit_analysis.sql"), dir + "/ledger.db");
    ASSERT_EQ(example.exitCode, 0) << example.errors;
    std::istringstream lines(example.report);
    std::string header, first;
    std::getline(lines, header);
    std::getline(lines, first);
    // The report's first line names the columns, separated by tabs.
    EXPECT_EQ(header, "account\tname\tn\tmad\tconformity\texcess_mad\tlog_p");
    // Everything before the second tab is the first two columns. For "6100\tTravel\t..." that is
    // "6100\tTravel".
    EXPECT_EQ(first.substr(0, first.find('\t', first.find('\t') + 1)), "6100\tTravel");
    EXPECT_NE(first.find("\tNonconformity\t"), std::string::npos) << first;
}

// Not parameterized. The fixture's own results for one query are the reference that ledgrix-run's
// report must reproduce line for line.
TEST(DigitAnalysisCli, LedgrixRunGivesTheLibrarysValues) {
    SqlFixture sql;
    // CREATE IF NOT EXISTS and DELETE let the same setup run both in the fixture and in
    // ledgrix-run without duplicating rows. The table mixes integers, reals, numeric text and a
    // NULL.
    const std::string setup =
        "CREATE TABLE IF NOT EXISTS t(x); DELETE FROM t; INSERT INTO t VALUES (213), (65468.5), (878942), (132456), "
        "(6878), ('32132'), (45665.25), (41656), (138744), (23465), (NULL);";
    const std::string query =
        "SELECT benford_mad(x, 'F1'), benford_conformity(x, 'F1'), benford_chi2(x, 'SD'), benford_p(x, 'F2'), "
        "benford_ks(x, 'F3'), benford_test(x, 'F1'), benford_table(x, 'C2') ->> '$[25].count', mantissa_arc(x), "
        "distortion_factor(x), digit_group(max(x), 'L2'), benford_share(7, 'F1') FROM t;";
    sql.exec(setup);
    const auto expected = sql.rows(query);
    const CliRun run = runCli(setup + query);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string lines;
    for (const auto& row : expected) lines += row + "\n";
    // Without a newline, find gives npos and npos + 1 is 0, so the whole report would be compared.
    const std::string report = run.report.substr(run.report.find('\n') + 1);  // past the header
    EXPECT_EQ(report, lines);
}

// Each library gets its own instance of every DigitAnalysis test, named by libraryName.
INSTANTIATE_TEST_SUITE_P(Libraries, DigitAnalysis, ::testing::ValuesIn(kBothLibraries),
                         [](const auto& info) { return libraryName(info.param); });

}  // namespace
}  // namespace ledgrix::testing
